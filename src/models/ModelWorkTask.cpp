#include "models/ModelWorkTask.h"

#include "core/Executor.h"

namespace glimmerdeck::models {

std::shared_ptr<ModelWorkTask> ModelWorkTask::start(Body body) {
    auto task = std::make_shared<ModelWorkTask>();
    Executor::mainThread().post([task, body = std::move(body)] { run(task, body); });
    return task;
}

QCoro::Task<> ModelWorkTask::run(std::shared_ptr<ModelWorkTask> task, Body body) {
    try {
        const CancellationToken token = task->m_cancellation.token();
        co_await body(token);
    } catch (...) {
        // The body reports its own failures; an error that escapes still ends the task.
    }
    task->m_done.setValue();
}

QCoro::Task<> ModelWorkTask::finished(std::shared_ptr<ModelWorkTask> task) {
    co_await task->m_done.result();
}

} // namespace glimmerdeck::models
