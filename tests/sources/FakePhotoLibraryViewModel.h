#pragma once

#include "processing/ScreenshotStateMachine.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/PhotoLibraryViewModeling.h"
#include "sources/PhotosImportCoordinator.h"

#include <QStringList>

#include <memory>

namespace glimmerdeck::sources::test {

// The photo library view model as the library's services see it: every operation notes its name in
// `journal` (a test may share one journal between several fakes to read their order) and keeps what
// it was given. It owns a real folder import coordinator and makes the Photos import coordinator on
// first use, as the view model does.
class FakePhotoLibraryViewModel final : public PhotoLibraryViewModeling {
public:
    FakePhotoLibraryViewModel(QStringList& journal, QPointer<processing::ScreenshotStateMachine> machine)
        : journal(journal), machine(machine) {}

    // Library.
    const library::ScreenshotSourceSet& assets() const override { return loadedAssets; }
    void setAssets(library::ScreenshotSourceSet assets) override {
        journal << QStringLiteral("setAssets %1").arg(assets.size());
        loadedAssets = std::move(assets);
    }
    void updateAssets(library::ScreenshotSourceSet sources) override {
        journal << QStringLiteral("updateAssets %1").arg(sources.size());
        for (const auto& source : sources) loadedAssets.append(source);
    }
    void setCurrentAssetFingerprint(QString fingerprint) override {
        journal << QStringLiteral("setCurrentAssetFingerprint");
        currentAssetFingerprint = std::move(fingerprint);
    }

    // Photos state.
    QSet<QString> knownPhotosAssetIds() const override { return knownPhotosIds; }
    void setKnownPhotosAssetIds(QSet<QString> ids) override {
        journal << QStringLiteral("setKnownPhotosAssetIds");
        knownPhotosIds = std::move(ids);
    }
    bool isPhotosLibraryEnabled() const override { return photosEnabled; }
    void setPhotosLibraryEnabled(bool enabled) override {
        journal << QStringLiteral("setPhotosLibraryEnabled");
        photosEnabled = enabled;
    }
    PhotosLoadingState photosLoadingState() const override { return loadingState; }
    void setPhotosLoadingState(PhotosLoadingState state) override {
        journal << QStringLiteral("setPhotosLoadingState");
        loadingState = state;
    }
    void setPhotosLibraryCount(qint64 count) override {
        journal << QStringLiteral("setPhotosLibraryCount");
        photosLibraryCount = count;
    }
    qint64 photosLoadedDays() const override { return loadedDays; }
    void setPhotosLoadedDays(qint64 days) override {
        journal << QStringLiteral("setPhotosLoadedDays");
        loadedDays = days;
    }
    void setPhotosLoadedSince(std::optional<QDateTime> date) override {
        journal << QStringLiteral("setPhotosLoadedSince");
        photosLoadedSince = std::move(date);
    }
    void setLastLoadedPhotosCount(std::optional<qint64> count) override {
        journal << QStringLiteral("setLastLoadedPhotosCount");
        lastLoadedPhotosCount = count;
    }
    void setSkipCachedPhotosHydrationOnNextEnable(bool skip) override {
        journal << QStringLiteral("setSkipCachedPhotosHydrationOnNextEnable");
        skipCachedPhotosHydrationOnNextEnable = skip;
    }
    void clearDeferredRenameScans() override { journal << QStringLiteral("clearDeferredRenameScans"); }
    quint64 startupFolderContentVersion() const override { return folderContentVersion; }

    // Collaborators.
    QPointer<processing::ScreenshotStateMachine> stateMachine() const override { return machine; }
    FolderImportCoordinator& folderImportCoordinator() override { return folders; }
    PhotosImportCoordinator& photosImportCoordinator() override {
        if (!photosImport) photosImport = std::make_unique<PhotosImportCoordinator>(*this);
        return *photosImport;
    }
    std::shared_ptr<library::SQLiteCacheService> persistence() const override { return cache; }

    // Operations.
    bool isPhotosFetchSessionCurrent(quint64 fetchSessionID) const override {
        return photosEnabled && fetchSessionID == currentFetchSessionID;
    }
    void handlePhotosLibraryChange() override { journal << QStringLiteral("handlePhotosLibraryChange"); }
    void checkPhotosLibraryStatus() override { journal << QStringLiteral("checkPhotosLibraryStatus"); }
    void fetchDesktopScreenshots() override { journal << QStringLiteral("fetchDesktopScreenshots"); }
    void checkForNewDesktopScreenshots() override { journal << QStringLiteral("checkForNewDesktopScreenshots"); }
    void invalidatePhotosFetchSession() override {
        journal << QStringLiteral("invalidatePhotosFetchSession");
        ++currentFetchSessionID;
    }
    void stopObservingPhotosLibrary() override { journal << QStringLiteral("stopObservingPhotosLibrary"); }
    void restartPhotosFetch(PhotosImportCoordinator&, QPointer<processing::ScreenshotStateMachine>) override {
        journal << QStringLiteral("restartPhotosFetch");
    }
    QCoro::Task<> startPhotosAtLaunch(PhotosImportCoordinator&, QPointer<processing::ScreenshotStateMachine>) override {
        journal << QStringLiteral("startPhotosAtLaunch");
        co_return;
    }

    // Folder road.
    void advanceStartupFolderContentVersion() override {
        journal << QStringLiteral("advanceStartupFolderContentVersion");
        ++folderContentVersion;
    }
    void startActiveWindowCapture() override { journal << QStringLiteral("startActiveWindowCapture"); }
    bool isAutomaticNamingEnabled(const QUrl&) const override { return false; }
    QCoro::Task<> nameNewScreenshots(library::ScreenshotSourceSet, QUrl, std::function<bool()>,
                                     std::function<bool(const library::ScreenshotSource&)>) override {
        journal << QStringLiteral("nameNewScreenshots");
        co_return;
    }
    QCoro::Task<> fetchScreenshotsFromFolder(QUrl) override {
        journal << QStringLiteral("fetchScreenshotsFromFolder");
        co_return;
    }

    QStringList& journal;
    QPointer<processing::ScreenshotStateMachine> machine;
    FolderImportCoordinator folders;
    std::unique_ptr<PhotosImportCoordinator> photosImport;
    std::shared_ptr<library::SQLiteCacheService> cache;
    library::ScreenshotSourceSet loadedAssets;
    QString currentAssetFingerprint;
    QSet<QString> knownPhotosIds;
    bool photosEnabled = false;
    PhotosLoadingState loadingState;
    qint64 photosLibraryCount = 0;
    qint64 loadedDays = 0;
    std::optional<QDateTime> photosLoadedSince;
    std::optional<qint64> lastLoadedPhotosCount;
    bool skipCachedPhotosHydrationOnNextEnable = false;
    quint64 folderContentVersion = 0;
    quint64 currentFetchSessionID = 0;
};

} // namespace glimmerdeck::sources::test
