/*
 * Gets a first page of screenshots to the window early in a launch, and stores one for the next
 * launch. beginPresentation captures the launch's identity and starts loading the saved page;
 * startStartupBrowse uses the publication made there, so it must come second, and its task waits
 * for the saved page before it builds a preview from a folder walk. That walk may already be
 * running, begun by prepareLaunchWalk and claimed through takeLaunchWalk. Both tasks share one
 * publication, whose flag lets a saved page suppress the walk's preview. Saving opens once the
 * load has delivered an epoch and completePresentationScan has accepted the launch scan.
 */
#include "sources/LibrarySession.h"

#include "library/ScreenshotScopeFilter.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderKey.h"
#include "sources/ScreenshotLibrary.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck::sources {

namespace {

// Set once a first page was saved: a launch then most likely shows it, and the walk for a preview
// would only take the processor from it. A hint only: either way the launch shows the same page.
const QString kPageSavedKey = QStringLiteral("StartupPresentationSaved");

// Works only on its arguments, held by value in the coroutine's frame, so it needs no check that
// the session is still alive.
QCoro::Task<> savePresentation(std::shared_ptr<StartupPresentationStoring> store, std::shared_ptr<Settings> settings,
                               library::ScreenshotSourceSet members,
                               StartupPresentationSnapshot::Configuration configuration, quint64 epoch,
                               CancellationToken token) {
    try {
        auto saving = store->savePresentation(std::move(members), std::move(configuration), epoch, std::move(token));
        co_await std::move(saving);
        // Reached only when the awaited save did not throw, so a failed first save leaves the hint
        // unset and prepareLaunchWalk still begins its walk next time. The setting is written only
        // while it is missing or false.
        if (settings && !settings->boolValue(kPageSavedKey).value_or(false)) settings->setBool(kPageSavedKey, true);
    } catch (const std::exception&) {
        // A failed save keeps the presentation stored before; the next launch simply shows that or none.
    }
}

} // namespace

// Resets the state that schedulePresentationSave tests before it starts anything. The saved
// folders are read here and compared later, so they must already be restored when this runs.
void LibrarySession::beginPresentation(bool shouldLoadFolders, const library::ViewMode& viewMode,
                                       const std::optional<QUrl>& selectedFolder, PreviewHandler onPreview) {
    if (m_presentationSaveTask) m_presentationSaveTask->cancel();
    const QUuid resetToken = m_stateMachine ? m_stateMachine->resetPersistenceBarrierTaskToken() : QUuid();
    const QList<QUrl> folders = m_library.savedFolders();
    // Without an epoch no page can be saved; runSavedPresentation sets it again once the store has
    // answered for this launch.
    m_presentationEpoch.reset();
    m_presentationScanComplete = false;
    m_presentationReset = resetToken;
    const auto wanted = StartupPresentationSnapshot::makeConfiguration(
        folders, viewMode, selectedFolder, m_library.isPhotosLibraryEnabled());
    m_presentationConfiguration = wanted;

    // Everything a launch's previews stand on, as it was when the launch began.
    m_isPresentationCurrent = [this, alive = std::weak_ptr<const int>(m_alive), resetToken,
                               lifetimeGeneration = m_library.folderImportCoordinator().lifetimeGeneration(),
                               folders, contentVersion = m_library.startupFolderContentVersion(),
                               photosEnabled = wanted.photosEnabled] {
        // Must stay the first test: the lambda holds a bare `this`, and every line below reads
        // members through it. Once the session is gone the answer is simply false, which also lets
        // callers use this check before they touch the session.
        if (alive.expired()) return false;
        return m_stateMachine && m_stateMachine->resetPersistenceBarrierTaskToken() == resetToken &&
               m_library.folderImportCoordinator().lifetimeGeneration() == lifetimeGeneration &&
               m_library.savedFolders() == folders &&
               m_library.startupFolderContentVersion() == contentVersion &&
               m_library.isPhotosLibraryEnabled() == photosEnabled;
    };
    // A new object for each launch: tasks of an earlier launch keep their own, so a page they
    // publish cannot set the flag for this one.
    m_publication = std::make_shared<StartupBrowsePublication>(StartupBrowsePublication{false, std::move(onPreview)});

    // Cleared ahead of the early return, so that startStartupBrowse never waits on a task left
    // from an earlier launch.
    m_savedPresentationTask.reset();
    // Returning here also leaves the epoch empty, so this launch saves no page either.
    if (!shouldLoadFolders || !m_publication->onPreview || !m_dependencies.startupPresentation) return;
    m_savedPresentationTask = TaskHandle::start(
        [self = this, alive = std::weak_ptr<const int>(m_alive), store = m_dependencies.startupPresentation, wanted,
         isCurrent = m_isPresentationCurrent, publication = m_publication](CancellationToken token) {
            return runSavedPresentation(self, alive, store, wanted, isCurrent, publication, std::move(token));
        });
}

