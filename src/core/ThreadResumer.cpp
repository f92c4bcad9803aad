#include "core/ThreadResumer.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace glimmerdeck {

ThreadResumer::ThreadResumer()
    : m_thread(QThread::currentThread()), m_dispatcher(QAbstractEventDispatcher::instance(m_thread)) {}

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
