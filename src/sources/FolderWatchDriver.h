#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"

#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace glimmerdeck::sources {

class FolderImportCoordinator;
class FolderWatchOwner;

// The road from a change in a watched folder to new screenshots in the library, over the
// coordinator's state: a watcher per folder; each change signal becomes one serialised event
// operation that counts the folder's images and, when the count grew, starts the window capture;
// 0.5 s after the last event's operation the folder is rescanned on the coordinator's watcherQueue,
// named when automatic naming is on, and handed to the owner's processing pass. Every step is
// dropped once the folder's watcher generation changed. Main thread only.
class FolderWatchDriver {
public:
    static constexpr std::chrono::milliseconds kDebounce{500};

    // `launchTiming` (optional) is told when a start's initial count begins and ends.
    FolderWatchDriver(FolderImportCoordinator& coordinator, FolderWatchOwner& owner,
                      std::shared_ptr<Clock> clock = Clock::system(),
                      std::shared_ptr<LaunchTimingMarking> launchTiming = nullptr);
    FolderWatchDriver(const FolderWatchDriver&) = delete;
    FolderWatchDriver& operator=(const FolderWatchDriver&) = delete;

    // Starts watching the folder unless it is watched already; without deferred counts its current
    // count (a full scan, here and now) becomes its baseline.
    void startWatching(const QUrl& folder);
    // Stops watching the root and every watched folder within it.
    void stopWatching(const QUrl& root);

private:
    void handleChange(const QUrl& key, const QUuid& generation);
    QCoro::Task<> countAfterEvent(QUrl key, QUuid generation, CancellationToken token);
    void scheduleRescan(const QUrl& key, const QUuid& generation);
    QCoro::Task<> rescan(QUrl key, QUuid generation, CancellationToken token);
    void handleStartFailure(const QUrl& key, const QUuid& generation, platform::RecursiveFolderWatcher::StartError error);

    FolderImportCoordinator& m_coordinator;
    FolderWatchOwner& m_owner;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<LaunchTimingMarking> m_launchTiming;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::sources
