/*
 * Records what is asked of the photo library and keeps the values in plain fields. A value written
 * through a setter, or put in a field by the test, comes back through the matching getter, so an
 * effect can be checked both in `calls` and in the field. Getters leave no entry in `calls`. The
 * Photos session lives in the lazily made coordinator, not in a field here, so photosDependencies
 * must be filled before the first call that needs that coordinator.
 */
#pragma once

#include "sources/FolderImportCoordinator.h"
#include "sources/PhotoLibraryViewModeling.h"
#include "sources/PhotosImportCoordinator.h"

#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

namespace glimmerdeck::sources::test {

// The photo library view model as plain state: every getter reads a field the test sets, every
// setter writes one, and every call is noted by name in `calls` (with its argument where it has one
// that matters). It owns a real folder import coordinator and makes a real Photos import coordinator,
// over `photosDependencies`, on first use. Nothing here reaches Photos, the disk or the state machine.
class FakePhotoLibraryViewModel final : public PhotoLibraryViewModeling {
public:
    // FolderWatchOwner.
    void advanceStartupFolderContentVersion() override {
        // Noted and counted, so a test can check either that it happened or how far the version
        // moved.
        calls << QStringLiteral("advanceStartupFolderContentVersion");
        ++startupFolderContentVersionValue;
    }
    void startActiveWindowCapture() override { calls << QStringLiteral("startActiveWindowCapture"); }
    // One answer for all folders: the URL is ignored.
    bool isAutomaticNamingEnabled(const QUrl&) const override { return automaticNamingEnabled; }
    // The two predicates are neither kept nor called, so the entry in `calls` gives the full size
    // of the set, before any filtering by them.
    QCoro::Task<> nameNewScreenshots(library::ScreenshotSourceSet sources, QUrl folder, std::function<bool()>,
                                     std::function<bool(const library::ScreenshotSource&)>) override {
        calls << QStringLiteral("nameNewScreenshots %1 (%2)").arg(folder.toLocalFile()).arg(sources.size());
        co_return;
    }
    QCoro::Task<> fetchScreenshotsFromFolder(QUrl folder) override {
        // Ends at once and leaves assetList alone; a test that needs assets after a fetch must set
        // them itself.
        calls << QStringLiteral("fetchScreenshotsFromFolder ") + folder.toLocalFile();
        co_return;
    }

    // The library.
    const library::ScreenshotSourceSet& assets() const override { return assetList; }
    void setAssets(library::ScreenshotSourceSet assets) override {
        // The size is read before the move, since a moved-from set need not keep it.
        calls << QStringLiteral("setAssets (%1)").arg(assets.size());
        assetList = std::move(assets);
    }
    // Adds to the present list where setAssets replaces it. What becomes of a source that is there
    // already is decided by the set's append.
    void updateAssets(library::ScreenshotSourceSet sources) override {
        calls << QStringLiteral("updateAssets (%1)").arg(sources.size());
        for (const library::ScreenshotSource& source : sources) assetList.append(source);
    }
    void setCurrentAssetFingerprint(QString fingerprint) override {
        // The entry leaves out the value; read it from currentAssetFingerprint.
        calls << QStringLiteral("setCurrentAssetFingerprint");
        currentAssetFingerprint = std::move(fingerprint);
    }

    // Photos state.
    QSet<QString> knownPhotosAssetIds() const override { return knownPhotosIds; }
    void setKnownPhotosAssetIds(QSet<QString> ids) override {
        calls << QStringLiteral("setKnownPhotosAssetIds");
        knownPhotosIds = std::move(ids);
    }
    bool isPhotosLibraryEnabled() const override { return photosLibraryEnabled; }
    // Only the flag changes: enabling starts no fetch and leaves loadingState as it was.
    void setPhotosLibraryEnabled(bool enabled) override {
        calls << QStringLiteral("setPhotosLibraryEnabled");
        photosLibraryEnabled = enabled;
    }
    PhotosLoadingState photosLoadingState() const override { return loadingState; }
    void setPhotosLoadingState(PhotosLoadingState state) override {
        calls << QStringLiteral("setPhotosLoadingState");
        loadingState = state;
    }
    void setPhotosLibraryCount(qint64 count) override {
        calls << QStringLiteral("setPhotosLibraryCount");
        photosLibraryCount = count;
    }
    qint64 photosLoadedDays() const override { return loadedDays; }
    void setPhotosLoadedDays(qint64 days) override {
        calls << QStringLiteral("setPhotosLoadedDays");
        loadedDays = days;
    }
    // nullopt is stored like a date, so after such a call only `calls` tells it from a field that
    // was not touched.
    void setPhotosLoadedSince(std::optional<QDateTime> date) override {
        calls << QStringLiteral("setPhotosLoadedSince");
        photosLoadedSince = std::move(date);
    }
    void setLastLoadedPhotosCount(std::optional<qint64> count) override {
        calls << QStringLiteral("setLastLoadedPhotosCount");
        lastLoadedPhotosCount = count;
    }
    void setSkipCachedPhotosHydrationOnNextEnable(bool skip) override {
        calls << QStringLiteral("setSkipCachedPhotosHydrationOnNextEnable");
        skipCachedPhotosHydrationOnNextEnable = skip;
    }
    void clearDeferredRenameScans() override { calls << QStringLiteral("clearDeferredRenameScans"); }
    quint64 startupFolderContentVersion() const override { return startupFolderContentVersionValue; }

