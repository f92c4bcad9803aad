/*
 * Keeps the photo library's state in public fields, which the setters write after adding an entry
 * to the call journal. Getters and collaborator look-ups add no entry, so the journal shows
 * changes and requested operations, not reads. Most operations do nothing beyond recording; a few
 * also act on the state or on the Photos coordinator, where code under test depends on the effect.
 * A test fills the fields it needs first, in particular the Photos dependencies, which are used
 * when that coordinator is first asked for.
 */
#pragma once

#include "library/SQLiteCacheService.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/PhotoLibraryViewModeling.h"
#include "sources/PhotosImportCoordinator.h"
#include "sources/PhotosProviderLibraryService.h"

#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::sources::rigs {

// The photo library view model as plain state: every value a test reads back, every call recorded
// by name in `calls` (its own journal, or one a test shares between several fakes to read their order;
// with its own record where it carries arguments). It owns a real folder import coordinator and creates
// a real Photos import coordinator, over `photosDependencies`, on first use.
class FakePhotoLibraryViewModel final : public PhotoLibraryViewModeling {
public:
    // Without a machine the pointer stays null, and that is what stateMachine() returns.
    FakePhotoLibraryViewModel() : calls(ownCalls) {}
    // The journal is held by reference, so it has to outlive this object.
    FakePhotoLibraryViewModel(QStringList& journal, QPointer<processing::ScreenshotStateMachine> machine)
        : calls(journal), machine(machine) {}

    // The library.
    const library::ScreenshotSourceSet& assets() const override { return libraryAssets; }
    void setAssets(library::ScreenshotSourceSet value) override {
        // The size is read before the set is moved from on the next line.
        calls << QStringLiteral("setAssets %1").arg(value.size());
        libraryAssets = std::move(value);
    }
    // Adds to the library, unlike setAssets, which replaces it. The entry counts the incoming
    // sources and not the resulting library: 2 sources arriving at a library of 5 give
    // "updateAssets 2".
    void updateAssets(library::ScreenshotSourceSet sources) override {
        calls << QStringLiteral("updateAssets %1").arg(sources.size());
        // Keeps each batch as it was passed, so a test can tell the batches apart after they have
        // been merged into libraryAssets.
        updates.push_back(sources);
        for (const auto& source : sources) libraryAssets.append(source);
    }
    void setCurrentAssetFingerprint(QString fingerprint) override {
        calls << QStringLiteral("setCurrentAssetFingerprint");
        currentAssetFingerprint = std::move(fingerprint);
    }

