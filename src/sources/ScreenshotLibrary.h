#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "core/Settings.h"
#include "library/PhotosAsset.h"
#include "library/ScreenshotSourceSet.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "processing/CacheReuseProvider.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/BookmarkHelper.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderWatchDriver.h"
#include "sources/LibraryHooks.h"
#include "sources/MissingFolderWatch.h"
#include "sources/PhotosImportCoordinator.h"
#include "sources/PhotosLoadingState.h"
#include "sources/RenamedScreenshotHandling.h"
#include "sources/ScreenshotHandOff.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <source_location>

namespace glimmerdeck::library {
class LibraryMaintenanceService;
class SQLiteCacheService;
}
namespace glimmerdeck::sources {

class ActiveWindowCaptureService;
class PhotosProviderLibraryService;

// Makes a new folder's screenshots findable by semantic search before they are processed. The same
// seam as the duplicate reuse's, so the composition root passes one adapter over the search service.
using ImportedAssetRegistering = processing::CacheReuseAssetRegistering;

// The live library: the ordered list of screenshots (files of the Desktop and the watched folders,
// loaded Photos screenshots; newest first), the watched folders kept as bookmarks in the user defaults
// ("DesktopFolderBookmark" with "DesktopFolderPath", and "SavedFolderBookmarks" in the order added),
// their watchers, the Photos import with the state it shows, and the rename bookkeeping rescans need.
// It runs with no window; the windows' view models adapt it. One per process, main thread only.
// Setters of observed properties emit their change signal only when the value really changed.
//
// Folders are compared by canonical path (links resolved), so any spelling of a folder is that folder.
//
// One class over several files, by concern: ScreenshotLibrary.cpp (state, loading phases),
// ...Assets.cpp (the list), ...Folders.cpp (the watched folders), ...Rescans.cpp (folder rescans,
// renames), ...DesktopScanning.cpp, ...FolderWatching.cpp, ...PhotosLibrary.cpp (Photos status, fetch
// session, paging), ...PhotosStartup.cpp (start-up fetch, cached hydration), ...PhotosFetch.cpp (live
// fetch), ...PhotosObservation.cpp (Photos changes: arrivals, deletions, screenshots rewritten in
// place). The hand-off to processing is an object of its own, ScreenshotHandOff.
class ScreenshotLibrary final : public QObject, public RenamedScreenshotHandling {
    Q_OBJECT
    Q_PROPERTY(quint64 startupFolderContentVersion READ startupFolderContentVersion NOTIFY startupFolderContentVersionChanged)
    Q_PROPERTY(glimmerdeck::library::ScreenshotSourceSet assets READ assets NOTIFY assetsChanged)
    Q_PROPERTY(bool isPhotosLibraryEnabled READ isPhotosLibraryEnabled NOTIFY isPhotosLibraryEnabledChanged)
    Q_PROPERTY(glimmerdeck::platform::PhotoAuthorizationStatus photosAuthorizationStatus READ photosAuthorizationStatus
                   NOTIFY photosAuthorizationStatusChanged)
    Q_PROPERTY(qint64 photosLibraryCount READ photosLibraryCount NOTIFY photosLibraryCountChanged)
    Q_PROPERTY(qint64 photosLoadedDays READ photosLoadedDays NOTIFY photosLoadedDaysChanged)
    Q_PROPERTY(std::optional<QDateTime> photosLoadedSince READ photosLoadedSince NOTIFY photosLoadedSinceChanged)
    Q_PROPERTY(std::optional<qint64> lastLoadedPhotosCount READ lastLoadedPhotosCount NOTIFY lastLoadedPhotosCountChanged)
    Q_PROPERTY(QString currentAssetFingerprint READ currentAssetFingerprint NOTIFY currentAssetFingerprintChanged)
    Q_PROPERTY(QSet<QString> knownPhotosAssetIds READ knownPhotosAssetIds NOTIFY knownPhotosAssetIdsChanged)
    Q_PROPERTY(bool skipCachedPhotosHydrationOnNextEnable READ skipCachedPhotosHydrationOnNextEnable
                   NOTIFY skipCachedPhotosHydrationOnNextEnableChanged)
    Q_PROPERTY(QPointer<glimmerdeck::processing::ScreenshotStateMachine> stateMachine READ stateMachine NOTIFY stateMachineChanged)
    // Derived from the loading state; each notifies only when its own value changes.
    Q_PROPERTY(bool isLoadingMorePhotos READ isLoadingMorePhotos NOTIFY isLoadingMorePhotosChanged)
    Q_PROPERTY(std::optional<glimmerdeck::sources::PhotosPaginationMode> activePhotosPaginationMode
                   READ activePhotosPaginationMode NOTIFY activePhotosPaginationModeChanged)
    Q_PROPERTY(bool canLoadMorePhotos READ canLoadMorePhotos NOTIFY canLoadMorePhotosChanged)
    Q_PROPERTY(bool hasLoadedAllPhotos READ hasLoadedAllPhotos NOTIFY hasLoadedAllPhotosChanged)
    Q_PROPERTY(bool isInitialPhotosLoad READ isInitialPhotosLoad NOTIFY isInitialPhotosLoadChanged)
    Q_PROPERTY(bool hasCompletedFirstPhotosLoad READ hasCompletedFirstPhotosLoad NOTIFY hasCompletedFirstPhotosLoadChanged)
    Q_PROPERTY(bool isStartupPhotosFetchActive READ isStartupPhotosFetchActive NOTIFY isStartupPhotosFetchActiveChanged)
    Q_PROPERTY(bool hasReceivedStartupPhotosBatch READ hasReceivedStartupPhotosBatch
                   NOTIFY hasReceivedStartupPhotosBatchChanged)

public:
    // Where the library reaches the services around it; the composition root passes the live
    // ones, tests their own.
    struct Dependencies {
        // User defaults: the Photos switch, the Desktop bookmark and scan date.
        std::shared_ptr<Settings> settings;
        // Timers of the Photos paging and the folder watching.
        std::shared_ptr<Clock> clock = Clock::system();
        // The Photos library's screenshots, counts and paging.
        std::shared_ptr<PhotosProviderLibraryService> photosLibrary;
        // The cache store: the Photos cache rows between launches.
        std::shared_ptr<library::SQLiteCacheService> persistence;
        // Registers the Photos import coordinator for the library's change calls.
        std::shared_ptr<platform::PhotoAssetProvider> photosChangeObserver;
        // Starts a watch that reports the Photos folder's changes to the library's change calls while the
        // library observes it; releasing the handle ends the watch. None: listings find the changes.
        std::function<std::shared_ptr<void>()> watchPhotosFolder;
        // The capture of the frontmost window (lives as long as the process); none: no capture.
        ActiveWindowCaptureService* windowContext = nullptr;
        // Tombstones and purges of the screenshots deleted in Photos; none: deletions found in Photos
        // wait in the list.
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
        // Where the Photos start-up phases and a folder watcher's initial count are marked; none: not marked.
        std::shared_ptr<LaunchTimingMarking> launchTiming;
        // Makes a new folder's screenshots findable by semantic search; none: not registered.
        std::shared_ptr<ImportedAssetRegistering> assetRegistrar;
        // How the start-up reconciliation lists a saved folder; none: the folder scanner.
        ScreenshotHandOff::FolderListing reconciliationListing = {};
        // Automatic naming and the description work of renames.
        LibraryHooks hooks;
    };
    // The folder as passed in, and its screenshots: all found (add) or those only it held (removal).
    using Completion = std::function<void(QUrl folder, library::ScreenshotSourceSet screenshots)>;
    using AlreadyImported = std::function<void(QUrl folder)>;

