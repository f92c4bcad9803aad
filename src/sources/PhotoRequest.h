#pragma once

#include "core/AwaitRef.h"
#include "core/CancellationToken.h"
#include "sources/CancellablePhotoRequestState.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck::sources {

// Cancels `state` if it is still active and resumes its awaiting task with `value()`: what a time-out
// or the caller's cancellation does.
template <typename T> void cancelAndResume(CancellablePhotoRequestState<T>& state, const std::function<T()>& value) {
    if (auto continuation = state.cancel()) std::move(*continuation).resume(value());
}

// Issues one library request and waits for the one value that ends it: the result its handlers hand
// to state.claimCompletion(), the caller's cancellation (`cancelValue`), or a time-out the caller
// armed on the same state. `issue` starts the request and returns its id; it runs after the
// continuation is installed, so a result that arrives at once, or a cancel that came first, is never
// lost. `function` names the load.
template <typename T>
QCoro::Task<T> awaitPhotoRequest(const char* function, std::shared_ptr<CancellablePhotoRequestState<T>> state,
                                 CancellationToken token, std::function<T()> cancelValue,
                                 std::function<platform::PhotoRequestID()> issue) {
    auto registration = token.onCancel([state, cancelValue] { cancelAndResume(*state, cancelValue); });
    auto awaiter = withPhotoRequestContinuation<T>(function, [state, issue](PhotoRequestContinuation<T> continuation) {
        state->installContinuation(std::move(continuation));
        state->setRequestID(issue());
    });
    T result = co_await awaitRef(awaiter);
    registration.reset();
    co_return result;
}

} // namespace glimmerdeck::sources
