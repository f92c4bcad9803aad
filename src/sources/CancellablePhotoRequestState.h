#pragma once

#include "platform/photos/PhotoAssetProvider.h"
#include "sources/PhotoRequestContinuation.h"

#include <mutex>
#include <optional>

namespace glimmerdeck::sources {

// Bridges one library request to the one coroutine awaiting it, so that the coroutine is resumed
// exactly once whatever comes first: the library's result (claimCompletion), the caller's
// cancellation or a time-out (cancel). The library request is cancelled at most once, also when the
// cancel comes before the request id is known; a result after a cancel or time-out is dropped.
//
// T is an optional type; its empty value is what an awaiting task receives when cancelled ("no
// result"). Shared (std::shared_ptr) by the awaiting load, the library's handlers, the cancellation
// handler and the time-out; the provider must outlive it. Thread-safe: the lock is held only to read
// and swap fields; continuations are resumed and the library is called after it is released.
template <typename T> class CancellablePhotoRequestState {
public:
    enum class CompletionState { active, completed, cancelled };

    explicit CancellablePhotoRequestState(platform::PhotoAssetProvider& provider) : m_provider(provider) {}

    // Stores the awaiting continuation while active; resumes it at once with no result when the
    // state was cancelled already (before the request was even issued).
    void installContinuation(PhotoRequestContinuation<T> continuation) {
        {
            std::lock_guard lock(m_mutex);
            if (m_completionState == CompletionState::active) {
                m_continuation.emplace(std::move(continuation));
                return;
            }
        }
        std::move(continuation).resume(T{});
    }

    // Records the library's id; cancels that request at once when the state was cancelled meanwhile.
    void setRequestID(platform::PhotoRequestID requestID) {
        CompletionState state;
        {
            std::lock_guard lock(m_mutex);
            m_requestID = requestID;
            state = m_completionState;
        }
        if (state == CompletionState::cancelled) m_provider.cancelRequest(requestID);
    }

    // While active: becomes cancelled, cancels the library request if its id is known, and hands out
    // the continuation for the caller to resume with its own value. Otherwise does nothing.
    std::optional<PhotoRequestContinuation<T>> cancel() {
        std::optional<PhotoRequestContinuation<T>> continuation;
        std::optional<platform::PhotoRequestID> requestID;
        {
            std::lock_guard lock(m_mutex);
            if (m_completionState != CompletionState::active) return std::nullopt;
            m_completionState = CompletionState::cancelled;
            requestID = m_requestID;
            continuation = takeContinuation();
        }
        if (requestID) m_provider.cancelRequest(*requestID);
        return continuation;
    }

    // While active: becomes completed and hands out the continuation to resume with the result;
    // otherwise nothing, and the caller drops its result.
    std::optional<PhotoRequestContinuation<T>> claimCompletion() {
        std::lock_guard lock(m_mutex);
        if (m_completionState != CompletionState::active) return std::nullopt;
        m_completionState = CompletionState::completed;
        return takeContinuation();
    }

    bool isActive() const {
        std::lock_guard lock(m_mutex);
        return m_completionState == CompletionState::active;
    }

private:
    // Under the lock.
    std::optional<PhotoRequestContinuation<T>> takeContinuation() {
        if (!m_continuation) return std::nullopt;
        std::optional<PhotoRequestContinuation<T>> taken(std::move(*m_continuation));
        m_continuation.reset();
        return taken;
    }

    platform::PhotoAssetProvider& m_provider;
    mutable std::mutex m_mutex;
    std::optional<platform::PhotoRequestID> m_requestID;
    std::optional<PhotoRequestContinuation<T>> m_continuation;
    CompletionState m_completionState = CompletionState::active;
};

// A resource-data request is cancelled through the same provider call, so it is the same bridge; its
// awaiting task expects an image or none.
using CancellableAssetResourceRequestState = CancellablePhotoRequestState<std::optional<QImage>>;

} // namespace glimmerdeck::sources
