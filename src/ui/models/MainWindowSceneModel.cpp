/*
 * Builds the models of one window scene and joins their signals, so that a change in the startup
 * browse or in the grid store reaches the window as one displayedAssetsChanged. What the grid
 * shows is chosen on each read from the browse state, the hand-off set and the grid store.
 * bindScene starts the observations once, while unbindScene ends pending work and leaves the
 * models and the binding in place.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "core/Settings.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/models/SidebarCountsModel.h"
#include "ui/models/StartupBrowseAccessObserver.h"
#include "ui/models/ViewModeDefaults.h"
#include "ui/search/SearchViewModel.h"
#include "ui/widgets/CoalescedReaction.h"


namespace glimmerdeck::ui {

// The initializers read m_dependencies, which the class declares ahead of the models built from
// it; that order must stay. The search engine, the notification center and the settings are
// dereferenced here, so they must not be null.
MainWindowSceneModel::MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_session(session), m_dependencies(std::move(dependencies)), m_library(session.library()),
      m_gridStore(std::make_unique<AssetGridStore>(m_dependencies.launchTiming)),
      m_sidebarCounts(std::make_unique<SidebarCountsModel>()),
      m_searchViewModel(std::make_unique<SearchViewModel>(
          *m_dependencies.searchEngine,
          SearchViewModel::Dependencies{.hiddenAssets = m_dependencies.hiddenAssets,
                                        .clock = m_dependencies.clock,
                                        .launchTiming = m_dependencies.launchTiming},
          *m_dependencies.notifications)),
      m_selectionViewModel(std::make_unique<SelectionViewModel>()),
      m_sheetManager(std::make_unique<DetailSheetManager>(m_dependencies.clock)),
      m_viewMode(restoreViewModeFromDefaults(*m_dependencies.settings)) {
    connect(&m_library.handOff(), &sources::ScreenshotHandOff::handedOffAssetsChanged, this,
            &MainWindowSceneModel::previousAssetsChanged);
    // displayedAssetsVersion is the startup browse version plus the grid's version plus the completion
    // of the first publication.
    connect(m_gridStore.get(), &AssetGridStore::filteredAssetsVersionChanged, this,
            &MainWindowSceneModel::displayedAssetsChanged);
    // Completing the first publication can switch displayedAssets from the hand-off set to the
    // filtered assets without a new filteredAssetsVersion, hence a connection of its own.
    connect(m_gridStore.get(), &AssetGridStore::initialPublishStateChanged, this,
            &MainWindowSceneModel::displayedAssetsChanged);
    connect(this, &MainWindowSceneModel::startupBrowseVersionChanged, this,
            &MainWindowSceneModel::displayedAssetsChanged);
    connect(this, &MainWindowSceneModel::startupBrowseStateChanged, this,
            &MainWindowSceneModel::displayedAssetsChanged);
    // The search announces its results once the launch has attached the library.
    connect(m_searchViewModel.get(), &SearchViewModel::searchCompleted, this, [this] {
        // With no filter active the base assets are published at once; otherwise a pass is
        // scheduled without yielding first.
        if (!publishUnfilteredIfPossible()) scheduleFilterUpdate(false);
    });
}

// Tasks hold the model weakly and find it gone; the notification observer ends with its token.
MainWindowSceneModel::~MainWindowSceneModel() = default;

const library::ScreenshotSourceSet& MainWindowSceneModel::previousAssets() const {
    return m_library.handOff().handedOffAssets();
}

const std::shared_ptr<TaskHandle>& MainWindowSceneModel::startupFolderReconciliationTask() const {
    return m_library.handOff().startupFolderReconciliationTask();
}

void MainWindowSceneModel::setViewMode(library::ViewMode mode) {
    if (mode != m_viewMode) {
        m_viewMode = std::move(mode);
        Q_EMIT viewModeChanged();
    }
    updateScopedBaseAssetCount();
    // A folder is not saved, so after Recent and then a folder the setting still holds Recent.
    if (m_viewMode.kind != library::ViewMode::Case::folder) saveViewModeToDefaults(m_viewMode, *m_dependencies.settings);
}

library::ScreenshotSourceSet MainWindowSceneModel::displayedAssets() const {
    if (isStartupBrowseActive()) return startupBrowseAssets();
    // The hand-off set counts only until the first publication completes; one still stored after
    // that is ignored.
    if (m_gridStore->initialPublishState() != AssetGridStore::InitialPublishState::completed &&
        startupBrowseHandoffAssets()) {
        return *startupBrowseHandoffAssets();
    }
    return m_gridStore->filteredAssets();
}

qint64 MainWindowSceneModel::displayedAssetsVersion() const {
    // With a browse version of 3 and a grid version of 5 the result is 8 before the first
    // publication completes and 9 after it.
    const bool completed = m_gridStore->initialPublishState() == AssetGridStore::InitialPublishState::completed;
    // Wrapping addition, done unsigned.
    return static_cast<qint64>(static_cast<quint64>(m_startupBrowseVersion) +
                               static_cast<quint64>(m_gridStore->filteredAssetsVersion()) + (completed ? 1u : 0u));
}

void MainWindowSceneModel::bindScene() {
    if (m_hasBoundScene) return;
    // Set before the signal and the connections, so a nested call returns early. unbindScene does
    // not clear it, so binding again cannot connect the callbacks twice.
    m_hasBoundScene = true;
    Q_EMIT hasBoundSceneChanged();
    connect(m_searchViewModel.get(), &SearchViewModel::hiddenStatusVersionChanged, this, [this] {
        // The preview is dropped first because it was made under the old hidden marks; the pass
        // yields so that further triggers in the same turn replace it.
        invalidateStartupPreview();
        scheduleFilterUpdate(true);
    });
    startLibraryObservation();
    startSidebarObservation();
}

void MainWindowSceneModel::unbindScene() {
    // Renewed first, so a task that remembered the old lifetime sees the difference when it
    // resumes and applies nothing.
    m_startupBrowseSceneLifetime = QUuid::createUuid();
    Q_EMIT startupBrowseSceneLifetimeChanged();
    handOffStartupBrowse();
    if (m_searchViewModel->isCorpusPending()) m_searchViewModel->setIsCorpusPending(false);
    // Must follow handOffStartupBrowse, which stores the browse's visible assets as the hand-off
    // set; cleared earlier, the set would come back.
    setStartupBrowseHandoffAssets(std::nullopt);
    if (m_initialGridPublishWatchdog) m_initialGridPublishWatchdog->cancel();
    m_initialGridPublishWatchdog.reset();
    releaseInitialGridHold();
    if (m_pendingFilterUpdateTask) m_pendingFilterUpdateTask->cancel();
    setPendingFilterUpdateTask(nullptr);
    // Cancelling alone does not stop a pass that has already gone past its token check; the new
    // generation makes its result stale.
    raisePendingFilterUpdateGeneration();
    m_library.handOff().cancelStartupFolderReconciliation();
    for (const auto& task : std::as_const(m_folderRemovalCleanupTasks)) task->cancel();
    m_folderRemovalCleanupTasks.clear();
    m_searchViewModel->suspendSearch();
}

void MainWindowSceneModel::trackFolderRemovalCleanup(const QUuid& id, std::shared_ptr<TaskHandle> task) {
    m_folderRemovalCleanupTasks.insert(id, std::move(task));
}

// Removing an unknown id does nothing, so a task that ends after unbindScene has emptied the table
// may still call this.
void MainWindowSceneModel::finishFolderRemovalCleanup(const QUuid& id) { m_folderRemovalCleanupTasks.remove(id); }

std::optional<MainWindowCommand> MainWindowSceneModel::takePendingMainWindowCommand() {
    const AppCommandRouter& router = *m_dependencies.commandRouter;
    const quint64 version = router.mainWindowCommandVersion();
    // Versions that piled up give one command: with 4 handled and the router at 6, the latest
    // command is returned once and the next call returns none.
    if (m_lastHandledMainWindowCommandVersion >= version) return std::nullopt;
    // Recorded before the signal, so a slot that calls this method again does not get the same
    // command twice.
    m_lastHandledMainWindowCommandVersion = version;
    Q_EMIT lastHandledMainWindowCommandVersionChanged();
    return router.latestMainWindowCommand();
}

void MainWindowSceneModel::setScopedBaseAssetCount(qint64 count) {
    if (count == m_scopedBaseAssetCount) return;
    m_scopedBaseAssetCount = count;
    Q_EMIT scopedBaseAssetCountChanged();
}

void MainWindowSceneModel::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

} // namespace glimmerdeck::ui