    // Collaborators.
    QPointer<processing::ScreenshotStateMachine> stateMachine() const override { return machine; }
    FolderImportCoordinator& folderImportCoordinator() override { return folders; }
    PhotosImportCoordinator& photosImportCoordinator() override {
        // Built once, from the dependencies as they are at this moment, and then kept, so a test
        // has to fill photosDependencies before anything reaches this getter.
        if (!photosImport) photosImport = std::make_unique<PhotosImportCoordinator>(*this, photosDependencies);
        return *photosImport;
    }
    std::shared_ptr<library::SQLiteCacheService> persistence() const override { return cache; }

    // Operations.
    // As the view model's own: the coordinator's session check (the fake runs in no task).
    bool isPhotosFetchSessionCurrent(quint64 fetchSessionID) const override {
        // With no coordinator made yet, the answer is false for every ID, and asking does not
        // create one.
        return photosImport && photosImport->isFetchSessionCurrent(fetchSessionID);
    }
    void handlePhotosLibraryChange() override {
        calls << QStringLiteral("handlePhotosLibraryChange");
        // The current thread is kept so that a test can check on which thread the change was
        // delivered.
        photosChangeThreads.push_back(QThread::currentThread());
    }
    void checkPhotosLibraryStatus() override { calls << QStringLiteral("checkPhotosLibraryStatus"); }
    void fetchDesktopScreenshots() override { calls << QStringLiteral("fetchDesktopScreenshots"); }
    void checkForNewDesktopScreenshots() override { calls << QStringLiteral("checkForNewDesktopScreenshots"); }
    void invalidatePhotosFetchSession() override {
        calls << QStringLiteral("invalidatePhotosFetchSession");
        // Moves the session on by one, say from 4 to 5, so that work holding the old ID can tell
        // it is outdated. Unlike the check above, this makes the coordinator if there is none.
        ++photosImportCoordinator().fetchSessionID;
    }
    void stopObservingPhotosLibrary() override { calls << QStringLiteral("stopObservingPhotosLibrary"); }
    // Both arguments are ignored and no session ID changes; only the request is noted.
    void restartPhotosFetch(PhotosImportCoordinator&, QPointer<processing::ScreenshotStateMachine>) override {
        calls << QStringLiteral("restartPhotosFetch");
    }
    // Completes without suspending, so a caller awaiting the launch goes straight on.
    QCoro::Task<> startPhotosAtLaunch(PhotosImportCoordinator&, QPointer<processing::ScreenshotStateMachine>) override {
        calls << QStringLiteral("startPhotosAtLaunch");
        co_return;
    }

    QStringList calls;
    std::vector<QThread*> photosChangeThreads; // where each handlePhotosLibraryChange ran
    library::ScreenshotSourceSet assetList;
    QString currentAssetFingerprint;
    QSet<QString> knownPhotosIds;
    bool photosLibraryEnabled = false;
    PhotosLoadingState loadingState;
    // Empty until the setter has run, which keeps a count of 0 apart from no count at all.
    std::optional<qint64> photosLibraryCount;
    qint64 loadedDays = 0;
    std::optional<QDateTime> photosLoadedSince;
    std::optional<qint64> lastLoadedPhotosCount;
    bool skipCachedPhotosHydrationOnNextEnable = false;
    bool automaticNamingEnabled = false;
    quint64 startupFolderContentVersionValue = 0;
    // Not owned here: a QPointer turns null when its object is destroyed, and it is null from the
    // start unless a test sets it.
    QPointer<processing::ScreenshotStateMachine> machine;
    std::shared_ptr<library::SQLiteCacheService> cache;
    FolderImportCoordinator folders;
    PhotosImportCoordinator::Dependencies photosDependencies;
    // Declared last and so destroyed first, while the other fields, which the coordinator can
    // reach through the reference to this object, still exist.
    std::unique_ptr<PhotosImportCoordinator> photosImport;
};

} // namespace glimmerdeck::sources::test
