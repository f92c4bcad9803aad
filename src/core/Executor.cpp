#include "core/Executor.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <utility>

namespace glimmerdeck {

namespace {
thread_local bool runningPoolWork = false;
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

Executor Executor::pool(QThreadPool* pool) {
    Executor e;
    e.m_pool = pool ? pool : QThreadPool::globalInstance();
    return e;
}

void Executor::post(std::function<void()> work) const {
    if (m_pool) {
        m_pool->start([work = std::move(work)] {
            struct Marker {
                bool outer = std::exchange(runningPoolWork, true);
                ~Marker() { runningPoolWork = outer; }
            } marker;
            work();
        });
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

} // namespace glimmerdeck
