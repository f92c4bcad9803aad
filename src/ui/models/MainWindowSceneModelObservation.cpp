#include "ui/models/MainWindowSceneModel.h"

#include "core/AsyncKit.h"
#include "core/ReleaseOnPool.h"
#include "library/AppNotifications.h"
#include "library/ScreenshotScopeFilter.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SceneLog.h"
#include "ui/models/SidebarCountsModel.h"
#include "ui/search/SearchViewModel.h"
#include "ui/widgets/CoalescedReaction.h"

#include <QScopeGuard>

namespace glimmerdeck::ui {

// Each reaction runs once per main-loop pass however many of its signals fired, with the values
// current when it runs.
void MainWindowSceneModel::startLibraryObservation() {
    followLibraryList(false);

    auto* selection = new CoalescedReaction([this] { viewSelectionDidChange(); }, this);
    selection->watch(this, &MainWindowSceneModel::viewModeChanged)
        .watch(&folders(), &FolderViewModel::selectedFolderChanged);
    auto* savedFolders = new CoalescedReaction([this] { refreshSidebarCounts(); }, this);
    savedFolders->watch(&folders(), &FolderViewModel::savedFoldersChanged);
    auto* searchChoices = new CoalescedReaction([this] { scheduleFilterUpdate(true); }, this);
    searchChoices->watch(m_searchViewModel.get(), &SearchViewModel::hiddenStatusVersionChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::showHiddenResultsChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::showDuplicateResultsChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::duplicateSignatureVersionChanged);
    m_observations << selection << savedFolders << searchChoices;
}

void MainWindowSceneModel::startSidebarObservation() {
    refreshSidebarCounts();

    auto* photosState = new CoalescedReaction([this] { refreshSidebarCounts(); }, this);
    photosState->watch(&photos(), &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged)
        .watch(&photos(), &PhotoLibraryViewModel::canLoadMorePhotosChanged)
        .watch(&photos(), &PhotoLibraryViewModel::photosLibraryCountChanged)
        .watch(&photos(), &PhotoLibraryViewModel::isLoadingMorePhotosChanged)
        .watch(&photos(), &PhotoLibraryViewModel::activePhotosPaginationModeChanged)
        .watch(&photos(), &PhotoLibraryViewModel::photosLoadedDaysChanged);
    auto* assets = new CoalescedReaction([this] { libraryAssetsDidChange(); }, this);
    assets->watch(&photos(), &PhotoLibraryViewModel::assetsChanged);
    auto* deleted = new CoalescedReaction(
        [this] {
            sceneLog::debug(QStringLiteral("Photos deleted - refreshing sidebar counts"));
            invalidateStartupPreview();
            refreshSidebarCounts();
        },
        this);
    m_observations << photosState << assets << deleted;
    m_photosDeletedObserver = m_dependencies.notifications->addObserver(
        library::AppNotification::photosLibraryScreenshotsDeleted, nullptr, deleted,
        [deleted](const Notification&) { deleted->trigger(); });
}

void MainWindowSceneModel::viewSelectionDidChange() {
    invalidateStartupPreview();
    m_gridStore->setStartupOrder({});
    scheduleFilterUpdate(true);
}

// Counting grows with the library (tens of milliseconds at 50,000 screenshots): it goes to the pool
// with the rest of what follows the list.
void MainWindowSceneModel::refreshSidebarCounts() { followLibraryList(false); }

// The library hands new screenshots to processing itself, window or not, and logs it; the window
// follows.
void MainWindowSceneModel::libraryAssetsDidChange() {
    m_searchViewModel->updateLibraryAssets(photos().assets());
    followLibraryList(true);
}

// The counts and look-up tables grow with the library: they are computed on the pool over a shared
// copy of the list and applied together, the newest list winning; the filter pass that needs the
// tables is scheduled once they are in.
void MainWindowSceneModel::followLibraryList(bool thenFilter) {
    struct Derived {
        SidebarCountsModel::Counts counts;
        AssetGridStore::LookupTables tables;
        qint64 scopedCount = 0;
    };
    // A follow replaced before it ended leaves its filter pass to this one.
    thenFilter = thenFilter || (m_libraryFollowTask && m_libraryFollowOwesFilterPass);
    if (m_libraryFollowTask) m_libraryFollowTask->cancel();
    m_libraryFollowOwesFilterPass = thenFilter;
    const QPointer<MainWindowSceneModel> self(this);
    m_libraryFollowTask = TaskHandle::start([self, thenFilter](CancellationToken token) -> QCoro::Task<> {
        if (!self || token.isCancelled()) co_return;
        const library::ViewMode mode = self->m_viewMode;
        auto computing = runOn(Executor::pool(), [assets = self->photos().assets(),
                                                  photosCount = self->photos().photosLibraryCount(),
                                                  savedFolders = self->folders().savedFolders(), mode,
                                                  now = self->clock().wallNow(),
                                                  current = self->m_gridStore->lookupTables(),
                                                  counted = self->m_sidebarCounts->counts()] {
            Derived derived;
            // A few screenshots put in: the tables and counts take them in rather than the whole list.
            const auto added = AssetGridStore::addedScreenshots(current, assets);
            derived.counts = SidebarCountsModel::followingCounts(counted, current.madeFrom, assets, added, photosCount,
                                                                 savedFolders);
            derived.tables = AssetGridStore::followingLookupTables(current, assets, added);
            derived.scopedCount = mode.kind == library::ViewMode::Case::photosLibrary
                                      ? photosCount
                                      : library::countSourcesInScope(assets, mode, now);
            return derived;
        });
        Derived derived = co_await std::move(computing);
        // Tables made for a follow that was replaced meanwhile are as large as the library: the pool frees them.
        const auto freeOnPool = qScopeGuard([&derived] { releaseOnPool(std::move(derived)); });
        if (!self || token.isCancelled()) co_return;
        self->m_sidebarCounts->applyCounts(std::move(derived.counts));
        self->m_gridStore->applyLookupTables(std::move(derived.tables));
        // A pass that resolved its ranking through the old tables may have left assets out.
        self->m_searchViewModel->search().forgetShown();
        // A view mode chosen meanwhile counted its own scope.
        if (self->m_viewMode == mode) self->setScopedBaseAssetCount(derived.scopedCount);
        self->m_libraryFollowTask.reset();
        if (thenFilter) self->scheduleFilterUpdate(true);
    });
}

void MainWindowSceneModel::rebuildGridLookupTables() { m_gridStore->rebuildLookupTables(photos().assets()); }

} // namespace glimmerdeck::ui
