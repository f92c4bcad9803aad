#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace glimmerdeck {

// One item of pool work while it runs. A coroutine that suspended inside it and is woken from
// another thread before the item has returned is resumed only once it has, on the item's thread:
// until then the item may still be registering itself as that coroutine's awaiter, and QCoro's list
// of awaiters is not synchronised, so an earlier resumption could finish the coroutine unheard.
class PoolWorkScope {
public:
    // Resumes `handle` now when the item has returned, else right after it returns.
    void resumeOnceEnded(std::coroutine_handle<> handle);
    // The item returned: what waited for it is resumed here, in order.
    void end();

private:
    std::mutex m_mutex;
    bool m_ended = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

// Where a piece of work runs: the main thread, the thread a QObject lives in (an actor's own
// QThread), or a thread pool for CPU-heavy work.
class Executor {
public:
    static Executor mainThread();
    static Executor forObject(QObject* context);
    static Executor pool(QThreadPool* pool = nullptr); // nullptr: the shared pool
    // The app's own pool for CPU-heavy work, apart from Qt's global one.
    static QThreadPool* sharedPool();

    // Queues `work`; it never runs inline, even when called on the executor's own thread.
    void post(std::function<void()> work) const;

    // True when the calling thread is the executor's thread (never true for a pool).
    bool isCurrent() const;

    // True on a pool thread while it runs work posted through a pool executor. Such a thread runs no
    // event loop, so a coroutine that suspends there is resumed wherever it is woken (ThreadResumer).
    static bool isRunningPoolWork() noexcept;
    // The pool work item the calling thread runs; none outside pool work.
    static std::shared_ptr<PoolWorkScope> currentPoolWork();

private:
    QPointer<QObject> m_context;
    QThreadPool* m_pool = nullptr;
};

} // namespace glimmerdeck
