#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "core/NotificationCenter.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "search/WindowSearchScope.h"
#include "ui/models/MainWindowCommand.h"
#include "ui/models/StartupBrowseState.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class Settings;
}
namespace glimmerdeck::library {
class LibraryMaintenanceService;
class PhotosLibraryService;
class ScreenshotProcessingStatsService;
class ScreenshotThumbnailImageCache;
}
namespace glimmerdeck::naming {
class ScreenshotNamingScope;
class ScreenshotRenamer;
}
namespace glimmerdeck::search {
class HiddenAssetsPersisting;
class SearchEngine;
}
namespace glimmerdeck::sources {
class LibrarySession;
class ScreenshotLibrary;
}

namespace glimmerdeck::ui {

class AppCommandRouter;
class AssetGridStore;
class DetailSheetManager;
class FolderViewModel;
class PhotoLibraryViewModel;
class SearchViewModel;
class SelectionViewModel;
class SidebarCountsModel;
class CoalescedReaction;
class StartupBrowseAccessObserver;

// The state of one main window scene over the process-wide library session: its view mode, the
// models behind its grid, search, selection, detail sheet and sidebar, the warm-start bookkeeping,
// the grid's filter passes and the intake of main-window commands. The hand-over of new screenshots
// to processing is the library's, with or without a window. Main thread only; every property
// announces a change only when its value changed.
//
// Tasks the model starts (filter passes, the grid-hold watchdog, the launch continuation) hold it
// weakly and compare their generation or the scene lifetime before they apply anything.
class MainWindowSceneModel final : public QObject {
    Q_OBJECT

public:
    enum class InitializedTab { recent, allScreenshots };

    struct Dependencies {
        std::shared_ptr<Settings> settings; // required: "SelectedViewMode"
        // Required and outliving the model: the library as the windows observe it.
        PhotoLibraryViewModel* photos = nullptr;
        FolderViewModel* folders = nullptr;
        search::SearchEngine* searchEngine = nullptr;
        AppCommandRouter* commandRouter = nullptr;
        // The window's copy of the hidden marks is loaded from here.
        std::shared_ptr<search::HiddenAssetsPersisting> hiddenAssets;
        std::shared_ptr<Clock> clock = Clock::system();
        NotificationCenter* notifications = &NotificationCenter::defaultCenter();
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
        // Tells the user that a screenshot asked for by id could not be found; none: not told.
        std::function<void(const QString& body)> postScreenshotOpeningFailed;
        // Where an opened screenshot's first picture comes from; none: the sheet loads its own.
        std::shared_ptr<library::ScreenshotThumbnailImageCache> thumbnails;
        // The tombstone-guarded purges of forgotten screenshots and the clean-up after a folder
        // removal; none: what is stored about them stays.
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
        // The counters that deleting processed files lowers; none: not kept.
        std::shared_ptr<library::ScreenshotProcessingStatsService> processingStats;
        // Fetches and deletes Photos items and empties their thumbnails; none: no Photos item is
        // ever found to delete.
        std::shared_ptr<library::PhotosLibraryService> photosLibrary;
        // The app's one renamer, outliving the model; none: the window offers no renaming.
        naming::ScreenshotRenamer* renamer = nullptr;
    };
    static constexpr std::chrono::seconds initialGridHoldTimeout{4};

    // The view mode starts as saved under "SelectedViewMode".
    MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent = nullptr);
    ~MainWindowSceneModel() override;

    sources::LibrarySession& session() const { return m_session; }
    PhotoLibraryViewModel& photos() const { return *m_dependencies.photos; }
    FolderViewModel& folders() const { return *m_dependencies.folders; }
    search::SearchEngine& searchEngine() const { return *m_dependencies.searchEngine; }
    const Clock& clock() const { return *m_dependencies.clock; }
    naming::ScreenshotRenamer* renamer() const { return m_dependencies.renamer; }
    // The app's window commands; none in a scene made without one.
    AppCommandRouter* commandRouter() const { return m_dependencies.commandRouter; }

    // The per-scene models, owned for the model's whole life.
    SearchViewModel& searchViewModel() const { return *m_searchViewModel; }
    SelectionViewModel& selectionViewModel() const { return *m_selectionViewModel; }
    DetailSheetManager& sheetManager() const { return *m_sheetManager; }
    AssetGridStore& gridStore() const { return *m_gridStore; }
    SidebarCountsModel& sidebarCounts() const { return *m_sidebarCounts; }

