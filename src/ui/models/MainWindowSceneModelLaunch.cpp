/*
 * Brings a window from an early preview to the full library and opens screenshots requested by id.
 * The launch records the state it starts from, lets the session load while a preview may be shown,
 * then releases the grid and attaches the library to the search in separate steps. Between those
 * steps it gives up the main thread and afterwards compares the recorded reset token and scene
 * lifetime with the current ones, stopping if another launch or a reset has overtaken it. Requests
 * to open a screenshot look in the library list first and fall back to a rescan.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "library/PhotosLibraryService.h"
#include "library/ScreenshotScopeFilter.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SceneLog.h"
#include "ui/models/StartupBrowseAccessObserver.h"
#include "ui/search/SearchViewModel.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"

#include <QPointer>
#include <QScopeGuard>

namespace glimmerdeck::ui {

namespace {


// How long a request for an unlisted screenshot gives the rescan before it looks one last time.
constexpr std::chrono::seconds openRequestRescanWait{1};

} // namespace

// Records what this launch starts from: the machine's reset token, a new generation, the folder
// content version, the view mode and the selected folder. launchScene reads these members right
// afterwards, so they must all be set before this returns. The version, mode and folder signal
// only a real change.
void MainWindowSceneModel::beginStartupBrowse(bool useStartupBrowse) {
    if (useStartupBrowse != isStartupBrowseInProgress()) setStartupBrowseInProgress(useStartupBrowse);
    if (const auto machine = m_session.stateMachine()) m_startupBrowseReset = machine->resetPersistenceBarrierTaskToken();
    Q_EMIT startupBrowseResetChanged();
    // A new generation for each launch makes applyStartupBrowsePreview turn away a preview that an
    // earlier one still delivers.
    renewStartupBrowseGeneration();
    if (const quint64 version = photos().startupFolderContentVersion(); version != m_startupBrowseFolderContentVersion) {
        m_startupBrowseFolderContentVersion = version;
        Q_EMIT startupBrowseFolderContentVersionChanged();
    }
    if (m_startupBrowseMode != m_viewMode) {
        m_startupBrowseMode = m_viewMode;
        Q_EMIT startupBrowseModeChanged();
    }
    if (const std::optional<QUrl> folder = folders().selectedFolder(); folder != m_startupBrowseFolder) {
        m_startupBrowseFolder = folder;
        Q_EMIT startupBrowseFolderChanged();
    }
    if (m_searchViewModel->isCorpusPending() != useStartupBrowse) m_searchViewModel->setIsCorpusPending(useStartupBrowse);
    // The former observer goes in every case, so a launch without a preview, or without the photo
    // library, is left with none.
    m_startupBrowseAccessObserver.reset();
    if (useStartupBrowse && photos().isPhotosLibraryEnabled()) {
        const QPointer<MainWindowSceneModel> self(this);
        m_startupBrowseAccessObserver = std::make_unique<StartupBrowseAccessObserver>(
            m_library.dependencies().photosChangeObserver, [self] {
                if (self) self->invalidateStartupPreview();
            });
    }
}

void MainWindowSceneModel::prepareStartupBrowse() { m_session.prepareLaunchWalk(m_viewMode, folders().selectedFolder()); }

// Runs one launch from the preview to the attached library. Without a state machine it returns
// before changing anything, as the reset token could not be compared.
QCoro::Task<> MainWindowSceneModel::launchScene(bool useStartupBrowse, CancellationToken token) {
    sources::LibrarySession& session = m_session;
    sources::ScreenshotLibrary& library = m_library;
    const QPointer<processing::ScreenshotStateMachine> machine = session.stateMachine();
    if (!machine) co_return;
    // The hold has to be in place before the session starts loading, so that the grid waits for
    // the release further down.
    if (useStartupBrowse) beginInitialGridHold();
    beginStartupBrowse(useStartupBrowse);
    // Copied after beginStartupBrowse, which has just renewed them. The copies stay with this
    // launch while a later one may overwrite the members.
    const QUuid generation = m_startupBrowseGeneration;
    const QUuid reset = m_startupBrowseReset;
    const QUuid lifetime = m_startupBrowseSceneLifetime;
    const library::ViewMode mode = m_startupBrowseMode;
    const std::optional<QUrl> folder = m_startupBrowseFolder;

    const QPointer<MainWindowSceneModel> self(this);
    auto loading = session.launch(
        useStartupBrowse, mode, folder,
        [self, generation, token](sources::StartupBrowsePreview preview) {
            if (self && !token.isCancelled()) self->applyStartupBrowsePreview(std::move(preview), generation);
        },
        token);
    co_await std::move(loading);
    if (!self) co_return;
    // Done even for a launch that was overtaken, since the check for that comes only below.
    handOffStartupBrowse();
    markLaunchPhase(LaunchPhase::startupPreviewHandoff, static_cast<qint64>(library.assets().size()));
    // Searches wait until the library is attached below; however the launch ends, they wait no longer.
    const auto corpusReady = qScopeGuard([self] {
        if (self && self->m_searchViewModel->isCorpusPending()) self->m_searchViewModel->setIsCorpusPending(false);
    });
    // The launch counts as current while the model and machine exist, the token is not cancelled,
    // and reset token and lifetime are those copied at the start. The test of self must stay
    // first: it keeps the member read at the end from running on a destroyed model.
    const auto isCurrent = [&] {
        return self && !token.isCancelled() && machine && machine->resetPersistenceBarrierTaskToken() == reset &&
               m_startupBrowseSceneLifetime == lifetime;
    };
    // An overtaken launch still lets go of the grid, which would otherwise stay empty until the
    // watchdog fires.
    if (!isCurrent()) {
        releaseInitialGridHold();
        co_return;
    }
    releaseInitialGridHold();
    markLaunchPhase(LaunchPhase::gridHoldReleased);
    refreshSidebarCounts();
    // Each step below passes over the whole library: the event loop turns between them, so that the
    // grid just published paints and input is answered. They keep their order; a launch overtaken
    // meanwhile stops, as it would have before the hand-over.
    auto painting = runOn(Executor::mainThread(), [] {});
    co_await std::move(painting);
    if (!isCurrent()) co_return;
    auto bootstrapping = library.handOff().bootstrapInMemoryAssets();
    co_await std::move(bootstrapping);
    if (!isCurrent()) co_return;
    if (machine) machine->reconcileProcessingCheckpoint();
    // The corpus's tables for the list are made meanwhile; a list changed by then is listed again
    // where it is attached.
    auto listing = runOn(Executor::pool(), [assets = photos().assets()] { return search::CorpusListing::of(assets); });
    std::optional<search::CorpusListing> listed = co_await std::move(listing);
    // What the attach left of it (or all of it, when it was not needed) is as large as the library.
    const auto freeOnPool = qScopeGuard([&listed] { releaseOnPool(std::move(listed)); });
    if (!isCurrent()) co_return;
    // The tab's filter pass is overtaken by the one below, which runs once the library is attached.
    initializeTab(m_viewMode);
    applyStartupViewFallback();
    // The pass yields first and there is no wait between here and the end, so it starts ranking
    // only after the attach below and with the corpus no longer pending.
    scheduleFilterUpdate(true);
    m_searchViewModel->attachLibraryAssets(photos().assets(), std::exchange(listed, std::nullopt));
    // Set here rather than left to the guard, which covers the early exits and finds nothing to do
    // after this.
    m_searchViewModel->setIsCorpusPending(false);
    library.handOff().startStartupFolderReconciliation();
    markLaunchPhase(LaunchPhase::sceneLaunchEnd);

    // The first page of the grid as it will show, for the next launch's preview; a search would show
    // another page.
    if (m_searchViewModel->searchText().trimmed().isEmpty()) {
        const std::optional<QUrl> selected = folders().selectedFolder();
        session.schedulePresentationSave(
            library::firstSourcesInScopeAndFolder(photos().assets(), m_viewMode, selected,
                                                  sources::StartupBrowsePreview::pageLimit),
            m_viewMode, selected);
    }
}

// A preview may arrive late, so it is dropped if a newer launch has begun or the startup browse
// has already been handed over.
void MainWindowSceneModel::applyStartupBrowsePreview(sources::StartupBrowsePreview preview, const QUuid& generation) {
    if (generation != m_startupBrowseGeneration || !isStartupBrowseActive()) return;
    if (const QList<QUrl> saved = folders().savedFolders(); saved != m_startupBrowseFolders) {
        m_startupBrowseFolders = saved;
        Q_EMIT startupBrowseFoldersChanged();
    }
    // The preview is stored before the version is raised, so that code reacting to the new version
    // reads the new content.
    setStartupBrowsePreview(std::move(preview));
    raiseStartupBrowseVersion();
    if (m_dependencies.launchTiming) {
        if (const auto shown = startupBrowseAssets(); !shown.isEmpty()) {
            markLaunchPhase(LaunchPhase::startupPreviewStorePublished, static_cast<qint64>(shown.size()));
        }
    }
}

// An open sheet wins and the request is dropped, not queued. A listed screenshot opens within this
// call; for others a task goes on looking.
void MainWindowSceneModel::handleOpenScreenshotRequest(const QString& assetID) {
    sceneLog::info(QStringLiteral("Open screenshot request for asset ") + assetID);
    if (m_sheetManager->isPresenting()) {
        sceneLog::info(QStringLiteral("Screenshot already open, ignoring request for ") + assetID);
        return;
    }
    if (const auto asset = m_library.assetWithID(assetID)) {
        sceneLog::info(QStringLiteral("Found asset ") + assetID + QStringLiteral(" in main assets"));
        openRequestedScreenshot(*asset);
        return;
    }
    TaskHandle::start([self = QPointer<MainWindowSceneModel>(this), assetID](CancellationToken) {
        return findRequestedScreenshot(self, assetID);
    });
}

// The model is owned by its window: a request outstanding when the window goes ends quietly.
QCoro::Task<> MainWindowSceneModel::findRequestedScreenshot(QPointer<MainWindowSceneModel> self, QString assetID) {
    if (!self) co_return;
    // The list may have changed since the request was checked, and a hit here saves the rescan.
    if (const auto asset = self->m_library.assetWithID(assetID)) {
        sceneLog::info(QStringLiteral("Found asset ") + assetID + QStringLiteral(" via global search"));
        self->openRequestedScreenshot(*asset);
        co_return;
    }
    sceneLog::warning(QStringLiteral("Requested screenshot not found in global search; attempting refresh"));
    const std::shared_ptr<Clock> clock = self->m_dependencies.clock;
    // The rescan runs on while the wait below passes.
    TaskHandle::start([library = QPointer<sources::ScreenshotLibrary>(&self->m_library)](CancellationToken) -> QCoro::Task<> {
        if (!library) co_return;
        auto refreshing = library->refreshScreenshots(sources::ScreenshotLibrary::RefreshScreenshotsMode::both, true);
        co_await std::move(refreshing);
    });
    try {
        // The wait has a fixed length and is not tied to the rescan. If the rescan lists the
        // screenshot after 0.6 seconds, the look-up at one second finds it; if it needs 1.4, the
        // request has by then been reported as failed, although the rescan carries on.
        auto waiting = clock->sleep(openRequestRescanWait);
        co_await std::move(waiting);
    } catch (const CancellationError&) {
        // An interrupted wait goes on to the last look-up.
    }
    // The clock was held by its own pointer during the wait but the model was not, so it is
    // checked again.
    if (!self) co_return;
    if (const auto asset = self->m_library.assetWithID(assetID)) {
        sceneLog::info(QStringLiteral("Found asset ") + assetID + QStringLiteral(" after refresh"));
        self->openRequestedScreenshot(*asset);
        co_return;
    }
    sceneLog::reportedError(QStringLiteral("Failed to find requested screenshot even after refresh"));
    if (self->m_dependencies.postScreenshotOpeningFailed) {
        self->m_dependencies.postScreenshotOpeningFailed(QStringLiteral("Screenshot not found: ") + assetID);
    }
}

// Asks the thumbnails for a cached image only, so opening does not wait for one to be loaded.
// Without a thumbnail store the sheet is presented with no image.
void MainWindowSceneModel::openRequestedScreenshot(const library::ScreenshotSource& asset) {
    std::optional<QImage> image;
    if (m_dependencies.thumbnails) image = m_dependencies.thumbnails->cachedImage(asset, std::nullopt);
    m_sheetManager->present(asset, std::move(image));
}

} // namespace glimmerdeck::ui
