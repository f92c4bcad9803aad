#pragma once

#include <QPointer>

#include <coroutine>
#include <memory>

class QThread;
class QAbstractEventDispatcher;

namespace glimmerdeck {

// Remembers the thread a coroutine suspended on and resumes it there, through that thread's event
// loop, so an actor's coroutine never continues off its executor. A thread with an event dispatcher
// (the main thread, an ActorThread, a QThread waiting in blockingWait) is taken to run its loop, now
// or later.
//
// The one exception is a coroutine that suspended while running pool work (Executor::pool): a pool
// thread runs no event loop, so such a coroutine is resumed inline on the thread that wakes it, once
// the work item it suspended in has returned (PoolWorkScope), else right after, on the item's thread. Any
// other thread that cannot take the resumption (one without a dispatcher, such as a bare std::thread,
// or a thread whose loop has ended and whose dispatcher is gone) reveals a bug in the caller, caught by
// GLIMMERDECK_ASSERT in checking builds; elsewhere the coroutine then runs on the waking thread.
class PoolWorkScope;

class ThreadResumer {
public:
    ThreadResumer(); // captures the calling thread

    // Resumes inline when called on the captured thread, else queues the resumption to it.
    void resume(std::coroutine_handle<> handle) const;
    // Always queues to a thread with a loop, so the coroutine never runs inside the caller's stack
    // (cancel callbacks, hand-overs under a lock just released); pool work resumes inline.
    void post(std::coroutine_handle<> handle) const;

    bool isCurrentThread() const;

private:
    enum class Kind { loop, poolWork, other };

    QThread* m_thread = nullptr;
    Kind m_kind = Kind::other;
    QPointer<QAbstractEventDispatcher> m_dispatcher;
    std::shared_ptr<PoolWorkScope> m_poolWork; // of poolWork
};

} // namespace glimmerdeck