    static constexpr qint64 defaultPhotosLoadDays = 730; // two years, loaded without paging
    static inline const QString lastDesktopScanDateKey = QStringLiteral("LastDesktopScanDate");

    ScreenshotLibrary(processing::ScreenshotStateMachine* stateMachine, Dependencies dependencies,
                      QObject* parent = nullptr);
    ~ScreenshotLibrary() override;

    // Observed state (ScreenshotLibrary.cpp).
    quint64 startupFolderContentVersion() const { return m_startupFolderContentVersion; }
    void advanceStartupFolderContentVersion();
    const library::ScreenshotSourceSet& assets() const { return m_assets; }
    // Keeps one element per screenshot: the first of an id, and no file also listed as a photo library
    // item. Notifies when the elements or their order differ.
    void setAssets(library::ScreenshotSourceSet assets);
    bool isPhotosLibraryEnabled() const { return m_isPhotosLibraryEnabled; }
    // The folder the photo library is read from, as the settings name it.
    platform::PhotoLibraryFolder photoLibraryFolder() const;
    void setPhotosLibraryEnabled(bool enabled);
    platform::PhotoAuthorizationStatus photosAuthorizationStatus() const { return m_photosAuthorizationStatus; }
    void setPhotosAuthorizationStatus(platform::PhotoAuthorizationStatus status);
    qint64 photosLibraryCount() const { return m_photosLibraryCount; }
    void setPhotosLibraryCount(qint64 count);
    qint64 photosLoadedDays() const { return m_photosLoadedDays; }
    void setPhotosLoadedDays(qint64 days);
    std::optional<QDateTime> photosLoadedSince() const { return m_photosLoadedSince; }
    void setPhotosLoadedSince(std::optional<QDateTime> date);
    std::optional<qint64> lastLoadedPhotosCount() const { return m_lastLoadedPhotosCount; }
    void setLastLoadedPhotosCount(std::optional<qint64> count);
    QString currentAssetFingerprint() const { return m_currentAssetFingerprint; }
    void setCurrentAssetFingerprint(QString fingerprint);
    QSet<QString> knownPhotosAssetIds() const { return m_knownPhotosAssetIds; }
    void setKnownPhotosAssetIds(QSet<QString> ids);
    bool skipCachedPhotosHydrationOnNextEnable() const { return m_skipCachedPhotosHydrationOnNextEnable; }
    void setSkipCachedPhotosHydrationOnNextEnable(bool skip);
    QPointer<processing::ScreenshotStateMachine> stateMachine() const { return m_stateMachine; }
    // Every write notifies.
    void setStateMachine(processing::ScreenshotStateMachine* stateMachine);