    const library::ViewMode& viewMode() const { return m_viewMode; }
    // Stores the mode (announced when it differs), recomputes the scope count in either case and,
    // unless it is a folder, saves it as the window's choice.
    void setViewMode(library::ViewMode mode);

    // The library list as the library's last asset change handling saw it.
    const library::ScreenshotSourceSet& previousAssets() const;
    const library::ScreenshotSourceSet& allScreenshotsCache() const { return m_allScreenshotsCache; }
    qint64 lastKnownFolderCount() const { return m_lastKnownFolderCount; }
    qint64 scopedBaseAssetCount() const { return m_scopedBaseAssetCount; }
    bool isRecentTabInitialized() const { return m_initializedTabs.contains(InitializedTab::recent); }
    bool isAllScreenshotsTabInitialized() const { return m_initializedTabs.contains(InitializedTab::allScreenshots); }
    bool hasBoundScene() const { return m_hasBoundScene; }
    quint64 lastHandledMainWindowCommandVersion() const { return m_lastHandledMainWindowCommandVersion; }

    // What the grid shows: the startup browse's assets while it is active; else the hand-off set
    // until the grid store's first publication completes; else the grid store's filtered assets.
    library::ScreenshotSourceSet displayedAssets() const;
    // Moves whenever displayedAssets may have changed.
    qint64 displayedAssetsVersion() const;

    // Binding (MainWindowSceneModel.cpp).
    // Once per model: installs the hidden-status callback and starts the scene's observation.
    void bindScene();
    // The window's content went away: the startup browse ends, the grid hold is released, every
    // pending task of the model is cancelled and the search is suspended. The model stays usable.
    void unbindScene();
    // The router's latest command once per version that moved past the one last handled.
    std::optional<MainWindowCommand> takePendingMainWindowCommand();
    // A folder removal's database clean-up, cancelled when the scene is unbound; the task forgets
    // itself when it ends.
    void trackFolderRemovalCleanup(const QUuid& id, std::shared_ptr<TaskHandle> task);
    void finishFolderRemovalCleanup(const QUuid& id);
    const QHash<QUuid, std::shared_ptr<TaskHandle>>& folderRemovalCleanupTasks() const {
        return m_folderRemovalCleanupTasks;
    }

    // Startup browse (MainWindowSceneModelStartupBrowse.cpp).
    const QUuid& startupBrowseSceneLifetime() const { return m_startupBrowseSceneLifetime; }
    const QUuid& startupBrowseReset() const { return m_startupBrowseReset; }
    const QUuid& startupBrowseGeneration() const { return m_startupBrowseGeneration; }
    qint64 startupBrowseVersion() const { return m_startupBrowseVersion; }
    // What the window looked like when the launch began and when its preview came.
    const library::ViewMode& startupBrowseMode() const { return m_startupBrowseMode; }
    const std::optional<QUrl>& startupBrowseFolder() const { return m_startupBrowseFolder; }
    const QList<QUrl>& startupBrowseFolders() const { return m_startupBrowseFolders; }
    quint64 startupBrowseFolderContentVersion() const { return m_startupBrowseFolderContentVersion; }
    // The photo library observer of a running startup browse.
    bool isObservingStartupBrowseAccess() const { return m_startupBrowseAccessObserver != nullptr; }
    const StartupBrowseState& startupBrowseState() const { return m_startupBrowseState; }
    bool isStartupBrowseInProgress() const { return m_startupBrowseState.isInProgress(); }
    void setStartupBrowseInProgress(bool inProgress);
    const std::optional<sources::StartupBrowsePreview>& startupBrowsePreview() const {
        return m_startupBrowseState.preview();
    }
    void setStartupBrowsePreview(std::optional<sources::StartupBrowsePreview> preview);
    const std::optional<library::ScreenshotSourceSet>& startupBrowseHandoffAssets() const {
        return m_startupBrowseState.handoffAssets();
    }
    void setStartupBrowseHandoffAssets(std::optional<library::ScreenshotSourceSet> assets);
    // No library reset since the startup browse began, and it is in progress.
    bool isStartupBrowseActive() const;
    // The preview's assets the grid may show while the browse is active and the window still looks
    // as it did when the browse began.
    library::ScreenshotSourceSet startupBrowseAssets() const;
    bool isStartupAssetVisible(const library::ScreenshotSource& asset) const;
    // Ends the startup browse: its visible assets become the hand-off set and the grid's first order.
    void handOffStartupBrowse();
    // Drops the current preview.
    void invalidateStartupPreview();
    // The first grid publication is still to come: always while the browse is active, else while a
    // hand-off set waits for the grid store's first completed publication. Moves with
    // displayedAssetsChanged.
    bool isInitialGridPublishPending() const;
    // The launch's preview callback: shows the preview when it belongs to the current generation and
    // the browse is active.
    void applyStartupBrowsePreview(sources::StartupBrowsePreview preview, const QUuid& generation);
    // The user opened a screenshot of the preview: it is presented when it is still shown and checks out
    // against the cache and the disk, else it leaves the preview.
    QCoro::Task<> openStartupBrowseAsset(library::ScreenshotSource asset, CancellationToken token = {});
    // Takes one screenshot out of the preview (which becomes partial).
    void dropStartupPreviewAsset(const QString& assetID);

