#pragma once

#include "core/Executor.h"

#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck::platform {

// Turns changes anywhere in one folder tree into a bare change signal, over inotify: one watch per
// folder (hidden folders and symbolic links excluded; a hidden folder's parent still sees it renamed
// or removed). A folder created or moved into the tree gets watches for its whole subtree before
// its change is signalled; a lost-event overflow re-walks the tree for missing watches; the root
// itself deleted or moved is a change too.
//
// Each watcher has its own reader thread. It starts the watch (open, inotify_init1, first walk),
// then reads events and paces the signals with a ChangeSignalThrottle: the first change after a
// quiet 0.2 s is signalled at once, later ones at most once per 0.2 s, and the last change is always
// signalled. The signal carries nothing: the receiver rescans the folder itself.
//
// Callbacks run on `delivery`'s thread, and the watcher must be created and destroyed on that
// thread. Once started successfully, onChange is called once before any change, so the receiver
// also sees what changed before the watch existed; a failed start calls onStartFailure once
// instead. The destructor stops the reader and releases every descriptor before it returns; no
// callback runs afterwards, not even one already queued, so a watcher destroyed before its
// thread's event loop ran again never calls back at all.
class RecursiveFolderWatcher {
public:
    struct StartError {
        enum class Kind {
            inaccessibleRoot, // the root cannot be opened as a folder; errorNumber says why
            createStream,     // no inotify instance (instance or descriptor limit)
            startStream,      // the first walk could not watch every folder (max_user_watches)
        };
        Kind kind;
        int errorNumber = 0;
    };

    struct Callbacks {
        std::function<void()> onChange;
        std::function<void(StartError)> onStartFailure;
        // Once per watcher: a folder that appeared after the start could not be watched because the
        // user's watch limit is reached; the other folders stay watched.
        std::function<void()> onWatchLimitReached;
    };

    RecursiveFolderWatcher(QString rootPath, Callbacks callbacks, Executor delivery = Executor::mainThread());
    ~RecursiveFolderWatcher();
    RecursiveFolderWatcher(const RecursiveFolderWatcher&) = delete;
    RecursiveFolderWatcher& operator=(const RecursiveFolderWatcher&) = delete;

private:
    struct Reader;
    std::shared_ptr<Reader> m_reader;
};

} // namespace glimmerdeck::platform