// Static, with its state passed by value: the frame stays valid when the session goes during the
// load, and `self` is used only after the check that follows it.
QCoro::Task<> LibrarySession::runSavedPresentation(LibrarySession* self, std::weak_ptr<const int> alive,
                                                   std::shared_ptr<StartupPresentationStoring> store,
                                                   StartupPresentationSnapshot::Configuration wanted,
                                                   std::function<bool()> isCurrent,
                                                   std::shared_ptr<StartupBrowsePublication> publication,
                                                   CancellationToken token) {
    StartupPresentationStoring::SavedPresentation saved;
    try {
        auto loading = store->loadSavedPresentation(std::move(wanted), isCurrent, token);
        saved = co_await std::move(loading);
    } catch (const std::exception&) {
        // Without the epoch nothing is saved at this launch; the window waits for the live grid.
        co_return;
    }
    if (alive.expired() || token.isCancelled() || !isCurrent()) co_return;
    // Kept even when the store had no page, as on a first launch: the epoch is what allows this
    // launch to save one.
    self->m_presentationEpoch = saved.epoch;
    if (!saved.assets) co_return;
    // Counted before the assets are moved into the preview below. An empty page is not published,
    // yet the phase is still marked, with a count of 0.
    const auto count = qint64(saved.assets->size());
    if (!publication->hasSnapshot && !saved.assets->isEmpty()) {
        publication->hasSnapshot = true;
        publication->onPreview(StartupBrowsePreview{std::move(*saved.assets), StartupBrowsePreview::State::partial, true});
        // The saved page stands for the preview: its walk is not needed.
        self->m_preparedWalkCancellation.cancel();
    }
    self->markLaunchPhase(LaunchPhase::startupSavedPreviewPublished, count);
}

void LibrarySession::prepareLaunchWalk(const library::ViewMode& viewMode, const std::optional<QUrl>& selectedFolder) {
    // startStartupBrowse does nothing without a reader, so no one would take the walk.
    if (!m_dependencies.startupBrowse) return;
    // A missing setting reads as false, so the walk begins. The hint counts only when there is
    // also a store to load the page from.
    if (m_dependencies.startupPresentation && m_dependencies.settings &&
        m_dependencies.settings->boolValue(kPageSavedKey).value_or(false)) {
        return;
    }
    // Has to come before the folders are read, or the walk would be prepared for a list the launch
    // does not ask for.
    restoreSavedFolders();
    const QList<QUrl> folders = m_library.savedFolders();
    m_preparedWalkCancellation.cancel();
    m_preparedWalk.reset();
    if (folders.isEmpty()) return;
    // The source before it was cancelled a few lines up, so the new walk takes its token from a
    // fresh one.
    m_preparedWalkCancellation = CancellationSource();
    PreparedLaunchWalk walk{folders, m_library.folderImportCoordinator().watcherGenerationsWithin(folders),
                            StartupBrowsePreview::makeScope(viewMode, selectedFolder).folder, nullptr};
    walk.result = beginScanSavedFoldersNewest(walk.folders, walk.watcherGenerations, walk.scopeFolder,
                                              StartupBrowsePreview::pageLimit, m_preparedWalkCancellation.token(),
                                              previewWalkFound());
    m_preparedWalk = std::move(walk);
}