    // Photos state.
    QSet<QString> knownPhotosAssetIds() const override { return knownPhotosIds; }
    void setKnownPhotosAssetIds(QSet<QString> ids) override {
        calls << QStringLiteral("setKnownPhotosAssetIds");
        knownPhotosIds = std::move(ids);
    }
    bool isPhotosLibraryEnabled() const override { return photosEnabled; }
    void setPhotosLibraryEnabled(bool enabled) override {
        calls << QStringLiteral("setPhotosLibraryEnabled");
        photosEnabled = enabled;
    }
    PhotosLoadingState photosLoadingState() const override { return loadingState; }
    void setPhotosLoadingState(PhotosLoadingChange change) override {
        calls << QStringLiteral("setPhotosLoadingState");
        // The change is applied to the present state instead of replacing it, so the result
        // depends on the changes that came before.
        loadingState.apply(change);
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
    quint64 startupFolderContentVersion() const override { return contentVersion; }

    // Collaborators.
    QPointer<processing::ScreenshotStateMachine> stateMachine() const override { return machine; }
    FolderImportCoordinator& folderImportCoordinator() override { return folderCoordinator; }
    PhotosImportCoordinator& photosImportCoordinator() override {
        // Made once and then reused, so photosDependencies must be filled before the first call,
        // including the indirect one through invalidatePhotosFetchSession.
        if (!photosCoordinator)
            photosCoordinator = std::make_unique<PhotosImportCoordinator>(*this, photosDependencies);
        return *photosCoordinator;
    }
    std::shared_ptr<library::SQLiteCacheService> persistence() const override { return database; }

    // Operations.
    // As the view model's own: the coordinator's session check (the fake runs in no task).
    bool isPhotosFetchSessionCurrent(quint64 fetchSessionID) const override {
        // Answers false while no Photos coordinator exists and does not create one just to ask.
        return photosCoordinator && photosCoordinator->isFetchSessionCurrent(fetchSessionID);
    }
    void handlePhotosLibraryChange() override {
        calls << QStringLiteral("handlePhotosLibraryChange");
        // One thread per call, in call order, for a test to compare with the thread it expects.
        photosChangeThreads.push_back(QThread::currentThread());
    }
    // As the view model's: Photos import follows "PhotosLibraryEnabled" of the Photos settings, when given.
    void checkPhotosLibraryStatus() override {
        calls << QStringLiteral("checkPhotosLibraryStatus");
        // Without settings the flag keeps its value. With settings it is overwritten, and a
        // missing key counts as off, even after setPhotosLibraryEnabled(true). The field is
        // written directly, so no setPhotosLibraryEnabled entry appears.
        if (const auto& settings = photosDependencies.settings) {
            photosEnabled = settings->boolValue(PhotosProviderLibraryService::enabledKey).value_or(false);
        }
    }
    void fetchDesktopScreenshots() override { calls << QStringLiteral("fetchDesktopScreenshots"); }
    void checkForNewDesktopScreenshots() override { calls << QStringLiteral("checkForNewDesktopScreenshots"); }
    QCoro::Task<> fetchScreenshotsFromFolder(QUrl folder) override {
        calls << QStringLiteral("fetchScreenshotsFromFolder");
        // Only the request is kept: no folder is read and no screenshots are added. The task has
        // already finished when the caller receives it.
        fetchedFolders << folder;
        co_return;
    }
    void invalidatePhotosFetchSession() override {
        calls << QStringLiteral("invalidatePhotosFetchSession");
        // Creates the coordinator if there is none yet, so isPhotosFetchSessionCurrent asks it
        // from then on. An ID of 3 becomes 4.
        ++photosImportCoordinator().fetchSessionID;
    }
    void stopObservingPhotosLibrary() override { calls << QStringLiteral("stopObservingPhotosLibrary"); }
    // As the view model's fetch on its way, with Photos import on: a clean-up still waiting out its
    // grace period is called off.
    void restartPhotosFetch(PhotosImportCoordinator& coordinator, QPointer<processing::ScreenshotStateMachine>) override {
        calls << QStringLiteral("restartPhotosFetch");
        // Acts on the coordinator passed in, which need not be the one this object owns. With
        // Photos import off, a waiting clean-up is left in place.
        if (photosEnabled && coordinator.cleanupTask) {
            coordinator.cleanupTask->cancel();
            // Cleared after the cancel, so a second restart finds no clean-up to call off.
            coordinator.cleanupTask.reset();
        }
    }
    QCoro::Task<> startPhotosAtLaunch(PhotosImportCoordinator&, QPointer<processing::ScreenshotStateMachine>) override {
        calls << QStringLiteral("startPhotosAtLaunch");
        co_return;
    }

    QStringList ownCalls;
    QStringList& calls;
    std::vector<QThread*> photosChangeThreads; // where each handlePhotosLibraryChange ran
    QList<QUrl> fetchedFolders;
    library::ScreenshotSourceSet libraryAssets;
    std::vector<library::ScreenshotSourceSet> updates;
    // The class has no getter for this, and the same goes for photosLibraryCount,
    // photosLoadedSince, lastLoadedPhotosCount and skipCachedPhotosHydrationOnNextEnable: a test
    // reads the fields directly.
    QString currentAssetFingerprint;
    QSet<QString> knownPhotosIds;
    bool photosEnabled = false;
    PhotosLoadingState loadingState;
    qint64 photosLibraryCount = 0;
    qint64 loadedDays = 0;
    std::optional<QDateTime> photosLoadedSince;
    std::optional<qint64> lastLoadedPhotosCount;
    bool skipCachedPhotosHydrationOnNextEnable = false;
    // No method here changes it, so startupFolderContentVersion() moves on only when a test raises
    // it.
    quint64 contentVersion = 0;
    QPointer<processing::ScreenshotStateMachine> machine;
    FolderImportCoordinator folderCoordinator;
    PhotosImportCoordinator::Dependencies photosDependencies;
    // Declared after the state and photosDependencies, so it is destroyed before them; it was
    // built with a reference to this object.
    std::unique_ptr<PhotosImportCoordinator> photosCoordinator;
    // Null until a test sets it, and persistence() then returns null too.
    std::shared_ptr<library::SQLiteCacheService> database;
};

} // namespace glimmerdeck::sources::rigs