    // The Photos paging and start-up phases, and the flags derived from them.
    PhotosLoadingState photosLoadingState() const { return m_photosLoadingState; }
    void setPhotosLoadingState(PhotosLoadingChange change);
    bool isLoadingMorePhotos() const { return m_photosLoadingState.isLoadingMorePhotos(); }
    std::optional<PhotosPaginationMode> activePhotosPaginationMode() const {
        return m_photosLoadingState.activePhotosPaginationMode();
    }
    bool canLoadMorePhotos() const { return m_photosLoadingState.canLoadMore; }
    bool hasLoadedAllPhotos() const { return m_photosLoadingState.loadedAll; }
    bool isInitialPhotosLoad() const { return m_photosLoadingState.initialLoad; }
    bool hasCompletedFirstPhotosLoad() const { return m_photosLoadingState.hasCompletedFirstPhotosLoad(); }
    bool isStartupPhotosFetchActive() const { return m_photosLoadingState.startup.fetching; }
    bool hasReceivedStartupPhotosBatch() const { return m_photosLoadingState.startup.receivedBatch; }

    // Collaborators.
    const Dependencies& dependencies() const { return m_dependencies; }
    FolderImportCoordinator& folderImportCoordinator() { return m_folderImportCoordinator; }
    const DesktopScreenshotScanner& desktopScreenshotScanner() const { return m_desktopScreenshotScanner; }
    // Made on first use, with this library and the bundle's change observer.
    PhotosImportCoordinator& photosImportCoordinator();
    std::shared_ptr<library::SQLiteCacheService> persistence() const { return m_dependencies.persistence; }
    // The road of new screenshots to processing; started with the sources (LibrarySession).
    ScreenshotHandOff& handOff() { return m_handOff; }
    const ScreenshotHandOff& handOff() const { return m_handOff; }

    // --- Asset list (ScreenshotLibraryAssets.cpp) ---
    enum class RefreshScreenshotsMode { importedFolders, desktop, both };
    // Merges the elements whose ids are not listed yet into the list, newest first; never removes.
    void updateAssets(library::ScreenshotSourceSet sources);
    // updateAssets for a large batch: the merge is made off the main thread, and made again there from
    // the new list when the list changed meanwhile; how many joined the list.
    QCoro::Task<std::size_t> updateAssetsOffMainThread(library::ScreenshotSourceSet sources);
    // Takes the screenshots with these ids out of the list in one change, the new list made off the main
    // thread as updateAssetsOffMainThread makes its merge; how many left the list.
    QCoro::Task<std::size_t> removeAssetsOffMainThread(QSet<QString> assetIds);
    // Rebuilds the file part of the list from fresh scans; with `preservePhotos` the files the scans
    // no longer find leave the list, otherwise the scans are only merged in. The Desktop and the watched
    // folders are listed off the main thread; a refresh overtaken by a newer one applies nothing.
    QCoro::Task<> refreshScreenshots(RefreshScreenshotsMode mode, bool preservePhotos);
    // Every watched folder's screenshot files, folder after folder (not sorted), listed off the main
    // thread; a folder whose watcher went or was replaced meanwhile is left out.
    QCoro::Task<library::ScreenshotSourceSet> fetchImportedFolderScreenshots();
    // Adds the files (dropped on the window) to the list.
    void importScreenshots(const QList<QUrl>& fileURLs);
    // The first listed element with this id.
    std::optional<library::ScreenshotSource> assetWithID(const QString& assetId) const;
    // Newest first by creation date, an undated element last; stable, so ties keep their order.
    static library::ScreenshotSourceSet sortedNewestFirst(const library::ScreenshotSourceSet& sources);
    // Whether the sort would leave the list as it is.
    static bool isNewestFirst(const library::ScreenshotSourceSet& sources);
    // The digest of a list's ids and creation dates, whatever their order; compared within one run only.
    static QString assetFingerprint(const library::ScreenshotSourceSet& sources);

