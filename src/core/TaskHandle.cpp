#include "core/TaskHandle.h"

#include "core/Executor.h"

namespace glimmerdeck {

std::shared_ptr<TaskHandle> TaskHandle::start(Body body) {
    auto task = std::make_shared<TaskHandle>();
    Executor::mainThread().post([task, body = std::move(body)] { run(task, body); });
    return task;
}

QCoro::Task<> TaskHandle::run(std::shared_ptr<TaskHandle> task, Body body) {
    try {
        const CancellationToken token = task->m_cancellation.token();
        co_await body(token);
    } catch (...) {
        // The body reports its own failures; an error that escapes still ends the task.
    }
    task->m_done.setValue();
}

QCoro::Task<> TaskHandle::finished(std::shared_ptr<TaskHandle> task) {
    co_await task->m_done.result();
}

} // namespace glimmerdeck
