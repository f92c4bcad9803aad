/*
 * Runs the launch of the library on the main thread and takes its in-memory state down again for a
 * reset or for quitting. A launch restores the folders, loads the catalog beside an optional
 * preview, scans the folders, feeds the result to the state machine, the semantic search and the
 * library, and then starts Photos. Each co_await can let a reset or a folder change in, so the
 * launch carries an identity taken at its beginning and compares it before it applies results.
 * Long copies and frees of asset lists go to the pool.
 */
#include "sources/LibrarySession.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "logging/AppLogger.h"
#include "processing/ScreenshotAssetSet.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySearchEngine.h"
#include "sources/ScreenshotLibrary.h"
#include "vectors/SemanticSearchService.h"

#include <QScopeGuard>

namespace glimmerdeck::sources {

namespace {

using processing::ScreenshotMachineEvent;

void logLifecycle(const QString& message) { AppLogger::info(message, LoggingConfig::Category::appLifecycle); }

// Touches nothing but its argument, so it can run on a pool thread while the main thread goes on.
processing::ScreenshotAssetSet machineAssets(const library::ScreenshotSourceSet& sources) {
    processing::ScreenshotAssetSet assets;
    assets.reserve(sources.size());
    for (const auto& source : sources) assets.append(source);
    return assets;
}

} // namespace

// The state machine comes in as a reference but is kept as a pointer that later code tests,
// because it may be gone by the time a coroutine resumes.
LibrarySession::LibrarySession(ScreenshotLibrary& library, processing::ScreenshotStateMachine& stateMachine,
                               LibrarySearchEngine& searchEngine, IngestionCoordinator& ingestionCoordinator,
                               Dependencies dependencies)
    : m_library(library), m_stateMachine(&stateMachine), m_searchEngine(searchEngine),
      m_ingestionCoordinator(ingestionCoordinator), m_dependencies(std::move(dependencies)) {}

LibrarySession::~LibrarySession() = default;

// The flag is cleared by prepareForReset(), which also resets the ingestion coordinator's own
// progress; both must go back for the sources to start again.
void LibrarySession::startSourcesIfNeeded() {
    if (m_hasStartedSources) return;
    m_hasStartedSources = true;
    m_ingestionCoordinator.start();
    m_library.handOff().start();
}

QCoro::Task<> LibrarySession::launch(bool shouldLoadFolders, library::ViewMode viewMode,
                                     std::optional<QUrl> selectedFolder, PreviewHandler onPreview,
                                     CancellationToken token) {
    FolderImportCoordinator& folders = m_library.folderImportCoordinator();
    if (shouldLoadFolders) {
        restoreSavedFolders();
    } else {
        logLifecycle(QStringLiteral("⏭️ Skipping folder loading during onboarding"));
    }

    const QPointer<processing::ScreenshotStateMachine> machine = m_stateMachine;
    if (!machine) co_return;
    // Taken before the first co_await but after the folders are restored, so that the restore
    // itself does not make the launch look outdated. If the folder generation is 4 here and 5
    // after a wait, the launch is over and its results are dropped.
    const LaunchIdentity launch{token, machine->resetPersistenceBarrierTaskToken(), folders.lifetimeGeneration()};
    const QList<QUrl> savedFolders = m_library.savedFolders();
    // Must be worked out before the next line moves onPreview away.
    const bool wantsPreview = shouldLoadFolders && onPreview;
    beginPresentation(shouldLoadFolders, viewMode, selectedFolder, std::move(onPreview));

    // The catalog and the preview run side by side. The preview walks the folders for its page
    // alone, so that it shows long before a large library is scanned. The scan starts once the
    // preview has been shown: it holds a pool thread for its whole walk, and with few of them the
    // catalog's reads and the first page's decodes would wait behind it and the preview's own walk.
    // It is handed over only after the preview too, whose few reads its writes would otherwise queue.
    auto cataloging = loadCatalog();
    std::shared_ptr<TaskHandle> browsing;
    // Without a preview handler, or without the browse dependency, `browsing` stays null and the
    // scan starts right away.
    if (wantsPreview && m_dependencies.startupBrowse) {
        startStartupBrowse(savedFolders, viewMode, selectedFolder);
        // The local copy keeps this task alive and awaited even if the member is replaced during
        // the wait.
        browsing = m_startupBrowseTask;
    }
    if (browsing) co_await TaskHandle::finished(browsing);
    auto scanning = folders.startLaunchScan(savedFolders, m_dependencies.launchScan, token);
    SavedFolderLaunchScan scan = co_await std::move(scanning);
    // The catalog was started earlier and is only joined here, so the stored state is reconciled
    // before any scan result is applied to it.
    co_await std::move(cataloging);
    cancelStartupPreviews();
    // A cancelled launch leaves the flag as set-up cleared it: incomplete.
    if (!token.isCancelled()) completePresentationScan(scan, launch.resetToken, launch.lifetimeGeneration);

    if (isLaunchCurrent(launch)) {
        auto applying = applyLaunchScan(scan, launch);
        co_await std::move(applying);
    }
    // The walk's list of a whole library, applied or not: the pool frees it.
    releaseOnPool(std::exchange(scan, SavedFolderLaunchScan()));
    // Checked again because applying the scan suspends several times. It also proves the state
    // machine still exists, which the direct call below relies on.
    if (!isLaunchCurrent(launch)) co_return;

    markLaunchPhase(LaunchPhase::foldersEnd);
    machine->handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::appLaunched));
    auto startingPhotos =
        m_library.startPhotosAtLaunch(m_ingestionCoordinator.photosImportCoordinator(), m_library.stateMachine());
    co_await std::move(startingPhotos);
    markLaunchPhase(LaunchPhase::photosEnd);
    if (machine) {
        // The list now holds what the Photos start added as well as the folders. The capture
        // copies it on the main thread, and the pool reads only that copy.
        auto listing = runOn(Executor::pool(), [sources = m_library.assets()] { return machineAssets(sources); });
        processing::ScreenshotAssetSet loaded = co_await std::move(listing);
        // Runs on leaving the block by any path, so the large set is not freed on the main thread.
        const auto freeOnPool = qScopeGuard([&loaded] { releaseOnPool(std::move(loaded)); });
        // The weak pointer is tested after each wait, since the machine can be destroyed while
        // this coroutine is suspended.
        if (machine) {
            auto tracking = machine->trackResumeCandidatesOffMainThread(loaded);
            co_await std::move(tracking);
        }
        if (machine) {
            auto recording = machine->recordMissingAssetDates(loaded);
            co_await std::move(recording);
        }
    }
    // The Desktop is checked only when a folder bookmark for it is stored.
    if (m_dependencies.settings && m_dependencies.settings->dataValue(QStringLiteral("DesktopFolderBookmark"))) {
        auto checking = m_library.checkForNewDesktopScreenshots();
        co_await std::move(checking);
    }
    markLaunchPhase(LaunchPhase::sharedLaunchEnd);
}