    // Grid filtering (MainWindowSceneModelFiltering.cpp).
    // The library list, the view mode and the selected folder as of now: what the search ranks.
    search::WindowSearchScope searchScope() const;
    // The library list narrowed to the view mode and the selected folder, in library order.
    library::ScreenshotSourceSet currentBaseAssets() const { return searchScope().assets(); }
    qint64 computeScopedBaseAssetCount() const;
    // The count beside the grid for the current view mode.
    qint64 currentScopeAssetCount() const;
    // Schedules a pass and cancels the one before it; `yieldFirst` lets triggers of the same turn
    // cancel it before it starts.
    void scheduleFilterUpdate(bool yieldFirst);
    // With no search filter active, publishes the base assets at once and returns true.
    bool publishUnfilteredIfPossible();
    void beginInitialGridHold();
    void releaseInitialGridHold();
    qint64 pendingFilterUpdateGeneration() const { return m_pendingFilterUpdateGeneration; }
    const std::shared_ptr<TaskHandle>& pendingFilterUpdateTask() const { return m_pendingFilterUpdateTask; }
    // The counts and look-up tables of the latest library list are being computed.
    bool isFollowingLibraryList() const { return m_libraryFollowTask != nullptr; }
    // Passes that ran their ranking off the main thread, for the window's diagnostics and tests.
    quint64 rankedFilterPassCount() const { return m_rankedFilterPassCount; }

    // Observation (MainWindowSceneModelObservation.cpp).
    void refreshSidebarCounts();
    void libraryAssetsDidChange();

    // View mode and tabs (MainWindowSceneModelTabs.cpp).
    // The sidebar's choice: choosing the shown Photos library or folder again returns to All
    // Screenshots; choosing the shown All Screenshots or Recent changes nothing.
    void selectViewMode(const library::ViewMode& requested);
    bool folderIsSelected(const QUrl& folder) const;
    void initializeTab(const library::ViewMode& mode);
    void applyStartupViewFallback();

    // Launch (MainWindowSceneModelLaunch.cpp).
    // The library's running startup reconciliation, if any.
    const std::shared_ptr<TaskHandle>& startupFolderReconciliationTask() const;
    // Loads the library through the session, then has the library hand the loaded list to processing,
    // lets the state machine reconcile its checkpoint and starts the library's startup reconciliation.
    // Abandoned after the load when `token` is cancelled, a library reset happened or the scene was
    // unbound meanwhile.
    QCoro::Task<> launchScene(bool useStartupBrowse, CancellationToken token = {});
    // Begins the startup browse's folder walk for the view the launch will show, ahead of the launch.
    void prepareStartupBrowse();
    // A screenshot asked for by id (a link, an assistant): opened unless the sheet shows one already;
    // an id the library does not list yet is looked for again after a rescan, a second later.
    void handleOpenScreenshotRequest(const QString& assetID);
    // Presents the screenshot, with its cached thumbnail as the first picture.
    void openRequestedScreenshot(const library::ScreenshotSource& asset);

    // Deletion (MainWindowSceneModelDeletion.cpp).
    // A forgotten screenshot leaves the library list, the search results and processing at once; its
    // index entries go in a tombstone-guarded purge off the main thread, after which the state
    // machine forgets it.
    //
    // The selection's screenshots as the library lists them, each part in the order found.
    struct DeletionSelection {
        QList<library::ScreenshotSource> files;
        QList<library::ScreenshotSource> photos;
    };
    // A file still on disk after it was to be deleted, and why.
    struct FolderDeletionFailure {
        library::ScreenshotSource screenshot;
        QString errorDescription;
    };
    // deleted: gone and forgotten; notDeleted: nothing to show (no item left, the user cancelled, or
    // a failure without a description); failed: a failure to show, with its description.
    struct PhotosDeletionOutcome {
        enum class Kind { deleted, notDeleted, failed };
        Kind kind = Kind::notDeleted;
        QString errorDescription;
        friend bool operator==(const PhotosDeletionOutcome&, const PhotosDeletionOutcome&) = default;
    };
    // The photo library's answer when the user cancelled its confirmation.
    static inline const QString photosErrorDomain = QStringLiteral("PHPhotosErrorDomain");
    static constexpr qint64 photosUserCancelledErrorCode = 3072;

