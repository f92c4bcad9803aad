/*
 * Turns app lifecycle events into calls on the screenshot library and the Photos import
 * coordinator, which do the scanning and fetching. One phase value records what has already run,
 * so repeated start-up calls have no effect until a reset sets the progress back. Notifications
 * reach their handlers through a post to the main thread, guarded by m_lifetime. Switching Photos
 * off drops its screenshots from memory at once and hands their ids to a cancellable task that
 * deletes the stored data later. Reset and termination share one stop routine; only reset clears
 * the Photos state, and only termination removes the observers.
 */
#include "sources/IngestionCoordinator.h"

#include "core/Executor.h"
#include "core/TaskHandle.h"
#include "library/AppNotifications.h"
#include "library/PhotosLibraryService.h"
#include "logging/AppLogger.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/PhotosImportCoordinator.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"

#include <QPointer>

namespace glimmerdeck::sources {

namespace {

using Progress = IngestionCoordinator::StartupProgress;

void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::appLifecycle); }
void logInfo(const QString& message) { AppLogger::info(message, LoggingConfig::Category::appLifecycle); }

// The two start-up facts share one enum, so each is true for two of its four values;
// startedAndFoldersRestored satisfies both helpers.
bool hasStarted(Progress progress) {
    return progress == Progress::started || progress == Progress::startedAndFoldersRestored;
}
bool hasRestoredFolders(Progress progress) {
    return progress == Progress::foldersRestored || progress == Progress::startedAndFoldersRestored;
}

} // namespace

IngestionCoordinator::IngestionCoordinator(ScreenshotLibrary& library, Dependencies dependencies)
    : m_library(library), m_photosImportCoordinator(library.photosImportCoordinator()),
      m_dependencies(std::move(dependencies)) {
    // A caller can pass a null clock in spite of the default in Dependencies, and the Photos
    // clean-up sleeps on the clock without testing it.
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
}

IngestionCoordinator::~IngestionCoordinator() { removeObservers(); }

PhotosImportCoordinator& IngestionCoordinator::photosImportCoordinator() { return m_photosImportCoordinator; }

// The progress is recorded before the folders load, so a call made during the load returns at
// once. The other fact is kept: from started the value becomes startedAndFoldersRestored, from
// notStarted it becomes foldersRestored.
void IngestionCoordinator::restoreSavedFoldersIfNeeded() {
    const Progress progress = m_lifecyclePhase.progress;
    if (hasRestoredFolders(progress)) return;
    setProgress(progress == Progress::notStarted ? Progress::foldersRestored : Progress::startedAndFoldersRestored);
    m_library.loadSavedFolders();
}

// Independent of folder restoring: when the folders came first, the progress goes from
// foldersRestored to startedAndFoldersRestored, and the saved folders are not loaded here. The
// observers go in before the first scan and status check.
void IngestionCoordinator::start() {
    const Progress progress = m_lifecyclePhase.progress;
    if (hasStarted(progress)) return;
    setProgress(progress == Progress::notStarted ? Progress::started : Progress::startedAndFoldersRestored);
    installObservers();
    m_library.fetchDesktopScreenshots();
    m_library.checkPhotosLibraryStatus();
}

// Registration has its own flag because a reset returns the progress to notStarted but keeps the
// observers. The next start() then gets here again, and without the flag it would replace the live
// registrations.
void IngestionCoordinator::installObservers() {
    if (m_lifecyclePhase.observers == Observers::installed) return;
    m_lifecyclePhase.observers = Observers::installed;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_onboardingCompletedObserver = center.addObserver(
        library::AppNotification::onboardingCompleted, nullptr, &m_lifetime,
        [this](const Notification&) { postWhileAlive(&IngestionCoordinator::handleOnboardingCompleted); });
    m_photosLibrarySettingChangedObserver = center.addObserver(
        library::AppNotification::photosLibrarySettingChanged, nullptr, &m_lifetime,
        [this](const Notification&) { postWhileAlive(&IngestionCoordinator::handlePhotosLibrarySettingChanged); });
}

