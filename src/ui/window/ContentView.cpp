/*
 * Builds the main window's content, a splitter with the sidebar on one side and the selection
 * header, screenshot grid and status bar on the other, and keeps it in step with the scene model
 * and the processing state machine. Their change signals feed two coalesced reactions, one running
 * refresh() for the gallery and toolbar, the other applySidebar(). refresh() first derives the
 * view state, then hands it to the toolbar section, the grid and the status bar. User actions
 * travel the other way, through callbacks that call the scene, whose signals bring the next
 * refresh. Callbacks hold references to the scene, so it must outlive this view.
 */
#include "ui/window/ContentView.h"

#include "core/TaskHandle.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"
#include "naming/ScreenshotNamingScope.h"
#include "naming/ScreenshotRenamer.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/actions/MessageBoxConfirmationPresenter.h"
#include "ui/gallery/SearchBarView.h"
#include "ui/gallery/SearchSection.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/models/SidebarCountsModel.h"
#include "ui/naming/ScreenshotRenamePresentation.h"
#include "ui/search/SearchViewModel.h"
#include "ui/search/ToolbarSearchBar.h"
#include "ui/widgets/CoalescedReaction.h"
#include "ui/window/ContentToolbarSearchSection.h"
#include "ui/window/ContentWidthReader.h"
#include "ui/window/DroppedFilesRouter.h"
#include "ui/window/MainWindowCommandDispatcher.h"
#include "ui/window/StatusBarView.h"

#include <QCursor>
#include <QFrame>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {

namespace {

// One of the library's Photos paging requests, in a main-thread task of its own.
using PhotosPagingRequest = QCoro::Task<> (sources::ScreenshotLibrary::*)(sources::PhotosImportCoordinator&,
                                                                         QPointer<processing::ScreenshotStateMachine>,
                                                                         CancellationToken);
// The method to run is passed as a member pointer, so loading more and loading everything share
// this one path. A scene that is already gone makes the call do nothing.
void startPhotosPaging(const QPointer<MainWindowSceneModel>& scene, PhotosPagingRequest request) {
    if (!scene) return;
    TaskHandle::start([scene, request](CancellationToken) -> QCoro::Task<> {
        // The task holds a guarded pointer and tests it again, since the check made before the
        // start says nothing about the moment the body runs.
        if (!scene) co_return;
        sources::ScreenshotLibrary& library = scene->photos().library();
        auto paging = (library.*request)(library.photosImportCoordinator(), scene->session().stateMachine(), {});
        co_await std::move(paging);
    });
}

// The initial and the background pass both count as processing, as does loading a folder; any
// other state of the machine is treated as not processing.
bool contentViewIsProcessing(const processing::ScreenshotMachineState& state) {
    using Case = processing::ScreenshotMachineState::Case;
    return state.kind == Case::loadingFolder || state.kind == Case::processingInitial ||
           state.kind == Case::processingBackground;
}

} // namespace

