/*
 * Carries a watched folder from change signal to library rescan by chaining a count, a delayed
 * rescan and optional naming, with the state held in the coordinator. Slow file work runs on other
 * executors with a copy of the scanner, and the coroutines resume to update the shared state.
 * Since the driver may be destroyed or the folder restarted during any wait, continuations test a
 * weak reference to m_alive before touching members, and then the folder's generation before
 * storing or handing on a result.
 */
#include "sources/FolderWatchDriver.h"
#include "logging/LogPrivacyRedactor.h"

#include "core/AsyncKit.h"
#include "logging/AppLogger.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderKey.h"

namespace glimmerdeck::sources {

namespace {

constexpr auto kCategory = LoggingConfig::Category::library;

} // namespace

FolderWatchDriver::FolderWatchDriver(FolderImportCoordinator& coordinator, Hooks hooks, std::shared_ptr<Clock> clock,
                                     std::shared_ptr<LaunchTimingMarking> launchTiming)
    : m_coordinator(coordinator), m_hooks(std::move(hooks)), m_clock(std::move(clock)), m_launchTiming(std::move(launchTiming)) {}

void FolderWatchDriver::startWatching(const QUrl& folder) {
    const QUrl key = folderKey(folder);
    // A folder already watched keeps its generation, baseline and pending work; a new generation
    // here would make its running steps stale.
    if (m_coordinator.watchers.count(key)) return;
    const QUuid generation = QUuid::createUuid();
    // The generation and the start-report mark are stored before the watcher is built, so its
    // callbacks find both in place from the first call.
    m_coordinator.watcherGenerations.insert(key, generation);
    m_coordinator.screenshotCounts.remove(key);
    m_pendingStartReports.insert(key, generation);
    // The count is started without waiting for it, so the watcher is created below however long
    // the folder takes to read.
    if (!m_coordinator.defersInitialCounts) countInitially(key, generation);
    const std::weak_ptr<const int> alive = m_alive;
    platform::RecursiveFolderWatcher::Callbacks callbacks{
        [this, alive, key, generation] {
            if (!alive.expired()) handleChange(key, generation);
        },
        [this, alive, key, generation](platform::RecursiveFolderWatcher::StartError error) {
            if (!alive.expired()) handleStartFailure(key, generation, error);
        },
        [key] {
            AppLogger::warning(QStringLiteral("Folder monitoring reached the inotify watch limit "
                                              "(fs.inotify.max_user_watches); new subfolders of %1 are not watched")
                                   .arg(LogPrivacyRedactor::folderToken(key)),
                               kCategory);
        }};
    m_coordinator.watchers[key] = std::make_unique<platform::RecursiveFolderWatcher>(key.toLocalFile(), std::move(callbacks));
}

// Takes the folder's first baseline on the pool. The key and generation are taken by value because
// the coroutine outlives the call that started it, and launchTiming is copied so that the end can
// be marked even when the driver is gone by then.
QCoro::Task<> FolderWatchDriver::countInitially(QUrl key, QUuid generation) {
    const std::weak_ptr<const int> alive = m_alive;
    const std::shared_ptr<LaunchTimingMarking> launchTiming = m_launchTiming;
    if (launchTiming) launchTiming->mark(LaunchPhase::folderWatchInitialCountBegin);
    // The scanner is copied into the job, which therefore touches neither the driver nor the
    // coordinator from the pool thread.
    auto counting = runOn(Executor::pool(), [scanner = m_coordinator.scanner, key] {
        const platform::SecurityScopedAccess::Held access(key.toLocalFile());
        return scanner.countScreenshotFiles(key);
    });
    const DesktopScreenshotScanner::CountResult count = co_await std::move(counting);
    if (launchTiming) launchTiming->mark(LaunchPhase::folderWatchInitialCountEnd);
    // An incomplete count is dropped: a baseline that is too low would make old screenshots look
    // new at the next event.
    if (alive.expired() || !count.isComplete || !m_coordinator.isCurrentWatcherGeneration(key, generation)) co_return;
    // An event counted first has set the baseline already; it stays.
    m_coordinator.baselineScreenshotCount(key, count.count);
}

void FolderWatchDriver::handleChange(const QUrl& key, const QUuid& generation) {
    if (!m_coordinator.isCurrentWatcherGeneration(key, generation)) return;
    // The watcher's first call stands for whatever happened before the watch: the folder is listed
    // again, but no change is known.
    const bool isStartReport = m_pendingStartReports.value(key) == generation;
    // The mark goes with the first call, so later calls of this watcher count as real changes. A
    // folder without a mark yields a null id above, which equals no created generation.
    if (isStartReport) m_pendingStartReports.remove(key);
    m_coordinator.enqueueFolderEvent(key, generation, [this, alive = std::weak_ptr<const int>(m_alive), key, generation,
                                                       isStartReport](CancellationToken token) -> QCoro::Task<> {
        // The lambda is a plain function that returns a coroutine: countAfterEvent copies its
        // arguments into its own frame, so nothing depends on these captures once it has started.
        if (alive.expired()) return []() -> QCoro::Task<> { co_return; }();
        return countAfterEvent(key, generation, isStartReport, std::move(token));
    });
}

QCoro::Task<> FolderWatchDriver::countAfterEvent(QUrl key, QUuid generation, bool isStartReport, CancellationToken token) {
    // The operation may have waited behind another one, so the folder can have been stopped since
    // the event was queued.
    if (token.isCancelled() || !m_coordinator.isCurrentWatcherGeneration(key, generation)) co_return;
    const std::weak_ptr<const int> alive = m_alive;
    if (!isStartReport && m_hooks.folderContentChanged) m_hooks.folderContentChanged();
    auto counting = runOn(Executor::pool(), [scanner = m_coordinator.scanner, key, token] {
        const platform::SecurityScopedAccess::Held access(key.toLocalFile());
        return scanner.countScreenshotFiles(key, token);
    });
    const DesktopScreenshotScanner::CountResult count = co_await std::move(counting);
    if (alive.expired() || token.isCancelled() || !m_coordinator.isCurrentWatcherGeneration(key, generation)) co_return;
    if (count.isComplete) {
        // The call answers the earlier baseline and leaves it unchanged. With 12 stored and 14
        // counted, 2 are new; with nothing stored, 14 becomes the baseline and no capture starts.
        // The stored number moves on when rescan saves the size of its listing.
        const std::optional<int> baseline = m_coordinator.baselineScreenshotCount(key, count.count);
        if (baseline && *baseline < count.count) {
            AppLogger::debug(QStringLiteral("%1 NEW screenshot(s) detected, capturing window info immediately")
                                 .arg(count.count - *baseline),
                             kCategory);
            // Started, not awaited: a capture that hangs must not hold up the folder.
            if (m_hooks.captureActiveWindow) m_hooks.captureActiveWindow();
        }
    }
    // Reached after an incomplete count as well, because the rescan makes its own listing and does
    // not use this number.
    scheduleRescan(key, generation);
}

// Restarts the folder's delay: of two calls 300 ms apart, the first is cancelled while it still
// sleeps and the second lists the folder 500 ms after its own start.
void FolderWatchDriver::scheduleRescan(const QUrl& key, const QUuid& generation) {
    if (const auto previous = m_coordinator.debounceWorkItems.constFind(key);
        previous != m_coordinator.debounceWorkItems.cend()) {
        (*previous)->cancel();
    }
    m_coordinator.debounceWorkItems.insert(
        key, TaskHandle::start([this, alive = std::weak_ptr<const int>(m_alive), key, generation](
                                   CancellationToken token) -> QCoro::Task<> {
            if (alive.expired()) return []() -> QCoro::Task<> { co_return; }();
            return rescan(key, generation, std::move(token));
        }));
}

QCoro::Task<> FolderWatchDriver::rescan(QUrl key, QUuid generation, CancellationToken token) {
    const std::weak_ptr<const int> alive = m_alive;
    auto waiting = m_clock->sleep(kDebounce, token);
    co_await std::move(waiting);
    if (alive.expired()) co_return;
    // Read before the listing starts, so the library can tell that a rename made during the
    // listing or the naming came later than the names in it.
    const qint64 revision = m_hooks.renameRevision ? m_hooks.renameRevision() : 0;
    auto scanning = runOn(m_coordinator.watcherQueue.executor(), [scanner = m_coordinator.scanner, key] {
        const platform::SecurityScopedAccess::Held access(key.toLocalFile());
        return scanner.scanFolder(key);
    });
    const DesktopScreenshotScanner::ScanResult scan = co_await std::move(scanning);
    if (alive.expired() || !m_coordinator.isCurrentWatcherGeneration(key, generation)) co_return;
    // Overwrites the baseline, so it can also fall: after deletions take it from 14 to 10, an 11th
    // file counts as new again. An incomplete listing leaves it alone but is still handed on
    // below.
    if (scan.isComplete) m_coordinator.screenshotCounts.insert(key, int(scan.sources.size()));
    if (m_hooks.isAutomaticNamingEnabled && m_hooks.nameNewScreenshots && m_hooks.isAutomaticNamingEnabled(key)) {
        // The callbacks given to the naming pass hold the coordinator's pointer instead of the
        // driver's, and test alive before following it.
        FolderImportCoordinator* coordinator = &m_coordinator;
        auto naming = m_hooks.nameNewScreenshots(
            scan.sources, key,
            [alive, coordinator, key, generation] {
                return !alive.expired() && coordinator->isCurrentWatcherGeneration(key, generation);
            },
            [alive, coordinator, key](const library::ScreenshotSource& source) {
                return !alive.expired() && coordinator->shouldNameAsset(source, key);
            });
        // Naming is awaited before the library gets the listing, and since it can take a while,
        // the folder is checked again afterwards.
        co_await std::move(naming);
        if (alive.expired() || !m_coordinator.isCurrentWatcherGeneration(key, generation)) co_return;
    }
    if (m_hooks.rescanFolder) m_hooks.rescanFolder(key, scan.sources, revision);
}

// Removes the folder's watch state, so that a later startWatching is not turned away by the entry
// in watchers. A late failure from a replaced watcher stops at the generation check and leaves the
// newer watch and its mark untouched.
void FolderWatchDriver::handleStartFailure(const QUrl& key, const QUuid& generation,
                                           platform::RecursiveFolderWatcher::StartError error) {
    if (!m_coordinator.isCurrentWatcherGeneration(key, generation)) return;
    m_pendingStartReports.remove(key);
    m_coordinator.discardWatcher(key, generation);
    const QString message =
        error.kind == platform::RecursiveFolderWatcher::StartError::Kind::inaccessibleRoot
            ? QStringLiteral("Folder monitoring could not access source (OS error: %1)").arg(error.errorNumber)
            : QStringLiteral("Folder monitoring could not start event stream");
    AppLogger::log(LoggingConfig::LogLevel::error, message, kCategory, false);
}

void FolderWatchDriver::stopWatching(const QUrl& root) {
    // Generations are forgotten first, so work still running for these folders finds itself stale
    // while their watchers are being stopped below.
    m_coordinator.forgetFolderTree(root);
    for (auto it = m_coordinator.watchers.begin(); it != m_coordinator.watchers.end();) {
        if (!DesktopScreenshotScanner::isURLWithinFolder(it->first, root)) {
            ++it;
            continue;
        }
        // Copied because the erase destroys the map node that holds the key, which is still needed
        // for the other tables.
        const QUrl key = it->first;
        it = m_coordinator.watchers.erase(it); // its reader stops before the erase returns
        m_coordinator.screenshotCounts.remove(key);
        m_pendingStartReports.remove(key);
        if (const auto item = m_coordinator.debounceWorkItems.constFind(key);
            item != m_coordinator.debounceWorkItems.cend()) {
            (*item)->cancel();
            m_coordinator.debounceWorkItems.erase(item);
        }
    }
}

} // namespace glimmerdeck::sources