    // --- Folder rescans and renames (ScreenshotLibraryRescans.cpp) ---
    // What a rescan of one folder makes of the whole list.
    struct FolderRescanResult {
        // One element per screenshot, as setAssets keeps them.
        library::ScreenshotSourceSet assets;
        // The list as it was diffed against holds these very elements.
        bool isUnchanged = false;
        QString fingerprint;
        qsizetype nonFolderCount = 0;
        QSet<QString> removedIds;
        // Files listed before under the same id whose size or dates changed: edited in place.
        QSet<QString> changedIds;
        // Files not listed before.
        QSet<QString> addedIds;
    };
    // Rescans the folder in a task of its own and replaces the folder's part of the list; files gone
    // are announced with "FolderAssetsRemoved", files edited in place lose their stored results and
    // are forgotten by the state machine first, so that they are processed anew, and files back while
    // the clean-up of their removal still runs are listed once it has passed them. The returned task
    // ends when the rescan is requested.
    QCoro::Task<> fetchScreenshotsFromFolder(QUrl folder);
    // Swaps the renamed file in place and moves its work and results to the new id; posts
    // "ScreenshotFileRenamed". Throws the state machine's rename error, the list then untouched.
    QCoro::Task<> handleScreenshotRenamed(QUrl original, QUrl renamed) override;
    // The new file lies in a watched folder, or the old or the new file is listed.
    bool shouldHandleRename(const QUrl& renamed, const QUrl& original) const;
    // The diff of one rescan; reads nothing but its arguments (runs off the main thread).
    static FolderRescanResult computeFolderRescan(const library::ScreenshotSourceSet& assets,
                                                  const library::ScreenshotSourceSet& scanned, const QUrl& folder,
                                                  const platform::PhotoLibraryFolder& photoLibraryFolder);
    qint64 renameRevision() const { return m_renameRevision; }
    int pendingRenames() const { return m_pendingRenames; }
    const QSet<QUrl>& deferredRenameScans() const { return m_deferredRenameScans; }
    void clearDeferredRenameScans();

    // --- Desktop scanning (ScreenshotLibraryDesktopScanning.cpp) ---
    // The Desktop folder granted at onboarding; a Desktop screenshot is an image file (by extension)
    // at its top level or anywhere below its screenshot folders, hidden entries left out.
    static inline const QString desktopFolderBookmarkKey = QStringLiteral("DesktopFolderBookmark");
    // Every listing of the Desktop runs off the main thread; what it finds applies on the main thread
    // only while the Desktop is the one listed (same bookmark, watching not stopped as a whole).
    //
    // Opens the stored Desktop for good, starts its watcher and refreshes the library from the Desktop
    // and the watched folders (the watched folders only without a Desktop, or while it is not on disk).
    // Returns before the listings end.
    void fetchDesktopScreenshots();
    // Merges the Desktop screenshots born since the last scan and, when there were any, stamps the
    // check's start as the scan date; nothing when a newer Desktop scan began while it listed.
    QCoro::Task<> checkForNewDesktopScreenshots();
    // Every Desktop screenshot, in the order found; stamps the scan's start as the scan date when the
    // Desktop could be read and no scan begun later has stamped it.
    QCoro::Task<library::ScreenshotSourceSet> fetchDesktopScreenshotSources();
    // A Desktop bookmark is stored (its content is not examined).
    bool hasDesktopFolderAccess() const;
    // The stored Desktop once its content could be listed; a stale bookmark is used and then renewed.
    QCoro::Task<std::optional<QUrl>> accessStoredDesktopFolder();
    // The last scan's time; the distant past before the first.
    QDateTime lastDesktopScanDate() const;
    // A scan stamps the moment it started: every file saved since then is new to the next check.
    void updateLastDesktopScanDate(const QDateTime& scanStart);
    // Desktop screenshots born strictly after `since`; the Desktop gets a watcher first when it has none.
    // None while the Desktop is not on disk.
    QCoro::Task<library::ScreenshotSourceSet> scanForNewDesktopScreenshots(QDateTime since);
    // The walks below run on any thread; each records its listing (DesktopScreenshotScanner::recordListing).
    // The Desktop's "Screenshots" folder first, then its top-level folders named like screenshot folders.
    static QList<QUrl> findScreenshotFolders(const QUrl& desktop);
    // The folder's image files (its whole tree when recursive); with a cutoff only those dated at or
    // after it (by their creation dates), or of unknown date.
    static library::ScreenshotSourceSet scanFolderForScreenshots(const QUrl& folder, bool recursive,
                                                                 std::optional<QDateTime> cutoff);
    // The folder's image files born strictly after `since` (those of unknown birth left out): arrivals,
    // so a copy of an old screenshot saved since is one.
    static library::ScreenshotSourceSet scanFolderForNewScreenshots(const QUrl& folder, bool recursive,
                                                                    const QDateTime& since);
    static bool isImageFile(const QUrl& file);
    // The file's birth time; none when the file system keeps none or the file cannot be examined.
    static std::optional<QDateTime> fileCreationDate(const QUrl& file);

