#include "core/Executor.h"

#include "core/CpuBudget.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <utility>

namespace glimmerdeck {

namespace {
thread_local bool runningPoolWork = false;
thread_local std::shared_ptr<PoolWorkScope> runningPoolWorkScope;

// Runs `work` as one item of pool work on the calling pool thread.
void runPoolWork(const std::function<void()>& work) {
    // Pool threads run below the main thread, from their first item on.
    thread_local const bool lowered = (CpuBudget::lowerCurrentThreadPriority(CpuBudget::poolThreadNice), true);
    (void)lowered;
    struct Marker {
        std::shared_ptr<PoolWorkScope> scope = std::make_shared<PoolWorkScope>();
        bool outer = std::exchange(runningPoolWork, true);
        std::shared_ptr<PoolWorkScope> outerScope = std::exchange(runningPoolWorkScope, scope);
        // Resumes what waited for the item while this thread still counts as pool work.
        ~Marker() {
            runningPoolWorkScope = std::move(outerScope);
            scope->end();
            runningPoolWork = outer;
        }
    } marker;
    work();
}
} // namespace

void PoolWorkScope::resumeOnceEnded(std::coroutine_handle<> handle) {
    {
        const std::lock_guard lock(m_mutex);
        if (!m_ended) {
            m_waiting.push_back(handle);
            return;
        }
    }
    handle.resume();
}

void PoolWorkScope::end() {
    std::vector<std::coroutine_handle<>> waiting;
    {
        const std::lock_guard lock(m_mutex);
        m_ended = true;
        waiting.swap(m_waiting);
    }
    // Each resumption is an item of its own: what it suspends in turn waits for it to return.
    for (const std::coroutine_handle<> handle : waiting) runPoolWork([handle] { handle.resume(); });
}

Executor Executor::mainThread() {
    Executor e;
    e.m_context = QCoreApplication::instance();
    Q_ASSERT_X(e.m_context, "Executor::mainThread", "needs a QCoreApplication");
    return e;
}

Executor Executor::forObject(QObject* context) {
    Executor e;
    e.m_context = context;
    return e;
}

namespace {
// Not Qt's global pool: the raster engine splits large fills over that one while the main thread
// waits, and behind library-sized work (or on threads this pool lowers) a paint would wait for it.
Q_GLOBAL_STATIC(QThreadPool, appPool)
} // namespace

QThreadPool* Executor::sharedPool() { return appPool(); }

Executor Executor::pool(QThreadPool* pool) {
    Executor e;
    e.m_pool = pool ? pool : sharedPool();
    return e;
}

void Executor::post(std::function<void()> work) const {
    if (m_pool) {
        m_pool->start([work = std::move(work)] { runPoolWork(work); });
        return;
    }
    if (!m_context) {
        qFatal("Executor::post: the executor's context object is gone");
    }
    QMetaObject::invokeMethod(m_context.data(), std::move(work), Qt::QueuedConnection);
}

bool Executor::isCurrent() const {
    return !m_pool && m_context && m_context->thread() == QThread::currentThread();
}

bool Executor::isRunningPoolWork() noexcept { return runningPoolWork; }

std::shared_ptr<PoolWorkScope> Executor::currentPoolWork() { return runningPoolWorkScope; }

} // namespace glimmerdeck