std::shared_ptr<SharedResult<SavedFolderLaunchScan>>
LibrarySession::takeLaunchWalk(const QList<QUrl>& folders, const QHash<QUrl, QUuid>& watcherGenerations,
                               const std::optional<QUrl>& scopeFolder, const CancellationToken& token) {
    // Empties the slot whether or not the walk fits, so a prepared walk is handed out at most
    // once.
    const std::optional<PreparedLaunchWalk> prepared = std::exchange(m_preparedWalk, std::nullopt);
    // The lists compare in order: a walk prepared for folders A, B does not serve a request for B,
    // A, nor one for A alone. Such a walk is cancelled and another begun.
    if (prepared && prepared->folders == folders && prepared->watcherGenerations == watcherGenerations &&
        prepared->scopeFolder == scopeFolder) {
        // This walk still runs under the prepared source's token, not the caller's, which is why
        // cancelStartupPreviews cancels that source as well as the tasks.
        return prepared->result;
    }
    m_preparedWalkCancellation.cancel();
    return beginScanSavedFoldersNewest(folders, watcherGenerations, scopeFolder, StartupBrowsePreview::pageLimit, token,
                                       previewWalkFound());
}

NewestFilesFound LibrarySession::previewWalkFound() const {
    // An empty function tells the walk there is nothing to do with its newest files.
    if (!m_dependencies.warmThumbnail) return {};
    // Only the first cell's: each decode here holds the page back from the window.
    return [warm = m_dependencies.warmThumbnail](const library::ScreenshotSourceSet& newest) {
        for (const library::ScreenshotSource& first : StartupBrowsePreview::newestAssets(newest, {}, 1)) warm(first);
    };
}

void LibrarySession::startStartupBrowse(const QList<QUrl>& folders, const library::ViewMode& viewMode,
                                        const std::optional<QUrl>& selectedFolder) {
    m_startupBrowseTask.reset();
    // There is no publication until beginPresentation has run.
    if (!m_publication || !m_publication->onPreview || !m_dependencies.startupBrowse) return;
    m_startupBrowseTask = TaskHandle::start(
        [self = this, alive = std::weak_ptr<const int>(m_alive), reader = m_dependencies.startupBrowse, folders,
         generations = m_library.folderImportCoordinator().watcherGenerationsWithin(folders), viewMode, selectedFolder,
         savedPresentationTask = m_savedPresentationTask, isCurrent = m_isPresentationCurrent,
         publication = m_publication](CancellationToken token) {
            return runStartupBrowse(self, alive, reader, folders, generations, viewMode, selectedFolder,
                                    savedPresentationTask, isCurrent, publication, std::move(token));
        });
}

QCoro::Task<> LibrarySession::runStartupBrowse(LibrarySession* self, std::weak_ptr<const int> alive,
                                               std::shared_ptr<StartupBrowseReading> reader, QList<QUrl> folders,
                                               QHash<QUrl, QUuid> watcherGenerations, library::ViewMode viewMode,
                                               std::optional<QUrl> selectedFolder,
                                               std::shared_ptr<TaskHandle> savedPresentationTask,
                                               std::function<bool()> isCurrent,
                                               std::shared_ptr<StartupBrowsePublication> publication,
                                               CancellationToken token) {
    // The saved presentation goes first: once it was shown, this preview is not needed.
    if (savedPresentationTask) co_await TaskHandle::finished(savedPresentationTask);
    // isCurrent also answers false for a destroyed session, so `self` can be used directly below.
    if (publication->hasSnapshot || token.isCancelled() || !isCurrent()) co_return;

    const StartupBrowsePreview::Scope scope = StartupBrowsePreview::makeScope(viewMode, selectedFolder);
    const auto walk = self->takeLaunchWalk(folders, watcherGenerations, scope.folder, token);
    SavedFolderLaunchScan scan;
    try {
        auto walking = walk->result(token);
        scan = co_await std::move(walking);
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.expired() || publication->hasSnapshot || token.isCancelled() || !isCurrent()) co_return;

    // Reports a failure of the reader with an empty preview. A launch that was cancelled or
    // already shows its saved page gets no call.
    const auto publishUnavailable = [&publication, &token] {
        if (token.isCancelled() || publication->hasSnapshot) return;
        publication->onPreview(StartupBrowsePreview{library::ScreenshotSourceSet(), StartupBrowsePreview::State::unavailable, false});
    };
    StartupBrowsePreview merged;
    try {
        auto loading = reader->loadPreview(scan.folders, scan.assets, scan.completeFolderCounts, scope, token);
        StartupBrowsePreview preview = co_await std::move(loading);
        if (alive.expired()) co_return;
        // Photos rows join only a view of the whole library: a selected folder or a folder view
        // leaves them out even when Photos is enabled.
        const bool includePhotos = self->m_library.isPhotosLibraryEnabled() && !selectedFolder &&
                                   viewMode.kind != library::ViewMode::Case::folder;
        auto merging = reader->mergePhotosRows(std::move(preview), includePhotos, token);
        merged = co_await std::move(merging);
    } catch (const std::exception&) {
        publishUnavailable();
        co_return;
    }
    // isCurrent covers the launch's reset token and lifetime generation; the walk must still describe
    // the folders' current watchers.
    if (alive.expired() || publication->hasSnapshot || token.isCancelled() || !isCurrent()) co_return;
    if (!self->m_library.folderImportCoordinator().isLaunchScanCurrent(scan) ||
        self->m_library.savedFolders() != scan.folders) {
        co_return;
    }
    // With three folders of which two were counted completely, 2 < 3 makes the preview partial
    // whatever the merge reported; with all three counted, the merged state stands.
    const bool someFolderIncomplete = scan.completeFolderCounts.size() < scan.folders.size();
    publication->onPreview(
        StartupBrowsePreview{library::filterSourcesByScopeAndFolder(merged.assets, viewMode, selectedFolder),
                             someFolderIncomplete ? StartupBrowsePreview::State::partial : merged.state, false});
}

