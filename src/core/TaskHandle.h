#pragma once

#include "core/CancellationToken.h"
#include "core/SharedResult.h"
#include "core/TaskScope.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck {

// A main-thread task that its owner keeps as a handle: it starts on the next turn of the main
// thread's event loop (so the owner has stored the handle before the body runs), is cancelled
// cooperatively through its token, and may be awaited by any number of callers. A waiter's own
// cancellation never reaches the task; only cancel() does. Handles compare by identity: two
// shared pointers are the same task exactly when they point to the same handle.
class TaskHandle {
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    static std::shared_ptr<TaskHandle> start(Body body);
    // The same for an actor on its own thread: the task belongs to `scope` (spawned from the scope's
    // thread, which it then runs on) and starts on that thread's next event-loop turn. Cancelling the
    // scope cancels the task; a task whose scope is cancelled before it starts never runs its body.
    static std::shared_ptr<TaskHandle> spawn(TaskScope& scope, Body body);

    void cancel() { m_cancellation.cancel(); }
    bool isCancelled() const { return m_cancellation.isCancelled(); }
    bool isFinished() const { return m_done.isFinished(); }
    // Returns when the body has ended. The body handles its own errors; anything it lets out ends it.
    static QCoro::Task<> finished(std::shared_ptr<TaskHandle> task);

private:
    static QCoro::Task<> run(std::shared_ptr<TaskHandle> task, Body body);

    CancellationSource m_cancellation;
    SharedResult<void> m_done;
};

} // namespace glimmerdeck