// The earlier value of the flag is put back rather than false, so a caller that had already
// deferred the counts keeps them deferred.
void LibrarySession::restoreSavedFolders() {
    FolderImportCoordinator& folders = m_library.folderImportCoordinator();
    // The launch scan counts every saved folder at once: the watchers starting now take no count.
    const bool defersInitialCounts = folders.defersInitialCounts;
    folders.defersInitialCounts = true;
    m_ingestionCoordinator.restoreSavedFoldersIfNeeded();
    folders.defersInitialCounts = defersInitialCounts;
}

// True only while the token is not cancelled, the folder generation is the same, and the state
// machine exists with the same reset token. A true result therefore allows m_stateMachine to be
// used directly until the next co_await.
bool LibrarySession::isLaunchCurrent(const LaunchIdentity& launch) const {
    return !launch.token.isCancelled() &&
           m_library.folderImportCoordinator().lifetimeGeneration() == launch.lifetimeGeneration &&
           m_stateMachine && m_stateMachine->resetPersistenceBarrierTaskToken() == launch.resetToken;
}

// Beyond the launch itself, the scan must cover the saved folders exactly, order included: a scan
// of [A, B] is unusable once the list is [A, B, C].
bool LibrarySession::isScanUsable(const LaunchIdentity& launch, const SavedFolderLaunchScan& scan) const {
    return isLaunchCurrent(launch) && m_library.folderImportCoordinator().isLaunchScanCurrent(scan) &&
           m_library.savedFolders() == scan.folders;
}

// Both phases are marked even without a state machine, so the timing has an end for each begin.
QCoro::Task<> LibrarySession::loadCatalog() {
    markLaunchPhase(LaunchPhase::catalogBegin);
    if (const QPointer<processing::ScreenshotStateMachine> machine = m_stateMachine) {
        auto reconciling = machine->reconcileStartupState();
        co_await std::move(reconciling);
    }
    markLaunchPhase(LaunchPhase::catalogEnd);
}