// The order of construction matters: the detail panel exists before the grid, whose open action
// captures it, and the widgets that refresh() writes to exist before its first direct call near
// the end.
ContentView::ContentView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    Q_ASSERT(m_dependencies.scene && m_dependencies.stateMachine);
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    MainWindowSceneModel& scene = *m_dependencies.scene;
    SearchViewModel& search = scene.searchViewModel();

    // Made without a parent, like the column; adding both to the splitter below gives them their
    // owner. The place is there even when no sidebar is built, and buildSidebar() fills it.
    m_sidebarPlace = new QWidget;
    m_sidebarPlace->setObjectName(QStringLiteral("sidebarPlace"));
    m_sidebarPlace->setMinimumWidth(240);
    m_sidebarPlace->setMaximumWidth(320);
    m_sidebarPlace->setAccessibleName(tr("Sidebar"));

    auto* column = new QWidget;
    column->setMinimumWidth(400);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    m_selectionHeader = new SearchBarView;
    m_selectionHeader->setPulse(m_dependencies.pulse);
    naming::ScreenshotRenamer* renamer = scene.renamer();
    // Left empty when the scene has no renamer, and the selection section is then built without
    // renaming. The same test later decides whether the grid gets a rename action.
    std::optional<SearchSection::Renaming> renaming;
    if (renamer) {
        renaming = SearchSection::Renaming{
            .libraryAssets = [&scene] { return scene.photos().assets(); },
            .renameFiles =
                [&scene](const QList<QUrl>& files) {
                    scene.startScreenshotRenaming(naming::ScreenshotNamingScope::Files{files});
                },
        };
    }
    m_selectionSection = new SearchSection(*m_selectionHeader, scene.selectionViewModel(), std::move(renaming), this);
    // Sharing is an optional service: without a shareFiles function the header's button is
    // disabled, and the grid and detail view get no share callback from this view.
    m_selectionHeader->shareButton()->setEnabled(bool(m_dependencies.shareFiles));
    connect(m_selectionHeader, &SearchBarView::shareRequested, this, &ContentView::shareSelectedAssets);
    connect(m_selectionHeader, &SearchBarView::deleteRequested, this, &ContentView::deleteSelectedAssets);
    // The default presenter takes this view as its parent and is created just when the host
    // supplied none, so a presenter passed in is kept.
    if (!m_dependencies.confirmations) {
        m_dependencies.confirmations = std::make_shared<MessageBoxConfirmationPresenter>(this);
    }
    connect(&scene.selectionViewModel(), &SelectionViewModel::sharePickerRequested, this,
            &ContentView::presentShareItems);
    if (m_dependencies.dockBadge) {
        connect(&scene.selectionViewModel(), &SelectionViewModel::selectedItemsChanged, this,
                [this] { reportSelectionCount(false); });
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    m_headerDivider = divider;
    columnLayout->addWidget(m_selectionHeader);
    columnLayout->addWidget(m_headerDivider);

    ScreenshotGridView::Dependencies grid;
    grid.selection = &scene.selectionViewModel();
    // Looks the id up in the store's table at the time of the call, so the grid sees the current
    // entry and not one captured at construction. An id missing from the table gives an empty
    // optional.
    grid.screenshotFor = [&store = scene.gridStore()](const QString& id) -> std::optional<library::ScreenshotSource> {
        const auto& table = store.assetByID();
        const auto it = table.constFind(id);
        return it == table.cend() ? std::nullopt : std::optional(*it);
    };
    grid.thumbnails = m_dependencies.views.detailLoader.thumbnails;
    // The grid borrows a raw pointer here, as it does for the drags below; the owning pointers
    // stay in m_dependencies.
    grid.detailImages = m_dependencies.views.detailImages.get();
    grid.clock = m_dependencies.clock;
    grid.launchTiming = m_dependencies.launchTiming;
    grid.pulse = m_dependencies.pulse;
    grid.painter = m_dependencies.painter;
    grid.photosLibraryName = scene.photos().libraryFolder().name();
    grid.drags = m_dependencies.drags.get();
    grid.hiddenAssets = m_dependencies.views.detailLoader.hiddenAssets;
    m_dropRouter = new DroppedFilesRouter(scene, m_dependencies.copiedImagesFolder, this);
    // Starts from the host's actions and replaces those this view handles itself. Copy, share,
    // rename and open are replaced just when their service exists, so otherwise the host's entry,
    // if any, stays in force.
    ScreenshotGridView::Actions actions = m_dependencies.actions;
    actions.filesDropped = [router = m_dropRouter](const QList<QUrl>& urls) { router->handleFilesDropped(urls); };
    // A stored hidden mark changes what the filters show.
    actions.hiddenStatusChanged = [&scene](const QString& assetID, bool hidden) {
        scene.searchViewModel().updateHiddenStatus(assetID, hidden);
        scene.scheduleFilterUpdate(true);
    };
    // Both toggles read the current flag when they run, so a change made elsewhere in between is
    // respected.
    actions.toggleHiddenResults = [&search] { search.setShowHiddenResults(!search.showHiddenResults()); };
    actions.toggleDuplicateResults = [&search] { search.setShowDuplicateResults(!search.showDuplicateResults()); };
    actions.refreshHiddenAssetIDs = [&search] { search.loadHiddenAssetIds(); };
    actions.remove = [this](const library::ScreenshotSource& screenshot) { deleteAsset(screenshot); };
    if (m_dependencies.copyScreenshotText) {
        actions.copyText = [this](const library::ScreenshotSource& screenshot) { copyText(screenshot); };
    }
    if (m_dependencies.shareFiles) {
        // Reads the grid and the anchor through this view when it runs. Neither exists yet at this
        // point, so the members must not be captured by value here.
        actions.share = [this](const library::ScreenshotSource& screenshot) {
            // The menu opens where the cell's own menu was: under the pointer.
            const QRect area = m_gridView->rect().adjusted(0, 0, -1, -1);
            const QPoint pointer = m_gridView->mapFromGlobal(QCursor::pos());
            m_gridShareAnchor->move(std::clamp(pointer.x(), area.left(), area.right()),
                                    std::clamp(pointer.y(), area.top(), area.bottom()));
            shareAsset(screenshot, m_gridShareAnchor);
        };
    }
    if (renamer) {
        actions.rename = [&scene](const library::ScreenshotSource& screenshot) {
            const library::CustomAsset* file = screenshot.customAsset();
            // A screenshot that is not a custom asset has no file URL to rename, so the action
            // ends without doing anything.
            if (!file) return;
            // The selection view model works out which files the action covers from the clicked
            // file and the current assets, so the rename may involve more than the one clicked.
            const QList<QUrl> files = scene.selectionViewModel().fileURLsForAction(file->url, scene.photos().assets());
            scene.startScreenshotRenaming(naming::ScreenshotNamingScope::Files{files});
        };
    }
    if (m_dependencies.detail) {
        m_detailPanel = new DetailPanelOverlay(
            scene, m_dependencies.views.detailLoader.thumbnails,
            [this](const DetailPanelOverlay::Item& item, DetailPanelOverlay& panel) { return makeDetailView(item, panel); },
            *this);
        // Captures the panel's pointer by value, which is why the panel is made before the actions
        // are complete and moved into the grid.
        actions.open = [panel = m_detailPanel](const library::ScreenshotSource& screenshot) {
            panel->loadAndShowDetail(screenshot);
        };
    }
    m_gridView = new ScreenshotGridView(std::move(grid), std::move(actions));
    // An invisible stand for the share menu, moved to the pointer before each use. It lies over
    // the grid's cells, so it lets mouse events pass through and is one pixel wide with no height.
    m_gridShareAnchor = new QWidget(m_gridView);
    m_gridShareAnchor->setObjectName(QStringLiteral("gridShareAnchor"));
    m_gridShareAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_gridShareAnchor->resize(1, 0);
    if (renamer) {
        // Rename controls in the header and the grid follow the renamer together. The signal
        // reports changes alone, so the function is also called once directly, to pick up a rename
        // already being applied when this view is built.
        const auto followApplying = [this, renamer] {
            m_selectionSection->setRenamerApplying(renamer->isApplying());
            m_gridView->setRenameApplying(renamer->isApplying());
        };
        connect(renamer, &naming::ScreenshotRenamer::isApplyingChanged, this, followApplying);
        followApplying();
    }
    m_renamePresentation = new ScreenshotRenamePresentation(scene, *this);
    // The gallery's keys are off while the detail panel covers it; it takes the focus back after.
    m_gridView->setKeyboardEnabled(true);
    if (m_detailPanel) {
        connect(m_detailPanel, &DetailPanelOverlay::shownChanged, this, [this](bool shown) {
            m_gridView->setKeyboardEnabled(!shown);
            // The counter gives each request a new number, which lets two requests in a row be
            // told apart. chooseViewMode() advances the same counter.
            if (!shown) m_gridView->setKeyboardFocusRequest(++m_galleryFocusRequest);
        });
    }
    columnLayout->addWidget(m_gridView, 1);

    m_statusBar = new StatusBarView(m_dependencies.clock);
    m_statusBar->setPulse(m_dependencies.pulse);
    columnLayout->addWidget(m_statusBar);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_sidebarPlace);
    m_splitter->addWidget(column);
    // Extra width goes to the gallery column: widening the window by 200 from the initial 260 and
    // 1000 leaves the sidebar at 260 and gives the column 1200. The starting width lies within the
    // sidebar's limits of 240 and 320.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 1000});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    m_toolbarSearchBar = new ToolbarSearchBar;
    m_toolbarSearchBar->setPulse(m_dependencies.pulse);
    m_toolbarSection = new ContentToolbarSearchSection(*m_toolbarSearchBar, scene, m_dependencies.launchTiming, this);

    // The width is stored and left for refresh() to turn into the search bar's preferred width.
    // The callback uses m_refresh, so it must not run before the statement below has created it.
    m_widthReader = new ContentWidthReader(this, 1, [this](double width) {
        m_contentWidth = width;
        m_refresh->trigger();
    });

    // One reaction serves all the signals below and is not told which of them fired, so refresh()
    // has to recompute everything it shows. Any new value read there needs its change signal added
    // here, or the display stays stale until something else changes.
    m_refresh = new CoalescedReaction([this] { refresh(); }, this);
    m_refresh->watch(&scene, &MainWindowSceneModel::displayedAssetsChanged)
        .watch(&scene, &MainWindowSceneModel::viewModeChanged)
        .watch(&scene, &MainWindowSceneModel::scopedBaseAssetCountChanged)
        .watch(&scene, &MainWindowSceneModel::startupBrowseStateChanged)
        .watch(&scene.gridStore(), &AssetGridStore::filteredAssetsVersionChanged)
        .watch(&scene.gridStore(), &AssetGridStore::thumbnailRefreshVersionChanged)
        .watch(&scene.gridStore(), &AssetGridStore::initialPublishStateChanged)
        .watch(&scene.gridStore(), &AssetGridStore::assetByIDChanged)
        .watch(&scene.selectionViewModel(), &SelectionViewModel::selectedItemsChanged)
        .watch(&search, &SearchViewModel::searchTextChanged)
        .watch(&search, &SearchViewModel::presentedQueryChanged)
        .watch(&search, &SearchViewModel::isSearchSpinnerVisibleChanged)
        .watch(&search, &SearchViewModel::isCorpusPendingChanged)
        .watch(&search, &SearchViewModel::hiddenAssetCountChanged)
        .watch(&search, &SearchViewModel::showHiddenResultsChanged)
        .watch(&search, &SearchViewModel::duplicateAssetCountChanged)
        .watch(&search, &SearchViewModel::showDuplicateResultsChanged)
        .watch(&search, &SearchViewModel::hiddenStatusVersionChanged)
        .watch(&scene.photos(), &PhotoLibraryViewModel::assetsChanged)
        .watch(&scene.photos(), &PhotoLibraryViewModel::photosLibraryCountChanged)
        .watch(&scene.photos(), &PhotoLibraryViewModel::isStartupPhotosFetchActiveChanged)
        .watch(&scene.photos(), &PhotoLibraryViewModel::hasReceivedStartupPhotosBatchChanged);
    // The table is not part of the render key in refresh(), so a change to its entries alone would
    // not push anything to the grid. This direct connection tells the grid regardless of the key.
    connect(&scene.gridStore(), &AssetGridStore::assetByIDChanged, m_gridView, &ScreenshotGridView::screenshotTableChanged);
    // A view mode, chosen now or later, leaves no folder picked in the folder list.
    scene.folders().setSelectedFolder(std::nullopt);
    connect(&scene, &MainWindowSceneModel::viewModeChanged, this, [&scene] { scene.folders().setSelectedFolder(std::nullopt); });
    const processing::ScreenshotStateMachine* machine = m_dependencies.stateMachine;
    using Machine = processing::ScreenshotStateMachine;
    // Covers the machine's side of the view state and the status bar: its current state, messages,
    // loading progress, the completed count and the readiness of the search index and models.
    m_refresh->watch(machine, &Machine::currentStateChanged)
        .watch(machine, &Machine::statusMessageChanged)
        .watch(machine, &Machine::detailedStatusMessageChanged)
        .watch(machine, &Machine::isProcessingIndicatorVisibleChanged)
        .watch(machine, &Machine::lastUpdatedChanged)
        .watch(machine, &Machine::sourceLoadingStateChanged)
        .watch(machine, &Machine::sessionCompletedCountChanged)
        .watch(machine, &Machine::isDeferredSearchImprovementPendingChanged)
        .watch(machine, &Machine::isSearchIndexReadyChanged)
        .watch(machine, &Machine::searchModelReadinessChanged)
        .watch(machine, &Machine::isResumingInterruptedProcessingChanged)
        .watch(machine, &Machine::resumeDiscoveredAssetIDsChanged);
    buildSidebar();
    // Fills the widgets right away, without waiting for a first signal. The toolbar section, grid,
    // header and status bar must all exist by now.
    refresh();
    // Gets no parent here, because it is not placed in this view's layout. The destructor deletes
    // it if no other owner has done so by then.
    m_refreshIndicator = new ActivitySpinner;
    m_refreshIndicator->setPulse(m_dependencies.pulse);
    m_refreshIndicator->setAccessibleName(tr("Refreshing Visible Screenshots"));
    m_refreshIndicator->setToolTip(tr("Refreshing Visible Screenshots"));
    // The dispatcher's refresh command shows the feedback before it starts the work, so the
    // indicator appears even when there turns out to be nothing to fetch again.
    m_commands = new MainWindowCommandDispatcher(scene, *this,
                                                 {.deleteCurrentContext = [this] { handleDeleteCurrentContext(); },
                                                  .refreshVisibleScreenshots = [this] {
                                                      showRefreshFeedback();
                                                      refreshVisibleScreenshots();
                                                  }});
    // The panel covers the gallery while it is shown, so the context keys are installed on both
    // and keep working whichever of them has the focus.
    installContextKeys(*m_gridView);
    if (m_detailPanel) installContextKeys(*m_detailPanel);
}

