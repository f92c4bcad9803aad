/*
 * Brings the library, the state machine, the search index and the window's own lists into step
 * when a folder or the photo library comes or goes. Adding a folder and removing one both start a
 * task that sends the work that grows with the library to the pool, then carries on with the
 * results. Since the window can close during any such wait, the tasks hold it by QPointer and look
 * again after each co_await. m_folderChangesUnderway is raised before a folder task starts and
 * lowered once its merge or removal has ended. Turning the photo library on or off runs without
 * waits, and there the order of the calls matters.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "core/Settings.h"
#include "library/AppNotifications.h"
#include "library/LibraryMaintenanceService.h"
#include "library/PhotosLibraryService.h"
#include "logging/LogPrivacyRedactor.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/PhotosImportCoordinator.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/SceneLog.h"
#include "ui/search/SearchViewModel.h"

#include <QDir>

namespace glimmerdeck::ui {

namespace {

using processing::ScreenshotMachineEvent;


constexpr double photosAccessStatusSeconds = 3;

// A folder's path with "." and ".." resolved and no trailing slash; links are not followed, so a
// folder gone from disk still compares.
QString standardizedPath(const QUrl& folder) { return QDir::cleanPath(folder.toLocalFile()); }

} // namespace

// Does the quick steps at once (status text, folder watch, switch of view) and leaves only the
// merge to a task, so the window responds before a large folder is in. The state machine is held
// weakly and may be absent, in which case the status is skipped but the folder is still watched
// and merged.
void MainWindowSceneModel::handleFolderAdded(const QUrl& folder, const library::ScreenshotSourceSet& assets) {
    const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine();
    const QString token = LogPrivacyRedactor::folderToken(folder);
    sceneLog::debug(QStringLiteral("handleFolderAdded called with:"));
    sceneLog::debug(QStringLiteral("  - Folder: ") + token);
    sceneLog::debug(QStringLiteral("  - Folder assets count: %1").arg(assets.size()));
    sceneLog::debug(QStringLiteral("  - Current viewModel.assets count BEFORE: %1").arg(m_library.assets().size()));
    sceneLog::debug(QStringLiteral("  - Current processed assets count: %1")
                 .arg(machine ? machine->workLedger().processedAssetIDs.size() : 0));
    if (machine) machine->registerLoggableSourceToken(folder);
    sceneLog::debug(QStringLiteral("Setting persistent status message for ") + token);
    if (machine) {
        machine->setStatus(QStringLiteral("Processing %1 - %2 screenshots")
                               .arg(ScreenshotMachineEvent::folderName(folder))
                               .arg(assets.size()));
    }
    m_library.startWatchingFolder(folder);
    if (m_viewMode.kind != library::ViewMode::Case::allScreenshots) setViewMode(library::ViewMode::allScreenshots());
    // The merge is made off the main thread: it grows with the library.
    ++m_folderChangesUnderway;
    // The set is captured by value because the caller's reference need not last until the task
    // runs.
    TaskHandle::start([self = QPointer<MainWindowSceneModel>(this), assets](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        auto merging = self->m_library.updateAssetsOffMainThread(assets);
        // The number added can be lower than assets.size(): a folder of 120 screenshots of which
        // 20 are already in the library gives 100.
        const std::size_t added = co_await std::move(merging);
        if (!self) co_return;
        // Lowered only after the merge, so the change counts as underway for the whole wait. The
        // early returns skip this only when the window, and the counter with it, is gone.
        --self->m_folderChangesUnderway;
        sceneLog::debug(QStringLiteral("  - OrderedSet automatically added %1 unique assets (duplicates prevented by design)")
                            .arg(added));
        sceneLog::debug(QStringLiteral("  - Current viewModel.assets count AFTER: %1").arg(self->m_library.assets().size()));
        sceneLog::debug(QStringLiteral("  - Folder assets will be processed via .onChange -> handleAssetsChange path"));
    });
}

// Splits the library into photo ids to drop and files to keep, and gives the state machine both in
// one event. With 80 photo items among 300 assets, the event names 80 ids for removal and carries
// the other 220 to go on with. The view leaves the photo library first, and the setting is off
// before the event goes out, so whatever reads the setting while handling it already finds the
// library disabled.
void MainWindowSceneModel::disablePhotosLibrary() {
    if (m_viewMode.kind == library::ViewMode::Case::photosLibrary) showAllScreenshotsUnsaved();
    m_dependencies.settings->setBool(sources::PhotosProviderLibraryService::enabledKey, false);
    sceneLog::info(QStringLiteral("📸 Set photo library disabled FIRST"));

    QSet<QString> photosIds;
    processing::ScreenshotAssetSet files;
    for (const library::ScreenshotSource& asset : m_library.assets()) {
        if (asset.photosAsset()) {
            photosIds.insert(asset.id());
        } else {
            files.append(asset);
        }
    }
    // Read before the set is moved into the event below; the log line further down still needs the
    // number.
    const qsizetype fileCount = static_cast<qsizetype>(files.size());
    const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine();
    if (machine) machine->handle(ScreenshotMachineEvent::folderRemoved(photosIds, std::move(files)));
    sceneLog::info(QStringLiteral("📸 Disabled photo library - removed %1, continuing with %2 folder assets")
                .arg(photosIds.size())
                .arg(fileCount));
    // With no saved folder left there is no source to go on with, so the machine is reset after it
    // has handled the removal. With a folder left, it keeps working on the files from the event.
    if (m_library.savedFolders().isEmpty()) {
        sceneLog::info(QStringLiteral("🛑 Photo library disabled with no folders remaining - resetting state"));
        if (machine) machine->handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::resetRequested));
    }
    m_library.setPhotosLibraryEnabled(false);
    m_dependencies.notifications->post(library::AppNotification::photosLibrarySettingChanged);
    // Clearing the thumbnails is posted to the main thread's executor instead of being called
    // here. The pointer is captured by value, without the window, and is checked when the post
    // runs.
    Executor::mainThread().post([photos = m_dependencies.photosLibrary] {
        if (photos) photos->imageLoader().clearThumbnailCache();
    });
    scheduleFilterUpdate(false);
}

// Cancels the pending cleanup and lets go of its handle, so a second call finds no task and
// returns without logging another cancellation.
void MainWindowSceneModel::cancelPendingPhotosCleanup() {
    sources::PhotosImportCoordinator& coordinator = m_library.photosImportCoordinator();
    if (!coordinator.cleanupTask) return;
    coordinator.cleanupTask->cancel();
    coordinator.cleanupTask.reset();
    sceneLog::info(QStringLiteral("📸 Cancelled Photos cleanup task — re-enabling within grace period"));
}

// Only authorized and limited turn the library on; both are treated alike. The other answers leave
// the setting and the library as they were and show a short message naming the place.
void MainWindowSceneModel::applyPhotosAuthorization(platform::PhotoAuthorizationStatus status) {
    using Status = platform::PhotoAuthorizationStatus;
    const QString place = m_library.photoLibraryFolder().place();
    // The machine is looked up when there is something to tell, and without one the message is
    // dropped.
    const auto tell = [this](const QString& text) {
        if (const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine()) {
            machine->showTransientStatus(text, photosAccessStatusSeconds);
        }
    };
    switch (status) {
    case Status::restricted:
    case Status::denied:
        tell(QStringLiteral("%1 cannot be opened. Check the folder's permissions.").arg(place));
        return;
    case Status::authorized:
    case Status::limited:
        // The setting is written and the library told before the notification goes out, so an
        // observer that reads either in response finds the new state.
        m_dependencies.settings->setBool(sources::PhotosProviderLibraryService::enabledKey, true);
        m_library.setPhotosLibraryEnabled(true);
        m_dependencies.notifications->post(library::AppNotification::photosLibrarySettingChanged);
        return;
    case Status::notDetermined:
        tell(QStringLiteral("Access to %1 did not complete. Try again or check the folder's permissions.").arg(place));
        return;
    }
    // The cases above all return, so this is reached only by a status value outside the listed
    // ones.
    tell(QStringLiteral("Access to %1 could not be confirmed. Try again after checking the folder's permissions.")
             .arg(place));
}

// Wraps the removal in a task so the caller returns at once. The count goes up here, not inside
// the task, so the change already shows as underway before the task has had a turn.
void MainWindowSceneModel::handleFolderRemoved(const QUrl& folder, const library::ScreenshotSourceSet& assets) {
    ++m_folderChangesUnderway;
    TaskHandle::start([self = QPointer<MainWindowSceneModel>(this), folder, assets](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        auto removing = self->removeFolderScreenshots(folder, assets);
        co_await std::move(removing);
        if (self) --self->m_folderChangesUnderway;
    });
}

// Takes its arguments by value: they live in the coroutine's frame and stay valid over the waits,
// whatever the caller does with its own. Members are used freely between waits, but after each one
// self has to be checked before the next member is touched. The library lets go of the assets
// first, then the cached list, the state machine, search and the index.
QCoro::Task<> MainWindowSceneModel::removeFolderScreenshots(QUrl folder, library::ScreenshotSourceSet assets) {
    const QPointer<MainWindowSceneModel> self(this);
    const qsizetype count = static_cast<qsizetype>(assets.size());
    sceneLog::info(QStringLiteral("🗑️ Removing folder: %1 with %2 screenshots").arg(LogPrivacyRedactor::folderToken(folder)).arg(count));
    // The ids and a line for each (redacting them takes a while) are made off the main thread.
    auto listing = runOn(Executor::pool(), [assets, count, listed = static_cast<qsizetype>(m_library.assets().size())] {
        QSet<QString> ids;
        ids.reserve(count);
        for (const library::ScreenshotSource& asset : assets) ids.insert(asset.id());
        sceneLog::info(QStringLiteral("🔍 Asset IDs to remove: %1").arg(ids.size()));
        for (const QString& id : std::as_const(ids)) sceneLog::info(QStringLiteral("   - ") + id);
        sceneLog::info(QStringLiteral("🧹 Clearing UI for %1 screenshots").arg(count));
        sceneLog::info(QStringLiteral("📊 Before removal: viewModel has %1 total assets").arg(listed));
        return ids;
    });
    const QSet<QString> ids = co_await std::move(listing);
    if (!self) co_return;

    // Both paths are cleaned before comparing, so "/shots/./a/" and "/shots/a" count as the same
    // folder. Without this a removed folder could stay selected because its URL was spelled
    // differently.
    if (m_viewMode.kind == library::ViewMode::Case::folder &&
        standardizedPath(m_viewMode.folderURL) == standardizedPath(folder)) {
        sceneLog::info(QStringLiteral("🔄 Removed folder was selected in viewMode - resetting to All Screenshots"));
        showAllScreenshotsUnsaved();
    }
    // Read before the waits below and passed to finishFolderRemoval, which resets the machine when
    // this list is empty and the photo library is off. The caller must therefore have dropped the
    // folder from the saved ones already, or the last folder would still be counted here.
    const QList<QUrl> remainingFolders = m_library.savedFolders();

    // An empty set is a normal case. Nothing is taken out of the library, but the filter pass and
    // the closing steps after this block still run.
    if (ids.isEmpty()) {
        sceneLog::info(QStringLiteral("📂 Removed folder had no uniquely owned assets - preserving overlapping files from "
                               "surviving sources"));
    } else {
        auto removing = m_library.removeAssetsOffMainThread(ids);
        const auto removed = static_cast<qsizetype>(co_await std::move(removing));
        if (!self) co_return;
        const auto after = static_cast<qsizetype>(m_library.assets().size());
        // The earlier size is worked out from the two numbers at hand: 40 removed and 960 left are
        // logged as "was: 1000". Screenshots that joined during the wait are included in both
        // sizes.
        sceneLog::info(QStringLiteral("📊 Removed %1 assets from viewModel.assets (was: %2, now: %3)").arg(removed).arg(after + removed).arg(after));
        // A difference is only logged and the removal goes on: with 12 expected and 10 removed,
        // the steps below still use the full id set.
        if (removed != count) {
            sceneLog::warning(QStringLiteral("⚠️ MISMATCH: Expected to remove %1 but only removed %2").arg(count).arg(removed));
            sceneLog::warning(QStringLiteral("   Remaining asset count: %1").arg(after));
        }
        auto uncaching = removeFromAllScreenshotsCache(ids);
        co_await std::move(uncaching);
        if (!self) co_return;
        const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine();
        if (machine) machine->forgetAssets(ids);
        for (const QString& id : std::as_const(ids)) m_searchViewModel->removeAsset(id);
        startIndexPurge(ids);
        if (machine) machine->handle(ScreenshotMachineEvent::screenshotsDeleted(ids));
        sceneLog::info(QStringLiteral("📂 Removed folder assets from processing queue: %1 IDs").arg(ids.size()));
    }
    scheduleFilterUpdate(false);
    finishFolderRemoval(assets, remainingFolders);
}

// Filters the cached list on the pool and puts the result in only if the cache is still the list
// it started from. The predicate holds its own copy of the ids, as it runs on the pool and may run
// again here.
QCoro::Task<> MainWindowSceneModel::removeFromAllScreenshotsCache(QSet<QString> assetIds) {
    if (m_allScreenshotsCache.isEmpty()) co_return;
    const QPointer<MainWindowSceneModel> self(this);
    // This copy is kept over the wait so that isSharedWith can tell whether the cache was replaced
    // meanwhile.
    library::ScreenshotSourceSet cachedBefore = m_allScreenshotsCache;
    const auto kept = [assetIds](const library::ScreenshotSource& asset) { return !assetIds.contains(asset.id()); };
    auto filtering = runOn(Executor::pool(), [cached = cachedBefore, kept]() mutable {
        cached.retain(kept);
        return cached;
    });
    library::ScreenshotSourceSet cached = co_await std::move(filtering);
    if (!self) co_return;
    if (!m_allScreenshotsCache.isSharedWith(cachedBefore)) {
        // Replaced meanwhile: taken from the new one here.
        cached = m_allScreenshotsCache;
        cached.retain(kept);
    }
    // The lists let go of may be the last copies of a large library, which take a while to free.
    releaseOnPool(std::move(cachedBefore));
    // Filtering can only shorten the list, so an equal size means none of the ids were in it. The
    // cache then stays as it is and no change is signalled.
    if (cached.size() == m_allScreenshotsCache.size()) {
        releaseOnPool(std::move(cached));
        co_return;
    }
    releaseOnPool(std::exchange(m_allScreenshotsCache, std::move(cached)));
    Q_EMIT allScreenshotsCacheChanged();
}

// Resets the machine if no source is left, then starts the database cleanup in the background. A
// missing enabled setting counts as off. With no folders but the photo library on, there is still
// a source and no reset.
void MainWindowSceneModel::finishFolderRemoval(const library::ScreenshotSourceSet& assets,
                                               const QList<QUrl>& remainingFolders) {
    const bool photosEnabled =
        m_dependencies.settings->boolValue(sources::PhotosProviderLibraryService::enabledKey).value_or(false);
    if (remainingFolders.isEmpty() && !photosEnabled) {
        sceneLog::info(QStringLiteral("🛑 No sources remain - resetting state machine"));
        if (const QPointer<processing::ScreenshotStateMachine> machine = m_session.stateMachine()) {
            machine->handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::resetRequested));
        }
    }
    sceneLog::info(QStringLiteral("✅ UI cleared instantly - starting background database cleanup for %1 assets").arg(assets.size()));
    QSet<QString> ids;
    for (const library::ScreenshotSource& asset : assets) ids.insert(asset.id());
    // The id is made before the task so that the task and its tracking entry share it; the task
    // hands it back at its end to say which cleanup is over. Several removals can thus be cleaning
    // up at once.
    const QUuid cleanup = QUuid::createUuid();
    // Starts on the next turn, so it is tracked before it can end.
    trackFolderRemovalCleanup(
        cleanup, TaskHandle::start([self = QPointer<MainWindowSceneModel>(this), cleanup, ids,
                                    maintenance = m_dependencies.maintenance](CancellationToken) -> QCoro::Task<> {
            // Without a maintenance service there is nothing to clean, but the end is still
            // reported under the same id.
            if (maintenance) {
                auto cleaning = maintenance->cleanupRemovedAssetIDs(ids);
                co_await std::move(cleaning);
            }
            if (self) self->finishFolderRemovalCleanup(cleanup);
        }));
}

// Writes m_viewMode directly instead of going through setViewMode. The signal goes out only on a
// real change and brings on viewSelectionDidChange, which drops the startup preview and schedules
// a filter pass. The scoped count is renewed even when the mode was already right.
void MainWindowSceneModel::showAllScreenshotsUnsaved() {
    const library::ViewMode all = library::ViewMode::allScreenshots();
    if (m_viewMode != all) {
        m_viewMode = all;
        Q_EMIT viewModeChanged();
    }
    updateScopedBaseAssetCount();
}

} // namespace glimmerdeck::ui
