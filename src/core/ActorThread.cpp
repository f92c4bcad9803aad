#include "core/ActorThread.h"

#include <QSemaphore>

#include <memory>

namespace glimmerdeck {

ActorThread::ActorThread(const QString& name) : m_context(new QObject) {
    m_thread.setObjectName(name);
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

ActorThread::~ActorThread() {
    stop();
    delete m_context;
}

void ActorThread::stop() {
    if (m_isStopped) return;
    m_isStopped = true;
    // The thread is told to quit only once a marker queued behind the work already posted has run, and
    // from here rather than from a queued call: a posted event wakes its thread's dispatcher after the
    // event is queued, so a quit that the thread could run at once might end the thread and delete that
    // dispatcher while this thread is still waking it.
    auto drained = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(m_context, [drained] { drained->release(); }, Qt::QueuedConnection);
    drained->acquire();
    m_thread.quit();
    m_thread.wait();
}

} // namespace glimmerdeck