// Ends a feedback wait still in progress. The indicator is held by a guarded pointer that turns
// null if its parent has already deleted it, and deleting null does nothing.
ContentView::~ContentView() {
    if (m_refreshFeedbackTask) m_refreshFeedbackTask->cancel();
    delete m_refreshIndicator.data();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, so the flag limits the forced badge
    // report to the first one. That report is made even for an empty selection, which clears the
    // badge.
    if (m_hasBeenShown) return;
    m_hasBeenShown = true;
    if (m_dependencies.dockBadge) reportSelectionCount(true);
}

// Reports a count just when it differs from the last one, unless told to report always. Swapping
// two selected items for two others leaves the count at 2 and makes no call. A count of 0 is
// passed as an empty optional, meaning no badge, instead of a badge reading 0.
void ContentView::reportSelectionCount(bool always) {
    const int count = int(m_dependencies.scene->selectionViewModel().selectedItems().size());
    if (!always && count == m_reportedSelectionCount) return;
    m_reportedSelectionCount = count;
    m_dependencies.dockBadge(count > 0 ? std::optional(count) : std::nullopt);
}

void ContentView::refreshVisibleScreenshots() {
    AssetGridStore& store = m_dependencies.scene->gridStore();
    // The version is a counter whose change matters, not its value: it is part of the render key,
    // so raising it makes the next refresh() push the grid again, even if the assets are the same.
    store.setThumbnailRefreshVersion(store.thumbnailRefreshVersion() + 1);
    m_dependencies.stateMachine->retryNetworkPendingAssets();
}

