#pragma once

#include "core/Assert.h"
#include "core/ThreadResumer.h"

#include <coroutine>
#include <optional>
#include <utility>

namespace glimmerdeck::sources {

// The suspended side of one library request: resuming it hands the awaiting coroutine its value and
// wakes it on its own thread (never inside the resuming call). Move-only; it must be resumed exactly
// once, and dropping it unresumed is a bug reported by checking builds with the name of the load.
template <typename T> class PhotoRequestContinuation {
public:
    PhotoRequestContinuation(const char* function, std::optional<T>* slot, std::coroutine_handle<> handle)
        : m_function(function), m_slot(slot), m_handle(handle) {}
    PhotoRequestContinuation(PhotoRequestContinuation&& other) noexcept
        : m_function(other.m_function), m_slot(std::exchange(other.m_slot, nullptr)), m_handle(other.m_handle),
          m_resumer(other.m_resumer) {}
    PhotoRequestContinuation& operator=(PhotoRequestContinuation&& other) noexcept {
        GLIMMERDECK_ASSERT(m_slot == nullptr && "a continuation was replaced unresumed");
        m_function = other.m_function;
        m_slot = std::exchange(other.m_slot, nullptr);
        m_handle = other.m_handle;
        m_resumer = other.m_resumer;
        return *this;
    }
    PhotoRequestContinuation(const PhotoRequestContinuation&) = delete;
    ~PhotoRequestContinuation() { GLIMMERDECK_ASSERT(m_slot == nullptr && "a continuation was dropped unresumed"); }

    void resume(T value) && {
        std::exchange(m_slot, nullptr)->emplace(std::move(value));
        m_resumer.post(m_handle);
    }

    const char* function() const { return m_function; }

private:
    const char* m_function;
    std::optional<T>* m_slot;
    std::coroutine_handle<> m_handle;
    ThreadResumer m_resumer; // the awaiting thread
};

// Suspends the calling coroutine and calls `body` with its continuation; `function` names the load.
// `co_await withPhotoRequestContinuation<T>("load(from:)", body)` gives the value it was resumed with.
template <typename T, typename Body> class PhotoRequestAwaiter {
public:
    PhotoRequestAwaiter(const char* function, Body body) : m_function(function), m_body(std::move(body)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The coroutine may be resumed on another thread before `body` returns, ending this frame:
        // nothing of the awaiter is touched after the call.
        Body body = std::move(m_body);
        body(PhotoRequestContinuation<T>(m_function, &m_value, handle));
    }
    T await_resume() { return std::move(*m_value); }

private:
    const char* m_function;
    Body m_body;
    std::optional<T> m_value;
};

template <typename T, typename Body> PhotoRequestAwaiter<T, Body> withPhotoRequestContinuation(const char* function, Body body) {
    return PhotoRequestAwaiter<T, Body>(function, std::move(body));
}

} // namespace glimmerdeck::sources