    // None when no selected id is listed.
    std::optional<DeletionSelection> selectedAssetsForDeletion() const;
    // Removes the file: none once it is gone (a file already gone only logs a warning), else the
    // error's description. Any thread.
    static std::optional<QString> deleteFolderScreenshotFile(const QUrl& file);
    // Removes the files off the main thread, then forgets those that are gone and lowers the Folder
    // Screenshots count by those of them that were processed. A file that could not be removed stays
    // listed and comes back with why.
    QCoro::Task<QList<FolderDeletionFailure>> deleteFolderAssets(QList<library::ScreenshotSource> screenshots);
    // Forgets one file the window has deleted; `wasProcessed` (read before the deletion) lowers the
    // count by one. `completion` runs last.
    void removeDeletedFolderAsset(const library::ScreenshotSource& screenshot, bool wasProcessed,
                                  const std::function<void()>& completion = {});
    // Deletes the Photos items among the screenshots that the photo library still has, in one change;
    // forgets them when it succeeded.
    QCoro::Task<PhotosDeletionOutcome> performPhotosLibraryDeletion(QList<library::ScreenshotSource> screenshots);
    // Forgets deleted Photos items and posts "PhotosLibraryScreenshotsDeleted" with their ids.
    void finishPhotosLibraryDeletion(const QSet<QString>& assetIds);

    // Sources (MainWindowSceneModelSources.cpp).
    // A folder the folder view model added: status line, watcher, All Screenshots (saved) and its
    // screenshots merged into the library list (the merge made off the main thread), whose hand-off
    // sends them to processing.
    void handleFolderAdded(const QUrl& folder, const library::ScreenshotSourceSet& assets);
    // The photo library source goes off: the window leaves its view (not saved), processing drops its
    // items, the setting change is announced and its thumbnails are emptied.
    void disablePhotosLibrary();
    // Before the source goes on again: a clean-up of its cached data still in its grace period ends.
    void cancelPendingPhotosCleanup();
    // After the access request of the source's switch: on when granted, else a transient status.
    void applyPhotosAuthorization(platform::PhotoAuthorizationStatus status);
    // A folder the folder view model removed, with the screenshots only it held: they leave the
    // window, the search results and processing in one change each, the lists made off the main
    // thread; finishFolderRemoval follows.
    void handleFolderRemoved(const QUrl& folder, const library::ScreenshotSourceSet& assets);
    // A folder's screenshots handed to handleFolderAdded or handleFolderRemoved are not all in or
    // out of the library list yet (a removal: it has not reached finishFolderRemoval).
    bool isApplyingFolderChange() const { return m_folderChangesUnderway > 0; }
    // Resets processing when no source is left, then cleans the screenshots' stored data in a task
    // kept in folderRemovalCleanupTasks until it ends.
    void finishFolderRemoval(const library::ScreenshotSourceSet& assets, const QList<QUrl>& remainingFolders);