// A refresh during the feedback restarts the wait. Two refreshes in quick succession therefore
// give one signal with true, and one with false after the full duration counted from the second.
void ContentView::showRefreshFeedback() {
    if (m_refreshFeedbackTask) m_refreshFeedbackTask->cancel();
    if (!m_showsRefreshFeedback) {
        m_showsRefreshFeedback = true;
        Q_EMIT showsRefreshFeedbackChanged(true);
    }
    // The task may outlast the view, so it holds a guarded pointer to it and its own copy of the
    // clock, and does not touch the view until the wait is over.
    m_refreshFeedbackTask = TaskHandle::start([self = QPointer<ContentView>(this),
                                               clock = m_dependencies.clock](CancellationToken token) -> QCoro::Task<> {
        try {
            auto waiting = clock->sleep(refreshFeedbackDuration, token);
            co_await std::move(waiting);
        } catch (const CancellationError&) {
            co_return; // a later refresh keeps the indicator up
        }
        if (!self) co_return;
        // The handle and the flag are cleared before the signal goes out, so a listener that
        // starts another refresh gets a new wait and a new handle that nothing here clears
        // afterwards.
        self->m_refreshFeedbackTask.reset();
        self->m_showsRefreshFeedback = false;
        Q_EMIT self->showsRefreshFeedbackChanged(false);
    });
}

// The size of the scope being browsed, before a search narrows it. All screenshots and the photo
// library have totals of their own; a folder and the recent view use the scene's base count for
// the scope.
qint64 ContentView::scopeTotal() const {
    const MainWindowSceneModel& scene = *m_dependencies.scene;
    switch (scene.viewMode().kind) {
    case library::ViewMode::Case::allScreenshots:
        return qint64(scene.photos().assets().size());
    case library::ViewMode::Case::photosLibrary:
        return scene.photos().photosLibraryCount();
    default:
        return scene.scopedBaseAssetCount();
    }
}

