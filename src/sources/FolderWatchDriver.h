#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LaunchTimingMarking.h"
#include "library/ScreenshotSourceSet.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace glimmerdeck::sources {

class FolderImportCoordinator;

// The road from a change in a watched folder to new screenshots in the library, over the
// coordinator's state: a watcher per folder; each change signal becomes one serialised event
// operation that counts the folder's images and, when the count grew, starts the window capture;
// 0.5 s after the last event's operation the folder is listed once on the coordinator's
// watcherQueue, and that listing gives the folder's count, the naming pass (when automatic naming
// is on) and the library's rescan. Every step is dropped once the folder's watcher generation
// changed. Main thread only.
class FolderWatchDriver {
public:
    static constexpr std::chrono::milliseconds kDebounce{500};

    // What the road needs of the library, bound by it; called on the main thread. An unset hook is
    // skipped (naming then stays off).
    struct Hooks {
        // A folder's content may have changed: the saved first grid page is no longer current. A watch's
        // own first report, which only stands for what happened before it existed, does not count.
        std::function<void()> folderContentChanged;
        // Starts capturing the frontmost window for screenshots that just arrived. The capture takes
        // its moment at once; the road never waits for it to finish.
        std::function<void()> captureActiveWindow;
        std::function<bool(const QUrl& folder)> isAutomaticNamingEnabled;
        // Renames, in place, the sources `admits` lets through, while `shouldContinue` holds.
        std::function<QCoro::Task<>(library::ScreenshotSourceSet sources, QUrl folder,
                                    std::function<bool()> shouldContinue,
                                    std::function<bool(const library::ScreenshotSource&)> admits)>
            nameNewScreenshots;
        // The library's rename revision; a listing is handed on with the revision it was taken at.
        std::function<qint64()> renameRevision;
        // One processing pass over the folder from its listing: merges its screenshots into the library.
        std::function<void(const QUrl& folder, library::ScreenshotSourceSet listing, qint64 renameRevision)> rescanFolder;
    };

    // `launchTiming` (optional) is told when a start's initial count begins and ends.
    FolderWatchDriver(FolderImportCoordinator& coordinator, Hooks hooks,
                      std::shared_ptr<Clock> clock = Clock::system(),
                      std::shared_ptr<LaunchTimingMarking> launchTiming = nullptr);
    FolderWatchDriver(const FolderWatchDriver&) = delete;
    FolderWatchDriver& operator=(const FolderWatchDriver&) = delete;

    // Starts watching the folder unless it is watched already; without deferred counts its current
    // count, taken off the main thread, becomes its baseline unless an event's count came first.
    void startWatching(const QUrl& folder);
    // Stops watching the root and every watched folder within it.
    void stopWatching(const QUrl& root);

private:
    QCoro::Task<> countInitially(QUrl key, QUuid generation);
    void handleChange(const QUrl& key, const QUuid& generation);
    QCoro::Task<> countAfterEvent(QUrl key, QUuid generation, bool isStartReport, CancellationToken token);
    void scheduleRescan(const QUrl& key, const QUuid& generation);
    QCoro::Task<> rescan(QUrl key, QUuid generation, CancellationToken token);
    void handleStartFailure(const QUrl& key, const QUuid& generation, platform::RecursiveFolderWatcher::StartError error);

    FolderImportCoordinator& m_coordinator;
    const Hooks m_hooks;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<LaunchTimingMarking> m_launchTiming;
    // The watcher generation of each folder whose watch has not made its first report yet.
    QHash<QUrl, QUuid> m_pendingStartReports;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::sources
