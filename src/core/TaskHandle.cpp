#include "core/TaskHandle.h"

#include "core/Executor.h"
#include "core/ThreadResumer.h"

namespace glimmerdeck {

std::shared_ptr<TaskHandle> TaskHandle::start(Body body) {
    auto task = std::make_shared<TaskHandle>();
    Executor::mainThread().post([task, body = std::move(body)] { run(task, body); });
    return task;
}

namespace {

// Resumes the awaiting coroutine on a later turn of its own thread's event loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { ThreadResumer().post(handle); }
    void await_resume() const noexcept {}
};

} // namespace

std::shared_ptr<TaskHandle> TaskHandle::spawn(TaskScope& scope, Body body) {
    auto task = std::make_shared<TaskHandle>();
    scope.spawn([task, body = std::move(body)](CancellationToken scopeToken) -> QCoro::Task<> {
        const CancellationRegistration link = scopeToken.onCancel([task] { task->cancel(); });
        co_await NextTurn{};
        if (scopeToken.isCancelled()) {
            task->m_done.setValue();
            co_return;
        }
        auto running = run(task, body);
        co_await std::move(running);
    });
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