// Gathers everything the view state is derived from without changing anything, so the derivation
// itself needs neither the scene nor the machine.
ContentViewState::Inputs ContentView::stateInputs() const {
    const MainWindowSceneModel& scene = *m_dependencies.scene;
    const SearchViewModel& search = scene.searchViewModel();
    const processing::ScreenshotStateMachine& machine = *m_dependencies.stateMachine;
    ContentViewState::Inputs inputs;
    inputs.searchText = search.searchText();
    inputs.displayedCount = qsizetype(scene.displayedAssets().size());
    inputs.hiddenAssetCount = search.hiddenAssetCount();
    inputs.isStartupBrowseActive = scene.isStartupBrowseActive();
    inputs.scopeTotal = scopeTotal();
    inputs.hasActiveWork = machine.hasActiveWork();
    inputs.isDeferredSearchImprovementPending = machine.isDeferredSearchImprovementPending();
    inputs.isSourceLoadingInProgress = machine.isSourceLoadingInProgress();
    inputs.isStartupPhotosFetchActive = scene.photos().isStartupPhotosFetchActive();
    inputs.hasReceivedStartupPhotosBatch = scene.photos().hasReceivedStartupPhotosBatch();
    inputs.isInitialGridPublishPending = scene.isInitialGridPublishPending();
    // Either sign is enough: an asset recorded as processed, or an index that is ready even though
    // the ledger is empty.
    inputs.hasProcessedScreenshots = !machine.workLedger().processedAssetIDs.isEmpty() || machine.isSearchIndexReady();
    // Until the machine knows the readiness, the field keeps its default. After that both the
    // semantic and the visual model must be ready; one alone does not count.
    if (const std::optional<models::SearchModelReadiness>& models = machine.searchModelReadiness())
        inputs.areSearchModelsReady = models->semantic.isReady() && models->visual.isReady();
    return inputs;
}

// Reads m_state for the query and the sync flag, so it has to run after refresh() has derived the
// new state, or the bar would describe the previous one.
StatusBarPresentation ContentView::statusBarPresentation() const {
    const MainWindowSceneModel& scene = *m_dependencies.scene;
    const processing::ScreenshotStateMachine& machine = *m_dependencies.stateMachine;
    const processing::SourceLoadingState& loading = machine.sourceLoadingState();
    const bool processing = contentViewIsProcessing(machine.currentState());
    StatusBarPresentation presentation;
    presentation.filteredAssetsCount = qint64(scene.displayedAssets().size());
    presentation.totalAssetsCount = scopeTotal();
    presentation.hiddenAssetCount = scene.searchViewModel().hiddenAssetCount();
    presentation.hasActiveSearchQuery = !m_state.query.isEmpty();
    presentation.isContentSyncPending = m_state.isContentSyncPending || scene.isInitialGridPublishPending();
    presentation.isProcessing = processing;
    // Source loading counts as awaited for the initial window, or when it is neither an older
    // window nor the full history. Paging further back counts just when there is work to show for
    // it: processing now, assets completed this session, or a resumed run that has found some. An
    // older window loading on an idle machine with 0 completed gives false; with 3 completed it
    // gives true.
    presentation.isAwaitingSourceWork =
        machine.isSourceLoadingInProgress() &&
        (loading.initialWindow || (!loading.olderWindow && !loading.fullHistory) || processing ||
         machine.sessionCompletedCount() > 0 ||
         (machine.isResumingInterruptedProcessing() && !machine.resumeDiscoveredAssetIDs().isEmpty()));
    presentation.networkPendingCount = machine.networkRetryController().pendingCount();
    presentation.statusMessage = machine.statusMessage();
    presentation.statusDetail = machine.detailedStatusMessage();
    // Uses isAwaitingSourceWork from the assignment above, so that one must come first. A deferred
    // search improvement shows progress even while the machine's own indicator is hidden.
    presentation.showsProgressIndicator = machine.isProcessingIndicatorVisible() || presentation.isAwaitingSourceWork ||
                                          machine.isDeferredSearchImprovementPending();
    presentation.lastUpdated = machine.lastUpdated();
    return presentation;
}

