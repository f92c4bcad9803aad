/*
 * Connects the window to its folder, search and Photos models, and holds the handlers that run
 * when they change. Each start method first computes its values once, because signals report only
 * later changes, and then creates its reactions. The handlers take no values from the signals;
 * they read the models when they run, so several changes in one pass end in one update with the
 * latest state.
 */
#include "ui/MainWindowSceneModel.h"

#include "library/AppNotifications.h"
#include "logging/AppLogger.h"
#include "ui/AssetGridStore.h"
#include "ui/CoalescedReaction.h"
#include "ui/FolderViewModel.h"
#include "ui/PhotoLibraryViewModel.h"
#include "ui/SearchViewModel.h"
#include "ui/SidebarCountsModel.h"

namespace glimmerdeck::ui {

namespace {

void logDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::appLifecycle); }

} // namespace

// Each reaction runs once per main-loop pass however many of its signals fired, with the values
// current when it runs.
void MainWindowSceneModel::startLibraryObservation() {
    rebuildGridLookupTables();
    updateScopedBaseAssetCount();

    // Picking a folder can change both the view mode and the selected folder. Both signals feed
    // one reaction, so the pair leads to one filter update.
    auto* selection = new CoalescedReaction([this] { viewSelectionDidChange(); }, this);
    selection->watch(this, &MainWindowSceneModel::viewModeChanged)
        .watch(&folders(), &FolderViewModel::selectedFolderChanged);
    auto* savedFolders = new CoalescedReaction([this] { refreshSidebarCounts(); }, this);
    savedFolders->watch(&folders(), &FolderViewModel::savedFoldersChanged);
    // These change what the filter lets through, not what is selected, so the startup preview and
    // startup order are left alone.
    auto* searchChoices = new CoalescedReaction([this] { scheduleFilterUpdate(true); }, this);
    searchChoices->watch(m_searchViewModel.get(), &SearchViewModel::hiddenStatusVersionChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::showHiddenResultsChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::showDuplicateResultsChanged)
        .watch(m_searchViewModel.get(), &SearchViewModel::duplicateSignatureVersionChanged);
    m_observations << selection << savedFolders << searchChoices;
}

void MainWindowSceneModel::startSidebarObservation() {
    refreshSidebarCounts();

    // These signals affect only the counts. A changed asset list has its own reaction below
    // because search, the grid tables and the filter must follow it too.
    auto* photosState = new CoalescedReaction([this] { refreshSidebarCounts(); }, this);
    photosState->watch(&photos(), &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged)
        .watch(&photos(), &PhotoLibraryViewModel::canLoadMorePhotosChanged)
        .watch(&photos(), &PhotoLibraryViewModel::photosLibraryCountChanged)
        .watch(&photos(), &PhotoLibraryViewModel::isLoadingMorePhotosChanged)
        .watch(&photos(), &PhotoLibraryViewModel::activePhotosPaginationModeChanged)
        .watch(&photos(), &PhotoLibraryViewModel::photosLoadedDaysChanged);
    auto* assets = new CoalescedReaction([this] { libraryAssetsDidChange(); }, this);
    assets->watch(&photos(), &PhotoLibraryViewModel::assetsChanged);
    // Watches no signal; the notification observer below triggers it. Going through a reaction
    // merges a burst of deletion notifications into one refresh.
    auto* deleted = new CoalescedReaction(
        [this] {
            logDebug(QStringLiteral("Photos deleted - refreshing sidebar counts"));
            invalidateStartupPreview();
            refreshSidebarCounts();
        },
        this);
    m_observations << photosState << assets << deleted;
    m_photosDeletedObserver = m_dependencies.notifications->addObserver(
        library::AppNotification::photosLibraryScreenshotsDeleted, nullptr, deleted,
        [deleted](const Notification&) { deleted->trigger(); });
}

// The preview and the startup order belong to the former selection, so both are dropped before the
// filter update for the new one is scheduled.
void MainWindowSceneModel::viewSelectionDidChange() {
    invalidateStartupPreview();
    m_gridStore->setStartupOrder({});
    scheduleFilterUpdate(true);
}

// Passes the list, the Photos count and the saved folders together each time, so a caller need not
// know which of them changed.
void MainWindowSceneModel::refreshSidebarCounts() {
    m_sidebarCounts->updateCounts(photos().assets(), photos().photosLibraryCount(), folders().savedFolders());
}

// The library hands new screenshots to processing itself, window or not, and logs it; the window
// follows.
void MainWindowSceneModel::libraryAssetsDidChange() {
    const library::ScreenshotSourceSet& assets = photos().assets();
    refreshSidebarCounts();
    // Search and the grid tables take the new list before the filter update is scheduled, so that
    // the update does not work from entries of the old list.
    m_searchViewModel->updateLibraryAssets(assets);
    rebuildGridLookupTables();
    updateScopedBaseAssetCount();
    scheduleFilterUpdate(true);
}

void MainWindowSceneModel::rebuildGridLookupTables() { m_gridStore->rebuildLookupTables(photos().assets()); }

} // namespace glimmerdeck::ui