    // --- Watched folders (ScreenshotLibraryFolders.cpp) ---
    static inline const QString savedFolderBookmarksKey = QStringLiteral("SavedFolderBookmarks");
    static inline const QString desktopFolderPathKey = QStringLiteral("DesktopFolderPath");
    // The Desktop folder granted at onboarding (first, when granted) and every folder added since.
    QList<QUrl> savedFolders() const { return m_savedFolders; }
    // Every store, changed or not, hands the list to the folder import coordinator's naming sources.
    void setSavedFolders(QList<QUrl> folders);
    // Rebuilds the list from the stored bookmarks (pruning those of folders moved, and a Desktop whose
    // bookmark cannot be read, announced once with "WatchedFolderMissing") and starts every folder's
    // watcher. The Desktop or an added folder not on disk keeps its bookmark and its cached results and
    // waits among the unavailable folders until it is back: then it is watched and scanned like any
    // saved folder.
    void loadSavedFolders();
    // The folders kept while they are not on disk: the Desktop and the added folders in the order of
    // their bookmarks, then the photo library folder while Photos import waits for it.
    QList<QUrl> unavailableFolders() const { return m_missingFolders.folders() + m_missingPhotosFolder.folders(); }
    // The Desktop and the added folders kept while they are not on disk, in the order of their bookmarks.
    QList<QUrl> unavailableWatchedFolders() const { return m_missingFolders.folders(); }
    // The saved folders and the unavailable watched ones, each where its bookmark puts it: where a
    // folder that is away shows, and where it shows again once back.
    QList<QUrl> listedFolders() const;
    // Photos import waits for its folder to be back on disk.
    bool isPhotoLibraryFolderUnavailable() const { return !m_missingPhotosFolder.folders().isEmpty(); }
    // Adds a folder that is no saved folder yet: bookmark, list entry, a full scan off the main thread,
    // registration with semantic search, watcher; then `completion`. A folder already saved calls
    // `alreadyImported` instead; one that cannot be read or bookmarked, or that is, lies in or holds
    // the photo library folder, calls neither. The screenshots
    // found join the list only through the completion.
    QCoro::Task<> addFolder(QUrl folder, Completion completion, AlreadyImported alreadyImported = {});
    // Stops watching and naming the folder and forgets its bookmarks (announcing folderRemoved; an
    // unavailable folder also with "WatchedFolderMissing", whose cached results nothing else clears);
    // watchers of saved folders nested in it start again. `completion` runs last, on a later turn
    // (unless the library went meanwhile), with the screenshots only this folder held when it was
    // removed, picked off the main thread; taking them out of the list is the caller's.
    void removeFolder(const QUrl& folder, const Completion& completion);
    // Both absent, or both present with equal canonical paths.
    static bool isSameFolder(const std::optional<QUrl>& a, const std::optional<QUrl>& b);
    // A file screenshot below the folder; never a Photos item.
    static bool folderContainsAsset(const library::ScreenshotSource& asset, const QUrl& folder);

    // --- Folder watching (ScreenshotLibraryFolderWatching.cpp) ---
    // Starts the folder's watcher unless it has one (any spelling of the folder is the folder).
    void startWatchingFolder(const QUrl& folder);
    // Stops the watchers of the folder and of every watched folder within it, and forgets their
    // deferred rescans.
    void stopWatchingFolder(const QUrl& folder);

    // --- Photos library (ScreenshotLibraryPhotosLibrary.cpp: status, fetch session, paging;
    // ...PhotosStartup.cpp: start-up fetch, cached hydration, counts; ...PhotosFetch.cpp: live fetch) ---
    // Every Photos step after an await applies its result only while its fetch session is current.
    bool isPhotosFetchSessionCurrent(quint64 fetchSessionID) const;
    // The same, and the running task (`token`) not cancelled.
    bool isPhotosFetchSessionCurrent(quint64 fetchSessionID, const CancellationToken& token) const;
    // Reads the Photos switch and authorisation and refreshes the Photos state from them.
    void checkPhotosLibraryStatus();
    // Advances the fetch session and cancels the running count and fetch.
    void invalidatePhotosFetchSession();
    // Starts the Photos import task: the start-up fetch, then the live fetch.
    void restartPhotosFetch(PhotosImportCoordinator& coordinator,
                            QPointer<processing::ScreenshotStateMachine> stateMachine);
    // Runs the start-up fetch in the caller's task and starts the live fetch as the import task.
    QCoro::Task<> startPhotosAtLaunch(PhotosImportCoordinator& coordinator,
                                      QPointer<processing::ScreenshotStateMachine> stateMachine);
    // The next 30 days of older screenshots.
    QCoro::Task<> loadMorePhotosLibraryScreenshots(PhotosImportCoordinator& coordinator,
                                                   QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                   CancellationToken token = {});
    // Every older screenshot, window by window, pacing with processing; remembered across launches.
    QCoro::Task<> loadAllPhotosLibraryScreenshots(PhotosImportCoordinator& coordinator,
                                                  QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                  CancellationToken token = {});
    // Checks the switch and access, opens a fetch session and fills the list from the Photos cache.
    // The session, or nothing when no live fetch shall follow.
    QCoro::Task<std::optional<quint64>> fetchPhotosIfEnabled(PhotosImportCoordinator& coordinator,
                                                            QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                            CancellationToken token = {});
    // Reads the Photos library in 30-day windows, newest first, merging each into the list.
    QCoro::Task<> runLivePhotosFetch(quint64 fetchSessionID, PhotosImportCoordinator& coordinator,
                                     QPointer<processing::ScreenshotStateMachine> stateMachine,
                                     CancellationToken token = {});
    // Re-sorts the list, drops duplicates and recounts the Photos screenshots.
    void normalizePhotosAssetsByStableID(const QString& context);
    // Raises the state machine's expected and fetched counts to the Photos count (an expected total
    // given sets the expected count, also lower).
    void syncPhotosCountsWithStateMachine(const QString& context,
                                          QPointer<processing::ScreenshotStateMachine> stateMachine,
                                          std::optional<qint64> expectedTotal);
    // Screenshots deleted inside the app: out of the list, the state machine and the Photos cache.
    void removeDeletedAssets(const QSet<QString>& assetIds);
    // Adds the sources the list lacks and records every one as known; the added ones. Listed ones
    // rewritten in place are processed anew (reprocessRewrittenPhotos).
    library::ScreenshotSourceSet mergeFetchedPhotosAssets(const std::vector<library::ScreenshotSource>& sources);
    // Writes every listed Photos screenshot to the Photos cache for the next launch.
    QCoro::Task<> cachePhotosForInstantStartup();
    QCoro::Task<> cachePhotosMetadataBatch(QList<library::PhotosAsset> snapshots, QString context);