// Handlers that were already posted are not withdrawn by this; they still run as long as the
// coordinator exists.
void IngestionCoordinator::removeObservers() {
    m_onboardingCompletedObserver.reset();
    m_photosLibrarySettingChangedObserver.reset();
    m_lifecyclePhase.observers = Observers::absent;
}

// The raw `this` is used only after the weak pointer to m_lifetime proves non-null. m_lifetime is
// a member, so the pointer clears when the coordinator is destroyed, and a handler still queued
// then does nothing.
void IngestionCoordinator::postWhileAlive(void (IngestionCoordinator::*handler)()) {
    Executor::mainThread().post([alive = QPointer<QObject>(&m_lifetime), this, handler] {
        if (alive) (this->*handler)();
    });
}

void IngestionCoordinator::handleOnboardingCompleted() {
    restoreSavedFoldersIfNeeded();
    // Read after the restore, so folders loaded just now are scanned too. The loop walks its own
    // copy of the list, which a change to the library's list during a scan does not disturb.
    const QList<QUrl> folders = m_library.savedFolders();
    logDebug(QStringLiteral("Onboarding completed, scanning %1 selected folders").arg(folders.size()));
    for (const QUrl& folder : folders) {
        // Each pass runs on its own; the folder import coordinator keeps one pass per folder.
        auto scanning = m_library.fetchScreenshotsFromFolder(folder);
        (void)scanning;
    }
    m_library.checkPhotosLibraryStatus();
}

// The notification's content is ignored: the switch is read back from the library, after the
// status check.
void IngestionCoordinator::handlePhotosLibrarySettingChanged() {
    logDebug(QStringLiteral("Photos library setting changed in Settings"));
    m_library.checkPhotosLibraryStatus();
    if (m_library.isPhotosLibraryEnabled()) {
        logDebug(QStringLiteral("Photos library enabled - fetching screenshots"));
        m_library.restartPhotosFetch(m_photosImportCoordinator, m_library.stateMachine());
    } else {
        logDebug(QStringLiteral("Photos library disabled - removing photos assets"));
        disablePhotosImport();
    }
}

// Works in two halves: collect and split while the library still holds its Photos items, then
// stop, clear and schedule. The ids are the union of known and loaded ones: known {a, b} with
// loaded Photos items {b, c} gives {a, b, c} to delete.
void IngestionCoordinator::disablePhotosImport() {
    const library::ScreenshotSourceSet& assets = m_library.assets();
    QSet<QString> ids = m_library.knownPhotosAssetIds();
    library::ScreenshotSourceSet kept;
    kept.reserve(assets.size());
    for (const library::ScreenshotSource& asset : assets) {
        if (asset.photosAsset()) {
            ids.insert(asset.id());
        } else {
            kept.append(asset);
        }
    }

    // Fetching stops and its session is invalidated before the list is replaced, so that a fetch
    // under way does not put Photos items back into it.
    m_photosImportCoordinator.stopFetchingAndObserving();
    m_library.invalidatePhotosFetchSession();
    m_library.setAssets(std::move(kept));
    m_library.setKnownPhotosAssetIds({});
    // The partial reset is enough here: the known ids were emptied just above, and the library
    // already reports Photos as off.
    resetPhotosViewState(false);
    m_library.stopObservingPhotosLibrary();
    if (const QPointer<processing::ScreenshotStateMachine> machine = m_library.stateMachine()) {
        machine->applySourceLoadingChange(processing::SourceLoadingChange::clearWindows);
        machine->clearPhotosProcessingState();
    }
    // The lambda captures nothing, so it does not depend on this coordinator still existing when
    // it runs.
    Executor::mainThread().post([] {
        // The cache guards itself; the image loader is where the app reaches it.
        if (const auto photos = library::PhotosLibraryService::shared()) photos->imageLoader().clearThumbnailCache();
    });

    PhotosCleanupServices services{m_dependencies.clock, m_dependencies.maintenance, m_library.persistence()};
    // The import coordinator holds the handle, so the clean-up can be cancelled from there; a
    // cancel within the grace period leaves the stored data untouched. The coroutine takes ids and
    // services by value and so keeps its own copies, whatever becomes of this lambda.
    m_photosImportCoordinator.cleanupTask =
        TaskHandle::start([ids = std::move(ids), services = std::move(services)](CancellationToken token) {
            return runPhotosDisableCleanup(ids, services, std::move(token));
        });
}

