#pragma once

#include "core/TaskHandle.h"

#include <QStringList>

#include <cstdint>
#include <memory>

namespace glimmerdeck::app {

// What the shell does to the library side (its session, state machine and folder list) when the
// system sleeps or wakes, a watched folder goes away, the app quits or the library is reset. Main thread.
class AppShellLibrary {
public:
    // The work the state machine still holds, for the quit's summary line.
    struct WorkCounts {
        std::int64_t queued = 0;
        std::int64_t inFlight = 0;
        // Waiting for the network plus distinct screenshots with a processing retry.
        std::int64_t retries = 0;
    };

    // The renamer as the reset needs it.
    class Renamer {
    public:
        virtual ~Renamer() = default;
        virtual void requestStop() = 0;
        virtual bool isApplying() const = 0;
        virtual void resetAutomaticNaming() = 0;
    };

    virtual ~AppShellLibrary() = default;

    virtual WorkCounts workCounts() const = 0;
    // Queued, handed-out or retried screenshots, or a run going on: a quit would interrupt them.
    virtual bool hasPendingWork() const = 0;
    virtual void willSleep() = 0;
    virtual void didWake() = 0;
    // The watched folders, in the order the user added them, then those kept while not on disk.
    virtual QStringList savedFolderPaths() const = 0;

    // Stops all deferred work for good; answers the run still going on, for the caller to await.
    virtual std::shared_ptr<TaskHandle> beginTerminationQuiesce() = 0;
    virtual void prepareSessionForTermination() = 0;

    virtual void setDestructiveResetQuiescing() = 0;
    // Cancels the state machine's run, if any, and answers it.
    virtual std::shared_ptr<TaskHandle> cancelProcessingTask() = 0;
    virtual void prepareSessionForReset() = 0;
    virtual std::shared_ptr<TaskHandle> resetPersistenceBarrierTask() const = 0;
    // None while the library has no renamer.
    virtual Renamer* renamer() = 0;
};

} // namespace glimmerdeck::app