// Builds the detail view for one panel item and returns it without a parent. Its callbacks refer
// to this view, the panel and the scene, so all three must outlive it.
QWidget* ContentView::makeDetailView(const DetailPanelOverlay::Item& item, DetailPanelOverlay& panel) {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    // A copy: the fields set below belong to this one view, and the configured template stays
    // unchanged for the next item.
    ScreenshotDetailView::Dependencies detail = *m_dependencies.detail;
    detail.views = m_dependencies.views;
    detail.photosLibraryName = scene.photos().libraryFolder().name();
    // The id is taken by value, so the coroutine's frame holds its own copy and does not depend on
    // the caller's string.
    detail.resolveAssetById = [&scene](QString assetID) -> QCoro::Task<std::optional<library::ScreenshotSource>> {
        co_return scene.photos().library().assetWithID(assetID);
    };
    // The mark of the screenshot written, which may be one the panel stepped to.
    detail.onHiddenStatusChange = [&scene](const QString& assetID, bool hidden) {
        scene.searchViewModel().updateHiddenStatus(assetID, hidden);
        scene.scheduleFilterUpdate(true);
    };
    // The item's id is copied because the item itself is a reference that may be gone when the
    // release is asked for.
    detail.onReleasePreloadedImage = [&panel, itemID = item.id] { panel.releasePreloadedImage(itemID); };
    detail.onClose = [&scene] { scene.sheetManager().resetPresentation(); };
    if (m_dependencies.copyScreenshotText) {
        detail.onCopyText = [this](const library::ScreenshotSource& screenshot) { copyText(screenshot); };
    }
    // The screenshot shown, which may be one the panel stepped to; the panel closes once it is gone.
    detail.onDelete = [this, scene = QPointer<MainWindowSceneModel>(&scene)](const library::ScreenshotSource& screenshot) {
        // The deletion can complete after the scene is gone, so its callback checks a guarded
        // pointer before closing the panel.
        deleteAsset(screenshot, [scene] {
            if (scene) scene->sheetManager().resetPresentation();
        });
    };
    if (const auto share = m_dependencies.shareFiles) {
        detail.share = [share](const QUrl& file, QWidget* anchor) { share({file}, anchor); };
    }
    // Evaluated when called, so the list to step through is the gallery's current one with its
    // search and filters, not the one shown when the panel opened.
    detail.browseAssets = [&scene] { return scene.displayedAssets(); };
    detail.pulse = m_dependencies.pulse;
    detail.drags = m_dependencies.drags;
    detail.clock = m_dependencies.clock;
    auto* view = new ScreenshotDetailView(item.asset, item.image, std::move(detail));
    // The tab is kept in the panel because each item gets a new view: the view starts from the
    // panel's tab and reports later changes back. Setting it before connecting keeps this first
    // value from being echoed to the panel.
    view->setInspectorTab(panel.inspectorTab());
    connect(view, &ScreenshotDetailView::inspectorTabChanged, &panel, &DetailPanelOverlay::setInspectorTab);
    connect(view, &ScreenshotDetailView::displayedAspectRatioChanged, &panel,
            [&panel](double ratio) { panel.setShownAspectRatio(ratio); });
    return view;
}

// Recomputes what the gallery side shows from the current models, whichever signal asked for it.
// Calling it again without a change is harmless: the toolbar signal and the grid push are guarded
// by comparisons, and the other values are just written again.
void ContentView::refresh() {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    const SearchViewModel& search = scene.searchViewModel();
    const processing::ScreenshotStateMachine& machine = *m_dependencies.stateMachine;
    // Comes first, because the toolbar values, the render key and the status bar below all read
    // the derived state.
    m_state = ContentViewState::derive(stateInputs());
    const library::ScreenshotSourceSet displayed = scene.displayedAssets();

    // The selection header replaces the toolbar's search while something is selected.
    const bool hasSelection = !scene.selectionViewModel().selectedItems().isEmpty();
    m_selectionHeader->setVisible(hasSelection);
    m_headerDivider->setVisible(hasSelection);
    // The recent view has no toolbar search, even with nothing selected. The host learns of this
    // through the signal, which is sent just when the answer changes.
    const bool showsToolbarSearch = !hasSelection && scene.viewMode().kind != library::ViewMode::Case::recent;
    if (showsToolbarSearch != m_showsToolbarSearch) {
        m_showsToolbarSearch = showsToolbarSearch;
        Q_EMIT showsToolbarSearchChanged(showsToolbarSearch);
    }

    m_toolbarSection->setSearchEnabled(m_state.isSearchEnabled);
    m_toolbarSection->setPlaceholder(m_state.searchPlaceholder);
    m_toolbarSection->setScope(ContentToolbarSearchSection::scopeFor(scene.viewMode(), scene.photos().libraryFolder().name()));
    m_toolbarSection->setPreferredWidth(ToolbarSearchBar::preferredWidth(m_contentWidth));
    // The section uses this to show an empty result as pending, so it covers both running work and
    // an improvement that has merely been put off.
    m_toolbarSection->setHasSetupWork(machine.hasActiveWork() || machine.isDeferredSearchImprovementPending());

    const AssetGridStore& store = scene.gridStore();
    // Sums up the grid's inputs in counts, versions and flags, so that deciding whether to push
    // needs no comparison of the asset sets. A value pushed below reaches the grid just when some
    // field here differs from last time; a new input needs a field of its own unless an existing
    // one changes along with it.
    MainContentSectionRenderKey key;
    key.assetsCount = qsizetype(displayed.size());
    key.filteredAssetsVersion = scene.displayedAssetsVersion();
    key.hiddenStatusVersion = search.hiddenStatusVersion();
    key.thumbnailRefreshVersion = store.thumbnailRefreshVersion();
    key.searchText = search.searchText();
    key.hiddenAssetCount = search.hiddenAssetCount();
    key.duplicateAssetCount = search.duplicateAssetCount();
    key.showDuplicateResults = search.showDuplicateResults();
    key.isContentSyncPending = m_state.isContentSyncPending;
    key.isThumbnailPrefetchPaused = m_state.isThumbnailPrefetchPaused;
    key.isSearchPending = search.hasActiveSubmittedSearch();
    key.searchResultsMayBeIncomplete = m_state.searchResultsMayBeIncomplete;
    // The separate flag makes the first push happen even if the key equals a default one, as it
    // might with no assets and no search.
    if (!m_hasPushedSection || key != m_renderKey) {
        m_hasPushedSection = true;
        m_renderKey = key;
        m_gridView->setAssets(displayed);
        m_gridView->setSearchText(key.searchText);
        m_gridView->setStatusFlags({.hasActiveRefinementFilter = false,
                                    .isContentSyncPending = key.isContentSyncPending,
                                    .isSearchPending = key.isSearchPending,
                                    .searchResultsMayBeIncomplete = key.searchResultsMayBeIncomplete,
                                    .isThumbnailPrefetchPaused = key.isThumbnailPrefetchPaused});
        m_gridView->setThumbnailRefreshVersion(key.thumbnailRefreshVersion);
        m_gridView->setHiddenResults(search.hiddenAssetCount(), search.hiddenAssetIds(), search.showHiddenResults());
        m_gridView->setDuplicateResults(search.duplicateAssetCount(), search.showDuplicateResults());
    }
    // Outside the key check on purpose: messages, progress and the last update time change without
    // touching any field of the render key.
    m_statusBar->setPresentation(statusBarPresentation());
}

