#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QThreadPool;

namespace glimmerdeck {

// Where a piece of work runs: the main thread, the thread a QObject lives in (an actor's own
// QThread), or a thread pool for CPU-heavy work.
class Executor {
public:
    static Executor mainThread();
    static Executor forObject(QObject* context);
    static Executor pool(QThreadPool* pool = nullptr); // nullptr: the global pool

    // Queues `work`; it never runs inline, even when called on the executor's own thread.
    void post(std::function<void()> work) const;

    // True when the calling thread is the executor's thread (never true for a pool).
    bool isCurrent() const;

    // True on a pool thread while it runs work posted through a pool executor. Such a thread runs no
    // event loop, so a coroutine that suspends there is resumed wherever it is woken (ThreadResumer).
    static bool isRunningPoolWork() noexcept;

private:
    QPointer<QObject> m_context;
    QThreadPool* m_pool = nullptr;
};

} // namespace glimmerdeck
