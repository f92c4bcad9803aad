#include "core/TaskScope.h"

#include "core/AsyncKit.h"
#include "core/Assert.h"
#include "core/SharedResult.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <utility>

namespace glimmerdeck {

// Shared with the running tasks, so that a task's last steps never touch a destroyed scope.
struct TaskScope::State {
    CancellationSource cancellation;
    std::atomic<QThread*> owner{nullptr};
    std::mutex mutex;
    std::size_t active = 0;
    // Finished when the running tasks have all ended; none while no task runs.
    std::shared_ptr<SharedResult<void>> idle;

    void ended() {
        std::shared_ptr<SharedResult<void>> finished;
        {
            std::lock_guard lock(mutex);
            if (--active == 0) finished = std::move(idle);
        }
        if (finished) finished->setValue();
    }
};

QCoro::Task<> TaskScope::run(TaskFunction fn, std::shared_ptr<State> state) {
    try {
        auto task = fn(state->cancellation.token());
        co_await std::move(task);
    } catch (const CancellationError&) {
    } catch (...) {
        GLIMMERDECK_ASSERT(!"a task spawned into a TaskScope threw");
    }
    fn = nullptr; // its captures go while the owner still waits for this task
    state->ended();
}

TaskScope::TaskScope() : m_state(std::make_shared<State>()) {}

TaskScope::~TaskScope() {
    cancel();
    blockingWait(join());
}

void TaskScope::spawn(TaskFunction fn) {
    QThread* expected = nullptr;
    QThread* const current = QThread::currentThread();
    const bool onOwner = m_state->owner.compare_exchange_strong(expected, current) || expected == current;
    GLIMMERDECK_ASSERT(onOwner);
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->active++ == 0) m_state->idle = std::make_shared<SharedResult<void>>();
    }
    run(std::move(fn), m_state); // owned by the scope through its count, not by a handle
}

void TaskScope::cancel() { m_state->cancellation.cancel(); }

CancellationToken TaskScope::token() const { return m_state->cancellation.token(); }

std::size_t TaskScope::activeCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->active;
}

QCoro::Task<> TaskScope::join() {
    std::shared_ptr<SharedResult<void>> idle;
    {
        std::lock_guard lock(m_state->mutex);
        idle = m_state->idle;
    }
    if (!idle) co_return;
    auto waiting = idle->result();
    co_await std::move(waiting);
}

} // namespace glimmerdeck