// Takes the scan by value: it may replace or move from its copy while the caller keeps the
// original to free on the pool. The machine's work goes first and the library's list is updated
// last, with a check after each wait, so an outdated launch stops at the next step.
QCoro::Task<> LibrarySession::applyLaunchScan(SavedFolderLaunchScan scan, LaunchIdentity launch) {
    // The folder generation is not compared yet; isScanUsable() does that before anything is
    // applied.
    if (launch.token.isCancelled() || !m_stateMachine ||
        m_stateMachine->resetPersistenceBarrierTaskToken() != launch.resetToken) {
        co_return;
    }
    FolderImportCoordinator& folders = m_library.folderImportCoordinator();
    const QList<QUrl> savedFolders = m_library.savedFolders();
    if (savedFolders.isEmpty()) {
        logLifecycle(QStringLiteral("No folders to preload embeddings from"));
        co_return;
    }
    if (scan.folders != savedFolders || !folders.isLaunchScanCurrent(scan)) {
        // Folders changed, or a watcher restarted, while the first scan ran: one fresh scan.
        auto rescanning = folders.startLaunchScan(savedFolders, m_dependencies.launchScan, launch.token);
        scan = co_await std::move(rescanning);
    }
    // There is one rescan and no loop: if the folders change again during it, the scan is dropped
    // here.
    if (!isScanUsable(launch, scan)) co_return;

    markLaunchPhase(LaunchPhase::folderEnumerationEnd);
    // Set before the test for an empty result, so that folders in which nothing was found get
    // their counts too.
    folders.applyLaunchScanCounts(scan);
    if (scan.assets.isEmpty()) {
        logLifecycle(QStringLiteral("No assets found in saved folders"));
        co_return;
    }

    // The machine's set of the scan is made on the pool meanwhile: it grows with the library.
    auto listing = runOn(Executor::pool(), [sources = scan.assets] { return machineAssets(sources); });
    // Started before either result is awaited, so the validation and the listing on the pool
    // overlap.
    auto validating = permanentlyFailedAssetIDs(scan.assets);
    const QSet<QString> failed = co_await std::move(validating);
    processing::ScreenshotAssetSet assets = co_await std::move(listing);
    // Its last copy goes with this task: the pool frees it.
    const auto freeOnPool = qScopeGuard([&assets] { releaseOnPool(std::move(assets)); });
    markLaunchPhase(LaunchPhase::folderValidationEnd);
    if (!isScanUsable(launch, scan)) co_return;
    // Marked before the tracking, so that it already finds the permanently failed ids ineligible.
    m_stateMachine->markResumeIneligible(failed);
    auto tracking = m_stateMachine->trackResumeCandidatesOffMainThread(assets);
    co_await std::move(tracking);
    if (!isScanUsable(launch, scan)) co_return;
    auto recording = m_stateMachine->recordMissingAssetDates(assets);
    co_await std::move(recording);

    if (!isScanUsable(launch, scan)) co_return;
    // Registration is skipped without a semantic search service; the library still gets the
    // assets.
    if (m_dependencies.semanticSearch) {
        auto registering = m_dependencies.semanticSearch->registerAssets(processing::assetList(assets));
        co_await std::move(registering);
    }

    if (!isScanUsable(launch, scan)) co_return;
    markLaunchPhase(LaunchPhase::folderRegistrationEnd);
    // The last use of scan.assets, which is why it can be moved.
    auto updating = m_library.updateAssetsOffMainThread(std::move(scan.assets));
    co_await std::move(updating);
}

// There is no co_await in here, so a suspended launch cannot resume halfway through. Pending saves
// and the prepared walk are dropped first, then the sources stop, and only then are the assets and
// folders cleared, so that no running import fills them again. The state machine and the search
// engine follow once the library is empty.
void LibrarySession::prepareForReset() {
    if (m_presentationSaveTask) m_presentationSaveTask->cancel();
    m_preparedWalkCancellation.cancel();
    m_preparedWalk.reset();
    m_presentationEpoch.reset();
    logLifecycle(QStringLiteral("LibrarySession: Preparing in-memory library state for reset"));
    m_ingestionCoordinator.prepareForReset();

    logLifecycle(QStringLiteral("LibrarySession: Clearing loaded assets"));
    m_library.setAssets(library::ScreenshotSourceSet());
    m_library.setCurrentAssetFingerprint(QString());

    // A window's selected folder goes with the saved folders.
    logLifecycle(QStringLiteral("LibrarySession: Clearing folder selection state"));
    m_library.setSavedFolders({});

    logLifecycle(QStringLiteral("LibrarySession: Resetting state machine"));
    if (m_stateMachine) m_stateMachine->handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::resetRequested));

    logLifecycle(QStringLiteral("LibrarySession: Resetting search engine"));
    m_searchEngine.resetMetadataCache();
    m_searchEngine.resetRetrievalCoordinator();
    m_searchEngine.resetCorpusIndex();

    // Lets the next startSourcesIfNeeded() start the sources and the hand-off again.
    m_hasStartedSources = false;
    logLifecycle(QStringLiteral("LibrarySession: In-memory reset preparation complete"));
}

// Cancels the pending presentation save and stops the sources, but leaves the loaded assets, the
// state machine and the search engine as they are.
void LibrarySession::prepareForTermination() {
    if (m_presentationSaveTask) m_presentationSaveTask->cancel();
    m_ingestionCoordinator.prepareForTermination();
}

// Timing is optional; without it the marks throughout the launch do nothing.
void LibrarySession::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

} // namespace glimmerdeck::sources