// Without sidebar services nothing is built and the sidebar's place stays empty, which is why
// refreshSidebar() and applySidebar() test their pointers first.
void ContentView::buildSidebar() {
    if (!m_dependencies.sidebar) return;
    const Dependencies::Sidebar& services = *m_dependencies.sidebar;
    MainWindowSceneModel& scene = *m_dependencies.scene;
    m_sidebar = new SidebarView({.clipboardCapture = services.clipboardCapture,
                                 .scene = &scene,
                                 .supportActions = services.supportActions,
                                 .onDebugAction = services.onDebugAction,
                                 .clock = m_dependencies.clock,
                                 .desktopDirectory = {}});
    m_sidebar->setPulse(m_dependencies.pulse);
    auto* place = new QVBoxLayout(m_sidebarPlace);
    place->setContentsMargins(0, 0, 0, 0);
    place->addWidget(m_sidebar);

    // Only what the sidebar shows: the gallery's own changes do not rebuild its configuration.
    m_sidebarRefresh = new CoalescedReaction([this] { applySidebar(); }, this);
    const PhotoLibraryViewModel& photos = scene.photos();
    const SidebarCountsModel& counts = scene.sidebarCounts();
    m_sidebarRefresh->watch(&scene, &MainWindowSceneModel::viewModeChanged)
        .watch(&scene, &MainWindowSceneModel::displayedAssetsChanged)
        .watch(&counts, &SidebarCountsModel::totalAssetsCountChanged)
        .watch(&counts, &SidebarCountsModel::photosLibraryCountChanged)
        .watch(&counts, &SidebarCountsModel::folderAssetCountsChanged)
        .watch(&photos, &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged)
        .watch(&photos, &PhotoLibraryViewModel::isPhotosLibraryFolderUnavailableChanged)
        .watch(&photos, &PhotoLibraryViewModel::photosLoadedSinceChanged)
        .watch(&photos, &PhotoLibraryViewModel::lastLoadedPhotosCountChanged)
        .watch(&photos, &PhotoLibraryViewModel::isLoadingMorePhotosChanged)
        .watch(&photos, &PhotoLibraryViewModel::activePhotosPaginationModeChanged)
        .watch(&photos, &PhotoLibraryViewModel::canLoadMorePhotosChanged)
        .watch(&photos, &PhotoLibraryViewModel::hasLoadedAllPhotosChanged)
        .watch(&photos, &PhotoLibraryViewModel::isInitialPhotosLoadChanged)
        .watch(&photos, &PhotoLibraryViewModel::hasCompletedFirstPhotosLoadChanged);
    // Applies the first configuration directly; the reaction covers the changes after it.
    applySidebar();
}

// Returns true just when a visible detail view accepts the link, so the caller can try elsewhere
// otherwise. With nothing in the panel, or content of another type, the cast gives null and the
// answer is false.
bool ContentView::offerOpenURL(const QUrl& url) {
    if (!m_detailPanel) return false;
    auto* detail = qobject_cast<ScreenshotDetailView*>(m_detailPanel->content());
    return detail && detail->isVisible() && detail->handleOpenURL(url.toString());
}

// For changes that have no signal among those watched, such as the flag for a running photo access
// request. Does nothing when no sidebar was built.
void ContentView::refreshSidebar() {
    if (m_sidebarRefresh) m_sidebarRefresh->trigger();
}

void ContentView::applySidebar() {
    if (!m_sidebar) return;
    const Dependencies::Sidebar& services = *m_dependencies.sidebar;
    m_sidebar->setViewMode(m_dependencies.scene->viewMode());
    m_sidebar->setSources(sidebarSources());
    // The integrations function is optional and is called anew each time; without it the sidebar
    // gets a default configuration.
    m_sidebar->setIntegrations(services.integrations ? services.integrations() : SidebarIntegrationsConfiguration{});
}

