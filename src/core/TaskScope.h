#pragma once

#include "core/CancellationToken.h"

#include <QCoroTask>

#include <cstddef>
#include <functional>
#include <memory>

namespace glimmerdeck {

// The tasks an actor starts and does not await itself: the scope owns them, cancels them together
// and waits for them, so none outlives the actor and touches it after it is gone.
//
// spawn() starts a task at once on the calling thread; its awaits resume it there, as for any
// coroutine. Spawn only from the owner's executor (one thread; checked in checking builds). The
// scope's token is passed to each task; cancel() cancels it, and a task spawned afterwards starts
// with it cancelled. A task ends by returning; a CancellationError that escapes it is taken as such.
// A task must not throw anything else: another escaping error is swallowed after a failed
// GLIMMERDECK_ASSERT in checking builds. The function a task was made from is destroyed when the
// task ends, before the scope counts it as ended.
//
// The destructor cancels and then waits until every task has ended, running the destroying thread's
// event loop meanwhile (the tasks' own threads must keep running theirs). Declare the scope as the
// LAST member of its actor, so that it is destroyed first, while everything its tasks touch still
// exists; an actor that stops its own thread in its destructor must cancel and join the scope before.
// Thread-safe apart from spawn().
class TaskScope {
public:
    using TaskFunction = std::function<QCoro::Task<>(CancellationToken)>;

    TaskScope();
    ~TaskScope();
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    void spawn(TaskFunction fn);
    void cancel();
    CancellationToken token() const;
    std::size_t activeCount() const;
    // Returns when no task of the scope is running, including tasks spawned while it waits.
    QCoro::Task<> join();

private:
    struct State;

    static QCoro::Task<> run(TaskFunction fn, std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace glimmerdeck