    // Renaming (MainWindowSceneModelRenaming.cpp).
    // One naming run over the scope, reported in the status line: "Naming screenshots…", then how
    // many were renamed. Nothing while a run applies (or without a renamer); returns at once.
    void startScreenshotRenaming(const naming::ScreenshotNamingScope& scope);
    // "Renamed 1 screenshot", else "Renamed <count> screenshots" in plain digits.
    static QString renamedStatusText(int count);

private:
    // Takes the ids out of the library list in one change; how many screenshots left it.
    std::size_t removeFromLibraryList(const QSet<QString>& assetIds);
    // handleFolderRemoved's work, in its order.
    QCoro::Task<> removeFolderScreenshots(QUrl folder, library::ScreenshotSourceSet assets);
    // Drops the ids from allScreenshotsCache in one notifying change, the list made off the main thread.
    QCoro::Task<> removeFromAllScreenshotsCache(QSet<QString> assetIds);
    // The purge of the ids' index entries; not kept, nothing cancels it.
    void startIndexPurge(QSet<QString> assetIds);
    // All Screenshots, not saved as the window's choice.
    void showAllScreenshotsUnsaved();

Q_SIGNALS:
    void viewModeChanged();
    void allScreenshotsCacheChanged();
    void previousAssetsChanged();
    void lastKnownFolderCountChanged();
    void scopedBaseAssetCountChanged();
    void isRecentTabInitializedChanged();
    void isAllScreenshotsTabInitializedChanged();
    void startupBrowseSceneLifetimeChanged();
    void startupBrowseStateChanged();
    void startupBrowseGenerationChanged();
    void startupBrowseResetChanged();
    void startupBrowseVersionChanged();
    void startupBrowseModeChanged();
    void startupBrowseFolderChanged();
    void startupBrowseFoldersChanged();
    void startupBrowseFolderContentVersionChanged();
    void pendingFilterUpdateTaskChanged();
    void pendingFilterUpdateGenerationChanged();
    void hasBoundSceneChanged();
    void lastHandledMainWindowCommandVersionChanged();
    // displayedAssetsVersion moved.
    void displayedAssetsChanged();

private:
    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;
    void setScopedBaseAssetCount(qint64 count);
    void updateScopedBaseAssetCount() { setScopedBaseAssetCount(computeScopedBaseAssetCount()); }
    void setPendingFilterUpdateTask(std::shared_ptr<TaskHandle> task);
    void raisePendingFilterUpdateGeneration();
    void raiseStartupBrowseVersion();
    // The start of a launch's startup browse (MainWindowSceneModelLaunch.cpp).
    void beginStartupBrowse(bool useStartupBrowse);
    static QCoro::Task<> findRequestedScreenshot(QPointer<MainWindowSceneModel> self, QString assetID);
    void renewStartupBrowseGeneration();
    void markInitializedTab(InitializedTab tab);
    void startWatchingSavedFolders();
    void rebuildGridLookupTables();
    void publishToGrid(const library::ScreenshotSourceSet& assets);
    static QCoro::Task<> runFilterPass(QPointer<MainWindowSceneModel> self, bool yieldFirst, qint64 generation,
                                       CancellationToken token);

    // Observation (MainWindowSceneModelObservation.cpp).
    void startLibraryObservation();
    void startSidebarObservation();
    void viewSelectionDidChange();
    void followLibraryList(bool thenFilter);

    sources::LibrarySession& m_session;
    Dependencies m_dependencies;
    sources::ScreenshotLibrary& m_library; // the session's
    std::unique_ptr<AssetGridStore> m_gridStore;
    std::unique_ptr<SidebarCountsModel> m_sidebarCounts;
    std::unique_ptr<SearchViewModel> m_searchViewModel;
    std::unique_ptr<SelectionViewModel> m_selectionViewModel;
    std::unique_ptr<DetailSheetManager> m_sheetManager;
    library::ViewMode m_viewMode;
    QSet<InitializedTab> m_initializedTabs;
    library::ScreenshotSourceSet m_allScreenshotsCache;
    qint64 m_lastKnownFolderCount = 0;
    qint64 m_scopedBaseAssetCount = 0;

    QUuid m_startupBrowseSceneLifetime = QUuid::createUuid();
    StartupBrowseState m_startupBrowseState;
    QUuid m_startupBrowseGeneration = QUuid::createUuid();
    QUuid m_startupBrowseReset = QUuid::createUuid();
    library::ViewMode m_startupBrowseMode = library::ViewMode::allScreenshots();
    std::optional<QUrl> m_startupBrowseFolder;
    QList<QUrl> m_startupBrowseFolders;
    qint64 m_startupBrowseVersion = 0;
    quint64 m_startupBrowseFolderContentVersion = 0;

    std::unique_ptr<StartupBrowseAccessObserver> m_startupBrowseAccessObserver;

    NotificationObservation m_photosDeletedObserver;
    std::shared_ptr<TaskHandle> m_pendingFilterUpdateTask;
    qint64 m_pendingFilterUpdateGeneration = 0;
    std::shared_ptr<TaskHandle> m_initialGridPublishWatchdog;
    // The counts and look-up tables being computed for the library list.
    std::shared_ptr<TaskHandle> m_libraryFollowTask;
    bool m_libraryFollowOwesFilterPass = false;
    QHash<QUuid, std::shared_ptr<TaskHandle>> m_folderRemovalCleanupTasks;
    int m_folderChangesUnderway = 0;
    quint64 m_rankedFilterPassCount = 0;
    bool m_hasBoundScene = false;
    quint64 m_lastHandledMainWindowCommandVersion = 0;
    // The observations of the bound scene; children of the model, so they end with it.
    QList<CoalescedReaction*> m_observations;
};

} // namespace glimmerdeck::ui
