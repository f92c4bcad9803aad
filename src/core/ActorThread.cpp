#include "core/ActorThread.h"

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
    // Queued behind the work already posted, so that work still runs.
    QMetaObject::invokeMethod(m_context, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

} // namespace glimmerdeck