void IngestionCoordinator::resetPhotosViewState(bool whole) {
    ScreenshotLibrary& photos = m_library;
    if (whole) {
        photos.setKnownPhotosAssetIds({});
        photos.setPhotosLibraryEnabled(false);
    }
    photos.setPhotosLoadingState(PhotosLoadingChange::of(PhotosLoadingChange::Kind::endPagination));
    photos.setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(false));
    photos.setPhotosLibraryCount(0);
    photos.setPhotosLoadedDays(0);
    photos.setPhotosLoadedSince(std::nullopt);
    photos.setLastLoadedPhotosCount(std::nullopt);
    photos.setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(false));
    photos.setPhotosLoadingState(PhotosLoadingChange::setInitialLoad(true));
    photos.setPhotosLoadingState(PhotosLoadingChange::of(PhotosLoadingChange::Kind::resetFirstLoad));
    photos.setSkipCachedPhotosHydrationOnNextEnable(true);

    // Without settings only the in-memory state is reset. The enabled key is written for a whole
    // reset alone, since on the other path the switch is already off.
    if (Settings* settings = m_dependencies.settings.get()) {
        if (whole) settings->setBool(PhotosProviderLibraryService::enabledKey, false);
        settings->setInt(PhotosProviderLibraryService::loadedDaysKey, 0);
        settings->setBool(PhotosProviderLibraryService::hasLoadedAllKey, false);
        settings->setBool(PhotosProviderLibraryService::pendingLoadAllKey, false);
    }
}

// Sources of new work stop before the work itself is cancelled: watchers and observation first,
// then the Photos tasks, then the fetch session. Folder access ends only after the watchers that
// rely on it have stopped. `note` is a plain function pointer, so only functions and lambdas
// without captures fit.
void IngestionCoordinator::stopFolderAndPhotosWork(void (*note)(const QString&)) {
    note(QStringLiteral("IngestionCoordinator: Stopping folder watchers"));
    m_library.clearDeferredRenameScans();
    FolderImportCoordinator& folders = m_library.folderImportCoordinator();
    folders.stopAllWatching();
    folders.endSecurityScopedAccess();

    note(QStringLiteral("IngestionCoordinator: Stopping Photos observation"));
    m_library.stopObservingPhotosLibrary();

    note(QStringLiteral("IngestionCoordinator: Cancelling Photos tasks"));
    m_photosImportCoordinator.cancelAllWork();

    note(QStringLiteral("IngestionCoordinator: Invalidating Photos fetch sessions"));
    m_library.invalidatePhotosFetchSession();
}

// Putting the progress back lets start() and restoreSavedFoldersIfNeeded() run again afterwards.
// The Photos state is cleared last, once nothing is left running that could refill it. No stored
// Photos data is deleted from here.
void IngestionCoordinator::prepareForReset() {
    logInfo(QStringLiteral("IngestionCoordinator: Preparing ingestion state for reset"));
    setProgress(Progress::notStarted);
    stopFolderAndPhotosWork(logInfo);
    logInfo(QStringLiteral("IngestionCoordinator: Clearing Photos state"));
    resetPhotosViewState(true);
    logInfo(QStringLiteral("IngestionCoordinator: Reset preparation complete"));
}

// Nothing sets the kind back to active, so a second call returns at once. Unlike a reset, this
// leaves the Photos view state and the saved defaults as they are, for the next launch to read.
void IngestionCoordinator::prepareForTermination() {
    if (m_lifecyclePhase.kind == LifecyclePhase::Kind::terminating) return;
    m_lifecyclePhase.kind = LifecyclePhase::Kind::terminating;
    stopFolderAndPhotosWork([](const QString&) {});
    removeObservers();
}

} // namespace glimmerdeck::sources
