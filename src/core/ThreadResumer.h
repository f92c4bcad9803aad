#pragma once

#include <QPointer>

#include <coroutine>

class QThread;
class QAbstractEventDispatcher;

namespace glimmerdeck {

// Remembers the thread a coroutine suspended on and resumes it there, through that thread's event
// loop. A coroutine awaiting from a thread that runs no event loop (a pool thread) is resumed on the
// completing thread.
class ThreadResumer {
public:
    ThreadResumer(); // captures the calling thread

    // Resumes inline when called on the captured thread, else queues the resumption to it.
    void resume(std::coroutine_handle<> handle) const;
    // Always queues, so the coroutine never runs inside the caller's stack (cancel callbacks).
    void post(std::coroutine_handle<> handle) const;

    bool isCurrentThread() const;

private:
    QThread* m_thread = nullptr;
    QPointer<QAbstractEventDispatcher> m_dispatcher;
};

} // namespace glimmerdeck
