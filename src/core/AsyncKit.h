#pragma once

// Conventions for asynchronous code:
//  - An asynchronous operation is a coroutine returning QCoro::Task<T>. Tasks start eagerly; a task
//    that is dropped keeps running to its end (fire-and-forget is explicit: keep no handle).
//  - State of an actor-like object is touched only on its executor. Other threads reach it with
//    `co_await runOn(actor.executor(), ...)`. An actor is re-entrant at its awaits: after every
//    co_await, re-check the generation, token or epoch that guards the state.
//  - Never hold a mutex across a co_await.
//  - CPU-heavy work runs on a pool: `co_await runOn(Executor::pool(), fn)`.

#include "core/Executor.h"
#include "core/AwaitRef.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>
#include <QEventLoop>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace glimmerdeck {

namespace detail {

template <typename T> struct TaskValue { using type = void; static constexpr bool isTask = false; };
template <typename T> struct TaskValue<QCoro::Task<T>> { using type = T; static constexpr bool isTask = true; };

template <typename F> using InvokeResult = std::invoke_result_t<F&>;
template <typename F> constexpr bool returnsTask = TaskValue<InvokeResult<F>>::isTask;
template <typename F>
using RunResult = std::conditional_t<returnsTask<F>, typename TaskValue<InvokeResult<F>>::type, InvokeResult<F>>;

template <typename R> struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    R take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};
template <> struct Outcome<void> {
    std::exception_ptr error;
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

template <typename F, typename R>
QCoro::Task<> driveCoroutine(F fn, Outcome<R>* outcome, ThreadResumer resumer, std::coroutine_handle<> awaiting) {
    try {
        if constexpr (std::is_void_v<R>) {
            co_await fn();
        } else {
            outcome->value.emplace(co_await fn());
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    resumer.resume(awaiting);
}

template <typename F, typename R> struct RunOnAwaiter {
    Executor executor;
    F fn;
    Outcome<R>* outcome;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        // Held by a shared pointer so that move-only functions fit a copyable std::function.
        auto held = std::make_shared<F>(std::move(fn));
        executor.post([held, outcome = outcome, resumer = ThreadResumer(), awaiting] {
            if constexpr (returnsTask<F>) {
                // The driver owns the function, so a capturing coroutine lambda outlives its frame's use of it.
                driveCoroutine<F, R>(std::move(*held), outcome, resumer, awaiting);
            } else {
                try {
                    if constexpr (std::is_void_v<R>) {
                        (*held)();
                    } else {
                        outcome->value.emplace((*held)());
                    }
                } catch (...) {
                    outcome->error = std::current_exception();
                }
                resumer.resume(awaiting);
            }
        });
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Runs `fn` (a plain function or one returning QCoro::Task<T>) on `executor` and resumes the awaiting
// coroutine on its own thread with the result, or rethrows what `fn` threw.
template <typename F> QCoro::Task<detail::RunResult<F>> runOn(Executor executor, F fn) {
    using R = detail::RunResult<F>;
    detail::Outcome<R> outcome;
    detail::RunOnAwaiter<F, R> awaiter{std::move(executor), std::move(fn), &outcome};
    co_await awaitRef(awaiter);
    co_return outcome.take();
}

// Blocks the calling thread until `task` finishes, running a nested event loop meanwhile; returns
// its value or rethrows its exception. For tests, main() and synchronous edges only.
template <typename T> T blockingWait(QCoro::Task<T> task) {
    QEventLoop loop;
    detail::Outcome<T> outcome;
    std::atomic<bool> done{false};
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
            } else {
                outcome.value.emplace(co_await std::move(task));
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    auto running = runner();
    if (!done) loop.exec();
    return outcome.take();
}

} // namespace glimmerdeck