// Cancels both tasks and the prepared walk, which may be running before any task has claimed it.
void LibrarySession::cancelStartupPreviews() {
    m_preparedWalkCancellation.cancel();
    if (m_startupBrowseTask) m_startupBrowseTask->cancel();
    if (m_savedPresentationTask) m_savedPresentationTask->cancel();
}

void LibrarySession::completePresentationScan(const SavedFolderLaunchScan& scan, const QUuid& resetToken,
                                              const QUuid& lifetimeGeneration) {
    // One folder without a complete count blocks saving for this launch. With no saved folders the
    // test holds, so a library without folders can still have its page saved.
    const bool everyFolderCounted = std::all_of(scan.folders.cbegin(), scan.folders.cend(), [&scan](const QUrl& folder) {
        return scan.completeFolderCounts.contains(folderKey(folder));
    });
    const FolderImportCoordinator& coordinator = m_library.folderImportCoordinator();
    m_presentationScanComplete = everyFolderCounted && m_stateMachine &&
                                 m_stateMachine->resetPersistenceBarrierTaskToken() == resetToken &&
                                 coordinator.lifetimeGeneration() == lifetimeGeneration &&
                                 coordinator.isLaunchScanCurrent(scan) && m_library.savedFolders() == scan.folders;
}

void LibrarySession::schedulePresentationSave(library::ScreenshotSourceSet members, library::ViewMode viewMode,
                                              std::optional<QUrl> selectedFolder) {
    // A refused call returns before the cancel below, so a save already under way carries on.
    if (members.isEmpty() || !m_presentationScanComplete || !m_presentationEpoch || !m_presentationConfiguration ||
        !m_presentationReset || !m_stateMachine || *m_presentationReset != m_stateMachine->resetPersistenceBarrierTaskToken()) {
        return;
    }
    // Built from the settings as they are now and compared with those the launch began with: after
    // a switch to another view that no longer matches, the page is not stored under the launch's
    // configuration.
    const auto current = StartupPresentationSnapshot::makeConfiguration(
        m_library.savedFolders(), viewMode, selectedFolder, m_library.isPhotosLibraryEnabled());
    if (!m_presentationConfiguration->matches(current) || !m_dependencies.startupPresentation) return;
    // The newest members replace a save still running; successive saves of one launch share its
    // epoch.
    if (m_presentationSaveTask) m_presentationSaveTask->cancel();
    m_presentationSaveTask =
        TaskHandle::start([store = m_dependencies.startupPresentation, settings = m_dependencies.settings,
                           members = std::move(members), configuration = *m_presentationConfiguration,
                           epoch = *m_presentationEpoch](CancellationToken token) {
            return savePresentation(store, settings, members, configuration, epoch, std::move(token));
        });
}

} // namespace glimmerdeck::sources
