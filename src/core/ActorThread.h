#pragma once

#include "core/Executor.h"

#include <QThread>

namespace glimmerdeck {

// The dedicated thread of an actor-like object: its state is touched only by work posted to
// executor(). Destroying the ActorThread stops the thread after the work already queued.
class ActorThread {
public:
    explicit ActorThread(const QString& name);
    ~ActorThread();
    // Runs the work already queued, then ends the thread and waits for it; once only. An owner calls it
    // before it tears down what that work uses, itself still whole (executor() answers throughout).
    void stop();
    ActorThread(const ActorThread&) = delete;
    ActorThread& operator=(const ActorThread&) = delete;

    Executor executor() const { return Executor::forObject(m_context); }
    QThread* thread() { return &m_thread; }

private:
    QThread m_thread;
    QObject* m_context;
    bool m_isStopped = false;
};

} // namespace glimmerdeck