    // --- Photos observation (ScreenshotLibraryPhotosObservation.cpp) ---
    // Registers the Photos import coordinator for the library's change calls (Photos on, access granted).
    void startObservingPhotosLibrary();
    void stopObservingPhotosLibrary();
    // (Re)starts the change check, 2 s after the last call.
    void handlePhotosLibraryChange();
    // Fetches the loaded window again: new screenshots join, deleted ones are tombstoned and leave.
    QCoro::Task<> applyPhotosLibraryChanges(quint64 fetchSessionID, CancellationToken token = {});
    // Those of the "photos://" ids whose items no longer exist; none without read access.
    QSet<QString> confirmMissingPhotosAssetIDs(const QSet<QString>& candidates) const;
    // Purges the deleted screenshots from the indexes one by one; the tombstones of the rest stay.
    QCoro::Task<> cleanUpDeletedPhotosIndexEntries(QSet<QString> deletedIds, CancellationToken token = {});

private:
    // What a merge of new elements into the list makes of it; reads nothing but its arguments.
    struct MergedAssets {
        std::size_t addedCount = 0;
        // One element per screenshot, as setAssets keeps them; empty when nothing was added.
        library::ScreenshotSourceSet assets;
        QString fingerprint;
        std::size_t fingerprintSum = 0; // what the fingerprint spells
    };
    // A list the library made (shared with it) and the sum its fingerprint spells: a merge into that very
    // list adds only the new elements' part.
    struct FingerprintedList {
        library::ScreenshotSourceSet assets;
        std::size_t sum = 0;
    };
    // `known`, when it is of `listed`, spares a pass over the list for the fingerprint.
    static MergedAssets mergedAssets(const library::ScreenshotSourceSet& listed, const library::ScreenshotSourceSet& sources,
                                     const platform::PhotoLibraryFolder& photoLibraryFolder,
                                     const std::optional<FingerprintedList>& known);
    void applyMergedAssets(MergedAssets merged, std::size_t offeredCount);
    // One element per screenshot: the first of each id, and no file the list also holds as a photo
    // library item (a watched folder saved before folders overlapping the photo library folder were
    // refused lists that folder's files a second time). Reads nothing but its arguments.
    static library::ScreenshotSourceSet oneElementPerScreenshot(library::ScreenshotSourceSet assets,
                                                                const platform::PhotoLibraryFolder& photoLibraryFolder);
    // Takes a list already kept to one element per screenshot; notifies when it differs.
    void setUniqueAssets(library::ScreenshotSourceSet assets);
    // What `make` makes of the list, run off the main thread on a copy, and again while the list was
    // replaced meanwhile; applied by the caller at once, the list is still the one it was made from.
    // Nothing when the library went.
    template <typename Make>
    QCoro::Task<std::optional<std::invoke_result_t<Make, const library::ScreenshotSourceSet&>>> madeFromCurrentList(Make make);

    // Watched folders.
    // The Desktop folder of the stored bookmark, when it can be loaded; one not on disk is appended to
    // `unavailable`. Removes the Desktop keys of a bookmark that cannot be read.
    std::optional<QUrl> loadDesktopFolder(QList<QUrl>& unavailable);
    // Replaces a stale saved bookmark of `folder` with one of the folder as it is now.
    void renewStaleBookmark(const QUrl& folder);
    // Removes the Desktop keys and announces the folder as missing.
    void dropDesktopFolder(const QString& missingPath);
    void forgetDesktopFolderIfSame(const QUrl& folder);
    void forgetSavedBookmark(const QUrl& folder);
    // An unavailable folder that is back: listed, watched and scanned.
    void restoreFolder(const QUrl& folder);
    QList<QUrl> inBookmarkOrder(const QList<QUrl>& folders) const;

