#include "core/ThreadResumer.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace glimmerdeck {

ThreadResumer::ThreadResumer() : m_thread(QThread::currentThread()) {
    // Pool threads have a dispatcher too but never run its loop: a resumption queued there would never
    // run. Only the main thread (whose loop may start later) and threads inside a loop get queued work.
    const bool runsLoop = m_thread == QCoreApplication::instance()->thread() || m_thread->loopLevel() > 0;
    if (runsLoop) m_dispatcher = QAbstractEventDispatcher::instance(m_thread);
}

bool ThreadResumer::isCurrentThread() const { return QThread::currentThread() == m_thread; }

void ThreadResumer::resume(std::coroutine_handle<> handle) const {
    if (isCurrentThread() || !m_dispatcher) {
        handle.resume();
        return;
    }
    post(handle);
}

void ThreadResumer::post(std::coroutine_handle<> handle) const {
    if (!m_dispatcher) {
        handle.resume();
        return;
    }
    QMetaObject::invokeMethod(m_dispatcher.data(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace glimmerdeck