// The values are a snapshot, so a change shows up when applySidebar() builds the next one. The
// callbacks act on live objects: those for folders and paging guard the scene and do nothing once
// it is gone, while choosing a mode and toggling the library call back into this view.
SidebarSourcesConfiguration ContentView::sidebarSources() {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    const PhotoLibraryViewModel& photos = scene.photos();
    const SidebarCountsModel& counts = scene.sidebarCounts();
    const QPointer<MainWindowSceneModel> guarded(&scene);
    return {
        .folderViewModel = &scene.folders(),
        .isLoadingInitialLibrary = scene.isInitialGridPublishPending(),
        .totalAssetsCount = counts.totalAssetsCount(),
        .onViewModeChanged = [this](const library::ViewMode& mode) { chooseViewMode(mode); },
        .onFolderAdded =
            [guarded](const QUrl& folder, const library::ScreenshotSourceSet& screenshots) {
                if (guarded) guarded->handleFolderAdded(folder, screenshots);
            },
        .onFolderRemoved =
            [guarded](const QUrl& folder, const library::ScreenshotSourceSet& screenshots) {
                if (guarded) guarded->handleFolderRemoved(folder, screenshots);
            },
        .onFolderAlreadyAdded =
            [guarded](const QUrl& folder) {
                if (!guarded) return;
                // The machine may be missing; the status message is then skipped, but the log
                // entry below is still written.
                if (const QPointer<processing::ScreenshotStateMachine> machine = guarded->session().stateMachine())
                    machine->showTransientStatus(DroppedFilesRouter::folderAlreadyAddedText, 3);
                // The log gets a token in place of the folder's path. Normalizing first gives
                // "/a/./b" and "/a/b" the same input for it.
                AppLogger::info(QStringLiteral("Folder already added (sidebar): ") +
                                    LogPrivacyRedactor::stableToken(folder.adjusted(QUrl::NormalizePathSegments).path(),
                                                                    QStringLiteral("folder")),
                                AppLogger::Category::appLifecycle);
            },
        .isPhotosLibraryEnabled = photos.isPhotosLibraryEnabled(),
        .photosLibraryName = photos.libraryFolder().name(),
        .photosLibraryPlace = photos.libraryFolder().place(),
        .isPhotosLibraryFolderUnavailable = photos.isPhotosLibraryFolderUnavailable(),
        .photosLibraryCount = counts.photosLibraryCount(),
        .photosLoadedSince = photos.photosLoadedSince(),
        .isLoadingMorePhotos = photos.isLoadingMorePhotos(),
        .activePhotosPaginationMode = photos.activePhotosPaginationMode(),
        .canLoadMorePhotos = photos.canLoadMorePhotos(),
        .hasLoadedAllPhotos = photos.hasLoadedAllPhotos(),
        .isInitialPhotosLoad = photos.isInitialPhotosLoad(),
        .hasCompletedFirstPhotosLoad = photos.hasCompletedFirstPhotosLoad(),
        .lastLoadedPhotosCount = photos.lastLoadedPhotosCount(),
        .onPhotosLibraryLoadMore = [guarded] { startPhotosPaging(guarded, &sources::ScreenshotLibrary::loadMorePhotosLibraryScreenshots); },
        .onPhotosLibraryLoadAll = [guarded] { startPhotosPaging(guarded, &sources::ScreenshotLibrary::loadAllPhotosLibraryScreenshots); },
        .isRequestingPhotosAccess = m_isRequestingPhotosAccess,
        .onPhotosLibraryToggle = [this] { togglePhotosLibrary(); },
        .folderAssetCounts = counts.folderAssetCounts(),
    };
}

// Compares the scene's mode before and after the call, not the requested one, so the selection is
// cleared just when the mode really changed. Picking the current mode again keeps the selection
// but still moves the keyboard focus to the gallery.
void ContentView::chooseViewMode(const library::ViewMode& mode) {
    MainWindowSceneModel& scene = *m_dependencies.scene;
    const library::ViewMode before = scene.viewMode();
    scene.selectViewMode(mode);
    if (scene.viewMode() != before) scene.selectionViewModel().clearSelection();
    m_gridView->setKeyboardFocusRequest(++m_galleryFocusRequest);
}

// Turning the library off takes effect at once, while turning it on waits for an answer about
// access. Further toggles are ignored during that wait, so two requests cannot overlap.
void ContentView::togglePhotosLibrary() {
    if (m_isRequestingPhotosAccess) return;
    MainWindowSceneModel& scene = *m_dependencies.scene;
    if (scene.photos().isPhotosLibraryEnabled()) {
        scene.disablePhotosLibrary();
        return;
    }
    const auto request = m_dependencies.sidebar->requestPhotosAccess;
    if (!request) return;
    // A cleanup still pending would otherwise remain scheduled while the answer is awaited, though
    // the library is about to be turned on again.
    scene.cancelPendingPhotosCleanup();
    // Set before the sidebar is refreshed, since the flag is part of the configuration that the
    // refresh hands over.
    m_isRequestingPhotosAccess = true;
    refreshSidebar();
    TaskHandle::start([self = QPointer<ContentView>(this), request](CancellationToken) -> QCoro::Task<> {
        auto asking = request();
        const platform::PhotoAuthorizationStatus status = co_await std::move(asking);
        // The view may have been destroyed while the question was open; the answer is then dropped
        // without touching the scene.
        if (!self) co_return;
        // Cleared whatever the status says, so after a refusal the user can try the toggle again.
        // What the status means for the library is left to the scene.
        self->m_isRequestingPhotosAccess = false;
        self->refreshSidebar();
        self->m_dependencies.scene->applyPhotosAuthorization(status);
    });
}

} // namespace glimmerdeck::ui
