#pragma once

#include "core/ActorThread.h"
#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/SavedFolderLaunchScan.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace glimmerdeck::sources {

// The main-thread bookkeeping behind watched folders: per folder the watcher and its generation,
// the serialised and coalesced event handling, the pending debounce, the baseline screenshot count
// and the mark of a running folder pass; for the library the naming sources with their cutoffs, the
// launch scan in flight and the folders whose access was started here.
//
// Staleness is by generation: every piece of deferred work carries the watcher generation it was
// made for and is dropped silently once the folder's current generation differs. Every map is
// keyed by folderKey(). All members are used on the main thread only. Destruction releases and
// cancels nothing: running tasks find the coordinator gone and end.
class FolderImportCoordinator {
public:
    // One handling of a folder's change; it stops early when its token is cancelled.
    using Operation = std::function<QCoro::Task<>(CancellationToken)>;
    using LaunchScanBody =
        std::function<QCoro::Task<SavedFolderLaunchScan>(QList<QUrl>, QHash<QUrl, QUuid>, CancellationToken)>;

    explicit FolderImportCoordinator(std::shared_ptr<Clock> clock = Clock::system());
    FolderImportCoordinator(const FolderImportCoordinator&) = delete;
    FolderImportCoordinator& operator=(const FolderImportCoordinator&) = delete;

    // The folder road's state, read and written by its owner (FolderWatchDriver) in the road's order.
    DesktopScreenshotScanner scanner;
    bool defersInitialCounts = false; // while set, a new watcher records no initial count
    QHash<QUrl, QUuid> watcherGenerations;
    std::map<QUrl, std::unique_ptr<platform::RecursiveFolderWatcher>> watchers;
    QHash<QUrl, int> screenshotCounts; // last complete count: the baseline for new screenshots
    QSet<QUrl> processingFolders;      // folders whose processing pass runs
    QHash<QUrl, std::shared_ptr<TaskHandle>> debounceWorkItems;
    ActorThread watcherQueue{QStringLiteral("com.qvx.glimmerdeck.folder-watcher")}; // debounced rescans

    // Replaces the naming sources; each source new to the set gets now as its naming cutoff.
    void updateNamingSources(const QList<QUrl>& folders);
    // Whether automatic naming may rename `asset` for an event of `folder`: never a Photos item, only
    // for its most specific naming source, never when created before that source's cutoff.
    bool shouldNameAsset(const library::ScreenshotSource& asset, const QUrl& folder) const;

    bool isCurrentWatcherGeneration(const QUrl& folder, const QUuid& generation) const;
    // The stored count when there is one (left as it is); otherwise stores `count` and answers none.
    std::optional<int> baselineScreenshotCount(const QUrl& folder, int count);
    QUuid lifetimeGeneration() const { return m_lifetimeGeneration; }

    // The watcher generations of the folders within `folders`: what a scan of them is current against.
    QHash<QUrl, QUuid> watcherGenerationsWithin(const QList<QUrl>& folders) const;
    // Runs one launch scan, superseding (and so cancelling) any earlier one; a superseded or
    // cancelled scan answers SavedFolderLaunchScan::cancelled with its folders and snapshot.
    QCoro::Task<SavedFolderLaunchScan> startLaunchScan(QList<QUrl> folders, LaunchScanBody body,
                                                       CancellationToken token = {});
    // Not cancelled, and every folder of the scan still has the generation recorded there.
    bool isLaunchScanCurrent(const SavedFolderLaunchScan& scan) const;
    // Stores the scan's complete counts of folders still current that have no count yet.
    void applyLaunchScanCounts(const SavedFolderLaunchScan& scan);
    void cancelLaunchScan();

    // Runs the folder's operations one at a time: while one runs, the newest waits and replaces any
    // that waited before it. Dropped when the generation is not current, also while waiting.
    void enqueueFolderEvent(const QUrl& folder, const QUuid& generation, Operation operation);
    bool hasEventTask(const QUrl& folder) const;

    // When the generation is current: stops the folder's watcher and forgets the folder.
    void discardWatcher(const QUrl& folder, const QUuid& generation);
    // Forgets generations, counts and event tasks of every folder within the root.
    void forgetFolderTree(const QUrl& root);
    // Stops and forgets every folder; the processing marks, naming sources and access list stay.
    void stopAllWatching();

    // Starts access to the URL once, however often it is asked; endSecurityScopedAccess stops them all.
    void beginSecurityScopedAccess(const QUrl& url);
    void endSecurityScopedAccess();

private:
    struct EventTaskEntry {
        QUuid id;
        std::shared_ptr<TaskHandle> task;
        Operation pendingOperation;
    };

    static QCoro::Task<> runEvents(FolderImportCoordinator* self, std::weak_ptr<const int> alive, QUrl key,
                                   QUuid generation, QUuid id, Operation operation, CancellationToken token);
    void finishEventTask(const QUrl& key, const QUuid& id);
    void removeEventTask(const QUrl& key);

    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
    QSet<QString> m_namingSourcePrefixes;
    QHash<QString, QDateTime> m_inheritedNamingCutoffs;
    std::shared_ptr<TaskHandle> m_launchScanTask;
    std::optional<QUuid> m_launchScanID;
    QHash<QUrl, EventTaskEntry> m_eventTasks;
    QUuid m_lifetimeGeneration = QUuid::createUuid();
    QList<QUrl> m_securityScopedResources;
};

} // namespace glimmerdeck::sources
