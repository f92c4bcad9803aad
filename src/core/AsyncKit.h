#pragma once

// Conventions for asynchronous code:
//  - An asynchronous operation is a coroutine returning QCoro::Task<T>. Tasks start eagerly; a task
//    that is dropped keeps running to its end. An actor does not drop its tasks: it spawns them into
//    its TaskScope, which cancels them and waits for them before the actor goes.
//  - State of an actor-like object is touched only on its executor. Other threads reach it with
//    `co_await runOn(actor.executor(), ...)`. An actor is re-entrant at its awaits: after every
//    co_await, re-check the generation, token or epoch that guards the state.
//  - A coroutine is resumed on the thread it suspended on (ThreadResumer); only pool work goes on
//    where it is woken. Resuming an actor's coroutine off its executor is a bug (checked in checking
//    builds, see core/Assert.h).
//  - Never hold a mutex across a co_await. The primitives below never resume a waiter under their
//    lock nor inside the call that wakes it (pool work aside).
//  - CPU-heavy work runs on a pool: `co_await runOn(Executor::pool(), fn)`.
//  - GCC 12 workarounds. GCC 12 may destroy a non-trivial temporary of a co_await expression twice,
//    and QCoro copies a co_awaited lvalue. So: (1) make a task whose call builds capturing temporaries
//    (lambdas, functions) a named local first, `auto job = runOn(...); co_await std::move(job);`;
//    (2) keep an awaiter that owns resources (registrations, timers) in a named local and await it
//    through `awaitRef(awaiter)` (core/AwaitRef.h); (3) `co_return` a local copy of a member, never
//    the member itself, which GCC 12 may move from. Also never call a capturing coroutine lambda as a
//    temporary (`[&]() -> Task<> {...}()`): its captures die at the end of the statement.
//
// The primitives, one for each kind of waiting:
//  - runOn(executor, fn) / blockingWait(task): hop to an executor; wait synchronously at an edge.
//  - AsyncSemaphore + Permit (core/AsyncSemaphore.h): at most N at once, FIFO with a priority line,
//    cancellable waits; AsyncSemaphore(1) with its Permit is the async mutex.
//  - SharedResult<T> (core/SharedResult.h): one result in flight that many callers join.
//  - OperationGate + Pass (core/OperationGate.h): shared passes or one exclusive pass, arrival order.
//  - TaskScope (core/TaskScope.h): an actor's own background tasks, cancelled and awaited together.
//  - CancellationToken/Source (core/CancellationToken.h): cancellation passed explicitly.
//  - Clock/VirtualClock: sleeps and timeouts, in virtual time under test.
//  - ModelInferenceCoordinator: the process-wide inference permit, built on AsyncSemaphore.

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