    // Desktop scanning.
    // The Desktop of the stored bookmark waits among the unavailable folders.
    bool isDesktopFolderAway() const;
    // The stored Desktop bookmark, resolved; none (with the error line) when it cannot be read.
    std::optional<BookmarkHelper::Resolved>
    resolveDesktopBookmark(const QString& failureMessage,
                           std::source_location location = std::source_location::current()) const;
    // What a Desktop listing must find unchanged when it comes back: the Desktop's bookmark, and no
    // stop of all watching (a reset, the end of the process) meanwhile.
    struct DesktopState {
        std::optional<QByteArray> bookmark;
        QUuid watchingLifetime;
        bool operator==(const DesktopState&) const = default;
    };
    DesktopState desktopState() const;
    // Scans come back in any order: the scan date only moves to the start of a scan begun later than
    // the one that set it.
    void stampDesktopScan(quint64 scan, const QDateTime& started);
    // fetchDesktopScreenshots with a Desktop bookmark: access, watcher, refresh.
    QCoro::Task<> fetchStoredDesktopScreenshots();

    // Photos library.
    // Photos import on and its folder not on disk (a home or disk not mounted, at launch or since): the
    // folder is looked for again as unavailable watched folders are, and the status line says it is
    // missing. A folder there but unreadable is a refusal, not an absence, and waits for the next check
    // of the Photos status. Whether the folder is missing.
    bool lookForMissingPhotosFolder();
    // The photo library folder is back: the Photos fetch starts again, as a launch would start it.
    void restorePhotosFolder();
    // What every batch of one live fetch carries along.
    struct PhotosFetchRun {
        quint64 session = 0;
        QPointer<processing::ScreenshotStateMachine> stateMachine;
        int dayLimit = 0;
        QPointer<PhotosImportCoordinator> coordinator;
        CancellationToken token;
    };
    quint64 beginPhotosPagination();
    void applyLoadedMorePhotos(const std::vector<library::ScreenshotSource>& fetched,
                               bool hasMoreToLoad, const QDateTime& loadedSince,
                               QPointer<processing::ScreenshotStateMachine> stateMachine,
                               PhotosImportCoordinator& coordinator);
    void finalizeLoadAllPhotos(qint64 newCount, qint64 fetchedCount);
    void scheduleLastLoadedPhotosCountReset();
    // Tells the state machine that a fetch of older screenshots begins or ends.
    static void markOlderPhotosWindowLoading(bool isLoading, QPointer<processing::ScreenshotStateMachine> stateMachine,
                                             bool fullHistory);
    static void endFullHistoryLoading(QPointer<processing::ScreenshotStateMachine> stateMachine);
    QCoro::Task<int> loadCachedPhotos(bool includeAll);
    QCoro::Task<QList<library::PhotosAsset>> pruneStaleRecentCacheRows(QList<library::PhotosAsset> rows, bool includeAll);
    QCoro::Task<> fetchPhotosLibraryScreenshots(PhotosImportCoordinator& coordinator, quint64 fetchSessionID,
                                                QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                CancellationToken token);
    QCoro::Task<> applyPhotosFetchBatch(PhotosFetchRun run, std::vector<library::ScreenshotSource> batch,
                                        int batchNumber, int loadedDays, bool canLoadMore);
    QCoro::Task<> repairStaleICloudPaginationState();
    void startPhotosLibraryTotalCountRefresh(int dayLimit, QPointer<processing::ScreenshotStateMachine> stateMachine,
                                             quint64 fetchSessionID);
    // Cached recent screenshots the first live batch lacks and the library no longer has: out of the
    // list; their local identifiers.
    QStringList pruneStaleCachedRecentAssets(const std::vector<library::ScreenshotSource>& firstBatch, int days);
    void finishPhotosSourceLoadingIfIdle(QPointer<processing::ScreenshotStateMachine> stateMachine);
    void removeAssetsWithIds(const QSet<QString>& assetIds);
    void sortAssetsAndRecountPhotos();
    // The moment `days` calendar days before now.
    QDateTime calendarDaysAgo(qint64 days) const;
    void markLaunchPhase(LaunchPhase phase) const;
    static bool grantsPhotosAccess(platform::PhotoAuthorizationStatus status);
    static QString booleanText(bool value);
    // The Photos screenshots of the list, as the Photos cache stores them, in list order.
    static QList<library::PhotosAsset> photosSnapshots(const library::ScreenshotSourceSet& sources);
    // Of the fetched Photos screenshots already listed, those whose content revision differs from the
    // listed one's were rewritten in place: in a task of their own, their stored results are discarded
    // and the state machine forgets them, then the list and the Photos cache take them as fetched and
    // they are handed to processing again, once. A listed one without a content revision (cached
    // before they were kept) only takes the fetched snapshot: nothing tells whether its file changed.
    void reprocessRewrittenPhotos(const std::vector<library::ScreenshotSource>& fetched);
    QCoro::Task<> handOffRewrittenPhotos(library::ScreenshotSourceSet rewritten, quint64 fetchSessionID);
    // Puts these snapshots of listed Photos screenshots in place of the listed ones and re-sorts; the
    // list takes Photos screenshots of one id as equal, so setAssets would keep the old snapshots.
    void replaceListedPhotos(const library::ScreenshotSourceSet& snapshots);

Q_SIGNALS:
    void savedFoldersChanged();
    // After every change of unavailableFolders(); the photo library folder's also emits the next one.
    void unavailableFoldersChanged();
    void photoLibraryFolderAvailabilityChanged();
    // A saved folder (as given to removeFolder) left the library.
    void folderRemoved(const QUrl& folder);
    void startupFolderContentVersionChanged();
    void assetsChanged();
    void isPhotosLibraryEnabledChanged();
    void photosAuthorizationStatusChanged();
    void photosLibraryCountChanged();
    void photosLoadedDaysChanged();
    void photosLoadedSinceChanged();
    void lastLoadedPhotosCountChanged();
    void currentAssetFingerprintChanged();
    void knownPhotosAssetIdsChanged();
    void skipCachedPhotosHydrationOnNextEnableChanged();
    void stateMachineChanged();
    void isLoadingMorePhotosChanged();
    void activePhotosPaginationModeChanged();
    void canLoadMorePhotosChanged();
    void hasLoadedAllPhotosChanged();
    void isInitialPhotosLoadChanged();
    void hasCompletedFirstPhotosLoadChanged();
    void isStartupPhotosFetchActiveChanged();
    void hasReceivedStartupPhotosBatchChanged();

private:
    // Folder watching: the window capture, naming and rescans the watch driver starts.
    FolderWatchDriver::Hooks folderWatchHooks();

