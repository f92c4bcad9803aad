#pragma once

#include <QList>

#include <QCoroTask>

#include <exception>
#include <vector>

namespace glimmerdeck::assistant {

// Starts one task per position at once (`start(i)` for i in [0, count)) and answers their values by
// position, whatever order they finish in. Every task is awaited; then the failure of the lowest
// position, if any, is rethrown, so no task outlives the call. `start` must not be a coroutine
// lambda: it returns the task of a coroutine whose arguments it passes by value.
template <typename T, typename Start> QCoro::Task<QList<T>> gatherInOrder(qsizetype count, Start start) {
    std::vector<QCoro::Task<T>> running;
    running.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) running.push_back(start(i));
    QList<T> values;
    values.reserve(count);
    std::exception_ptr firstFailure;
    for (QCoro::Task<T>& task : running) {
        try {
            T value = co_await std::move(task);
            if (!firstFailure) values.append(std::move(value));
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
    co_return values;
}

} // namespace glimmerdeck::assistant
