#include "core/ThreadResumer.h"

#include "core/Assert.h"
#include "core/Executor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace glimmerdeck {

ThreadResumer::ThreadResumer() : m_thread(QThread::currentThread()) {
    // Pool threads have a dispatcher too but never run its loop: a resumption queued there would never
    // run. Work posted through a pool executor marks them. Every other thread with a dispatcher (the
    // main thread, an actor's thread, a thread inside blockingWait) runs its loop, now or later.
    if (Executor::isRunningPoolWork() && m_thread->loopLevel() == 0) {
        m_kind = Kind::poolWork;
        m_poolWork = Executor::currentPoolWork();
        return;
    }
    m_dispatcher = QAbstractEventDispatcher::instance(m_thread);
    if (m_dispatcher) m_kind = Kind::loop;
}

bool ThreadResumer::isCurrentThread() const { return QThread::currentThread() == m_thread; }

void ThreadResumer::resume(std::coroutine_handle<> handle) const {
    if (isCurrentThread()) {
        handle.resume();
        return;
    }
    post(handle);
}

void ThreadResumer::post(std::coroutine_handle<> handle) const {
    if (QAbstractEventDispatcher* dispatcher = m_kind == Kind::loop ? m_dispatcher.data() : nullptr) {
        QMetaObject::invokeMethod(dispatcher, [handle] { handle.resume(); }, Qt::QueuedConnection);
        return;
    }
    // A loop thread whose dispatcher is gone has ended: its actor's coroutine would go on elsewhere.
    GLIMMERDECK_ASSERT(m_kind == Kind::poolWork);
    if (m_poolWork) m_poolWork->resumeOnceEnded(handle);
    else handle.resume();
}

} // namespace glimmerdeck