    // Folder rescans and renames.
    // A folder's listing, taken while the rename revision was `renameRevision`.
    struct FolderListingTaken {
        library::ScreenshotSourceSet sources;
        qint64 renameRevision = 0;
    };
    // Starts a rescan from the listing given, or from one of its own.
    void requestFolderRescan(const QUrl& folder, std::optional<FolderListingTaken> listing);
    static QCoro::Task<> runFolderRescan(QPointer<ScreenshotLibrary> self, QUrl folder, std::optional<QUuid> generation,
                                         std::optional<FolderListingTaken> listing);
    std::optional<QUuid> watcherGeneration(const QUrl& folder) const;
    // Edited files: their stored results go and the state machine forgets them.
    QCoro::Task<> discardOutdatedResults(QSet<QString> assetIds);
    // Ends one rename's bookkeeping; the last one starts the rescans it deferred.
    void finishRename();

    const Dependencies m_dependencies;
    ScreenshotHandOff m_handOff{*this, {m_dependencies.persistence, m_dependencies.maintenance,
                                        m_dependencies.reconciliationListing}};
    FolderImportCoordinator m_folderImportCoordinator;
    const DesktopScreenshotScanner m_desktopScreenshotScanner{};
    std::unique_ptr<PhotosImportCoordinator> m_photosImportCoordinator;
    std::shared_ptr<void> m_photosFolderWatch;
    // Folder watching: the road from a watched folder's change to the library, over the coordinator.
    FolderWatchDriver m_folderWatchDriver{m_folderImportCoordinator, folderWatchHooks(), m_dependencies.clock,
                                          m_dependencies.launchTiming};

    MissingFolderWatch m_missingFolders{m_dependencies.clock, [this](const QUrl& folder) { restoreFolder(folder); },
                                        [this] { Q_EMIT unavailableFoldersChanged(); }};
    MissingFolderWatch m_missingPhotosFolder{m_dependencies.clock, [this](const QUrl&) { restorePhotosFolder(); },
                                             [this] {
                                                 Q_EMIT unavailableFoldersChanged();
                                                 Q_EMIT photoLibraryFolderAvailabilityChanged();
                                             }};

    quint64 m_refreshEpoch = 0; // the latest refreshScreenshots
    quint64 m_desktopScans = 0;       // Desktop scans begun
    quint64 m_stampedDesktopScan = 0; // the one whose start is the last scan date
    qint64 m_renameRevision = 0;
    QSet<QUrl> m_deferredRenameScans;
    int m_pendingRenames = 0;

    quint64 m_startupFolderContentVersion = 0;
    library::ScreenshotSourceSet m_assets;
    // Moves on with every change of m_assets: work made from a copy off the main thread applies only
    // while it is the same.
    quint64 m_assetsRevision = 0;
    // The list the last merge made and its fingerprint's sum, while it is m_assets.
    std::optional<FingerprintedList> m_fingerprintedAssets;
    QList<QUrl> m_savedFolders;
    bool m_isPhotosLibraryEnabled = false;
    platform::PhotoAuthorizationStatus m_photosAuthorizationStatus = platform::PhotoAuthorizationStatus::notDetermined;
    PhotosLoadingState m_photosLoadingState;
    qint64 m_photosLibraryCount = 0;
    qint64 m_photosLoadedDays = 0;
    std::optional<QDateTime> m_photosLoadedSince;
    std::optional<qint64> m_lastLoadedPhotosCount;
    QString m_currentAssetFingerprint;
    QSet<QString> m_knownPhotosAssetIds;
    // Photos screenshots found rewritten whose hand-off to processing is under way.
    QSet<QString> m_photosRewritesUnderWay;
    bool m_skipCachedPhotosHydrationOnNextEnable = false;
    QPointer<processing::ScreenshotStateMachine> m_stateMachine;
};

} // namespace glimmerdeck::sources
