/*
 * Keeps the per-folder state of watched folders and decides which results may still act on it.
 * Most tables share the folderKey form of a URL as key, and a watcher's generation is the test for
 * staleness: events, launch scans and discards that carry an old one are dropped. Coroutines here
 * can outlive the coordinator or be replaced while suspended, so after each wait they check the
 * alive token first and then their own id before touching members. Separately, it decides which
 * source names a file when sources are nested.
 */
#include "sources/FolderImportCoordinator.h"
#include "logging/LogPrivacyRedactor.h"

#include "logging/AppLogger.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/FolderKey.h"

#include <utility>

namespace glimmerdeck::sources {

FolderImportCoordinator::FolderImportCoordinator(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

// A prefix new to the set gets the present time as its cutoff, while one already there keeps its
// older cutoff. Adding a removed source again therefore restarts its cutoff, even if an enclosing
// source had kept the old one.
void FolderImportCoordinator::updateNamingSources(const QList<QUrl>& folders) {
    QSet<QString> prefixes;
    for (const QUrl& folder : folders) prefixes.insert(folderKey(folder).toLocalFile());
    const QDateTime now = m_clock->wallNow();
    for (const QString& prefix : std::as_const(prefixes)) {
        if (!m_namingSourcePrefixes.contains(prefix)) m_inheritedNamingCutoffs.insert(prefix, now);
    }
    // A cutoff stays while some source still encloses it: a nested source's cutoff outlives its own removal.
    m_inheritedNamingCutoffs.removeIf([&prefixes](const auto& cutoff) {
        return std::none_of(prefixes.cbegin(), prefixes.cend(),
                            [&cutoff](const QString& prefix) { return cutoff.key().startsWith(prefix); });
    });
    // Replaced last, because the loop above tells new prefixes from known ones by the previous
    // set.
    m_namingSourcePrefixes = std::move(prefixes);
}

// The longest source prefix that matches owns the file. With sources /a and /a/b, the file
// /a/b/x.png is refused for /a and goes on to the cutoff test for /a/b. When no source matches,
// the cutoffs alone decide.
bool FolderImportCoordinator::shouldNameAsset(const library::ScreenshotSource& asset, const QUrl& folder) const {
    const library::CustomAsset* file = asset.customAsset();
    if (!file) return false;
    const QString folderPrefix = folderKey(folder).toLocalFile();
    const QString assetPath = file->url.toLocalFile();
    QString mostSpecific;
    for (const QString& prefix : m_namingSourcePrefixes) {
        if (assetPath.startsWith(prefix) && prefix.size() > mostSpecific.size()) mostSpecific = prefix;
    }
    if (!mostSpecific.isEmpty() && mostSpecific != folderPrefix) return false;
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    // A file without a creation date counts as older than the cutoffs, so any cutoff that covers
    // it refuses it.
    const QDateTime created = file->creationDate.value_or(distantPast);
    for (auto it = m_inheritedNamingCutoffs.cbegin(); it != m_inheritedNamingCutoffs.cend(); ++it) {
        // Applies the cutoffs of the folder itself and of sources nested in it, including removed
        // ones. If /a/b has the cutoff 10:00, /a does not name a file in it created at 09:59, but
        // does name one created at exactly 10:00 once /a/b is no longer a source.
        if (it.key().startsWith(folderPrefix) && assetPath.startsWith(it.key()) && created < it.value()) return false;
    }
    return true;
}

bool FolderImportCoordinator::isCurrentWatcherGeneration(const QUrl& folder, const QUuid& generation) const {
    const auto it = watcherGenerations.constFind(folderKey(folder));
    return it != watcherGenerations.cend() && *it == generation;
}

// The first count for a folder is stored and gives none; later calls return that stored value and
// leave it unchanged. Calls with 5 and then 8 return none and then 5, and 5 stays stored.
std::optional<int> FolderImportCoordinator::baselineScreenshotCount(const QUrl& folder, int count) {
    const QUrl key = folderKey(folder);
    if (const auto it = screenshotCounts.constFind(key); it != screenshotCounts.cend()) return *it;
    screenshotCounts.insert(key, count);
    return std::nullopt;
}

QHash<QUrl, QUuid> FolderImportCoordinator::watcherGenerationsWithin(const QList<QUrl>& folders) const {
    QHash<QUrl, QUuid> snapshot;
    for (auto it = watcherGenerations.cbegin(); it != watcherGenerations.cend(); ++it) {
        const bool within = std::any_of(folders.cbegin(), folders.cend(), [&it](const QUrl& folder) {
            return DesktopScreenshotScanner::isURLWithinFolder(it.key(), folder);
        });
        if (within) snapshot.insert(it.key(), it.value());
    }
    return snapshot;
}

QCoro::Task<SavedFolderLaunchScan> FolderImportCoordinator::startLaunchScan(QList<QUrl> folders, LaunchScanBody body,
                                                                            CancellationToken token) {
    // At most one scan is current. The caller waiting on the replaced one finds a different id
    // when it resumes and gets a cancelled result.
    if (m_launchScanTask) m_launchScanTask->cancel();
    const QHash<QUrl, QUuid> snapshot = watcherGenerationsWithin(folders);
    const QUuid id = QUuid::createUuid();
    // Shared with the task, so the result has a place to go even if this coroutine is no longer
    // there to read it.
    auto record = std::make_shared<std::optional<SavedFolderLaunchScan>>();
    auto task = TaskHandle::start([body = std::move(body), folders, snapshot, record](CancellationToken scanToken) -> QCoro::Task<> {
        auto scanning = body(folders, snapshot, scanToken);
        record->emplace(co_await std::move(scanning));
    });
    m_launchScanID = id;
    m_launchScanTask = task;
    const std::weak_ptr<const int> alive = m_alive;
    {
        // Cancelling the caller's token cancels the task too; the registration ends with this
        // block, once the task has finished.
        const CancellationRegistration forwarding = token.onCancel([task] { task->cancel(); });
        auto finishing = TaskHandle::finished(task);
        co_await std::move(finishing);
    }
    // The alive test must come first, since reading m_launchScanID is invalid after the
    // coordinator is destroyed.
    if (alive.expired() || m_launchScanID != id) co_return SavedFolderLaunchScan::cancelled(folders, snapshot);
    m_launchScanTask.reset();
    m_launchScanID.reset();
    // An empty record means that the body ended without producing a scan.
    if (token.isCancelled() || task->isCancelled() || !*record) co_return SavedFolderLaunchScan::cancelled(folders, snapshot);
    SavedFolderLaunchScan scan = std::move(**record);
    co_return scan;
}

// One replaced or removed watcher makes the whole scan stale; a scan that covered no watcher stays
// current unless it was cancelled.
bool FolderImportCoordinator::isLaunchScanCurrent(const SavedFolderLaunchScan& scan) const {
    if (scan.isCancelled) return false;
    for (auto it = scan.watcherGenerations.cbegin(); it != scan.watcherGenerations.cend(); ++it) {
        if (!isCurrentWatcherGeneration(it.key(), it.value())) return false;
    }
    return true;
}

void FolderImportCoordinator::applyLaunchScanCounts(const SavedFolderLaunchScan& scan) {
    if (scan.isCancelled) return;
    for (auto it = scan.watcherGenerations.cbegin(); it != scan.watcherGenerations.cend(); ++it) {
        const QUrl& key = it.key();
        const auto count = scan.completeFolderCounts.constFind(key);
        // Checked per folder, so one stale watcher does not block the others. A count already
        // present wins over the scan's, and a folder without a complete count stays without a
        // baseline.
        if (isCurrentWatcherGeneration(key, it.value()) && !screenshotCounts.contains(key) &&
            count != scan.completeFolderCounts.cend()) {
            screenshotCounts.insert(key, *count);
        }
    }
}

void FolderImportCoordinator::cancelLaunchScan() {
    // The id goes first, so a waiter that resumes because of the cancel no longer matches and
    // leaves the members alone.
    m_launchScanID.reset();
    if (m_launchScanTask) m_launchScanTask->cancel();
    m_launchScanTask.reset();
}

void FolderImportCoordinator::enqueueFolderEvent(const QUrl& folder, const QUuid& generation, Operation operation) {
    const QUrl key = folderKey(folder);
    if (!isCurrentWatcherGeneration(key, generation)) return;
    if (const auto it = m_eventTasks.find(key); it != m_eventTasks.end()) {
        // One slot only: if B and C arrive while A runs, C replaces B and the folder runs A, then
        // C.
        it->pendingOperation = std::move(operation);
        return;
    }
    const QUuid id = QUuid::createUuid();
    auto task = TaskHandle::start([this, alive = std::weak_ptr<const int>(m_alive), key, generation, id,
                                   operation = std::move(operation)](CancellationToken token) {
        return runEvents(this, alive, key, generation, id, operation, std::move(token));
    });
    m_eventTasks.insert(key, EventTaskEntry{id, std::move(task), {}});
}

QCoro::Task<> FolderImportCoordinator::runEvents(FolderImportCoordinator* self, std::weak_ptr<const int> alive, QUrl key,
                                                 QUuid generation, QUuid id, Operation operation, CancellationToken token) {
    Operation current = std::move(operation);
    while (!token.isCancelled() && !alive.expired() && self->isCurrentWatcherGeneration(key, generation)) {
        try {
            auto running = current(token);
            co_await std::move(running);
        } catch (const CancellationError&) {
        }
        if (alive.expired()) co_return;
        const auto it = self->m_eventTasks.find(key);
        // A missing entry or another id means that this run was removed or succeeded by a newer
        // one, whose pending operation must not be taken.
        if (it == self->m_eventTasks.end() || it->id != id) co_return;
        if (!it->pendingOperation) break;
        current = std::exchange(it->pendingOperation, Operation());
    }
    // No suspension since the last look at the entry: an event arriving now finds no entry and starts anew.
    if (!alive.expired()) self->finishEventTask(key, id);
}

void FolderImportCoordinator::finishEventTask(const QUrl& key, const QUuid& id) {
    // The id test matters when the loop ends on a cancel or a changed generation, as the key may
    // by then belong to a newer task.
    if (const auto it = m_eventTasks.constFind(key); it != m_eventTasks.cend() && it->id == id) m_eventTasks.erase(it);
}

bool FolderImportCoordinator::hasEventTask(const QUrl& folder) const { return m_eventTasks.contains(folderKey(folder)); }

void FolderImportCoordinator::removeEventTask(const QUrl& key) {
    if (const auto it = m_eventTasks.constFind(key); it != m_eventTasks.cend()) {
        it->task->cancel();
        m_eventTasks.erase(it);
    }
}

void FolderImportCoordinator::discardWatcher(const QUrl& folder, const QUuid& generation) {
    const QUrl key = folderKey(folder);
    // A late call for a watcher that has been replaced must not tear down its successor.
    if (!isCurrentWatcherGeneration(key, generation)) return;
    watchers.erase(key); // its reader stops before the erase returns
    watcherGenerations.remove(key);
    screenshotCounts.remove(key);
    removeEventTask(key);
    if (const auto item = debounceWorkItems.constFind(key); item != debounceWorkItems.cend()) {
        (*item)->cancel();
        debounceWorkItems.erase(item);
    }
    cancelLaunchScan();
}

void FolderImportCoordinator::forgetFolderTree(const QUrl& root) {
    // Keys are collected first, because removing entries during the walk would invalidate the
    // iterator.
    QList<QUrl> within;
    for (auto it = watcherGenerations.cbegin(); it != watcherGenerations.cend(); ++it) {
        if (DesktopScreenshotScanner::isURLWithinFolder(it.key(), root)) within << it.key();
    }
    for (const QUrl& key : std::as_const(within)) {
        watcherGenerations.remove(key);
        screenshotCounts.remove(key);
        removeEventTask(key);
    }
    cancelLaunchScan();
}

void FolderImportCoordinator::stopAllWatching() {
    cancelLaunchScan();
    m_lifetimeGeneration = QUuid::createUuid();
    // With the generations gone, an event or discard that still arrives from an old watcher fails
    // the generation check and does nothing.
    watcherGenerations.clear();
    for (const EventTaskEntry& entry : std::as_const(m_eventTasks)) entry.task->cancel();
    m_eventTasks.clear();
    for (const auto& item : std::as_const(debounceWorkItems)) item->cancel();
    debounceWorkItems.clear();
    watchers.clear();
    screenshotCounts.clear();
}

void FolderImportCoordinator::beginSecurityScopedAccess(const QUrl& url) {
    // Compares the URL as given, not its folderKey, so each stored spelling has one start and
    // later gets one stop.
    if (m_securityScopedResources.contains(url)) return;
    platform::SecurityScopedAccess::start(url.toLocalFile());
    m_securityScopedResources << url;
}

void FolderImportCoordinator::endSecurityScopedAccess() {
    // The list is emptied before the stops, so a second call finds nothing to stop twice.
    const QList<QUrl> resources = std::exchange(m_securityScopedResources, {});
    for (const QUrl& url : resources) {
        AppLogger::debug(QStringLiteral("Stopping security-scoped access for: ") + LogPrivacyRedactor::folderToken(url),
                         LoggingConfig::Category::library);
        platform::SecurityScopedAccess::stop(url.toLocalFile());
    }
}

} // namespace glimmerdeck::sources
