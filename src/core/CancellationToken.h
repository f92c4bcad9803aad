#pragma once

#include "core/GlimmerdeckError.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace glimmerdeck {

// Keeps an onCancel callback registered; dropping it unregisters the callback (and waits for a
// callback that is running on another thread to finish).
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    explicit CancellationRegistration(std::unique_ptr<std::stop_callback<std::function<void()>>> cb)
        : m_callback(std::move(cb)) {}
    void reset() { m_callback.reset(); }

private:
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

// Copyable view of a cancellation request. A default-constructed token can never be cancelled.
class CancellationToken {
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token) : m_token(std::move(token)) {}

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }

    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs `callback` once when cancellation is requested: at once on this thread when it already
    // was, otherwise on the thread that calls cancel(). Keep the registration as long as the callback
    // may run.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const {
        return CancellationRegistration(
            std::make_unique<std::stop_callback<std::function<void()>>>(m_token, std::move(callback)));
    }

    const std::stop_token& stopToken() const noexcept { return m_token; }

private:
    std::stop_token m_token;
};

// Owner side: hands out tokens and cancels them all at once.
class CancellationSource {
public:
    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    void cancel() { m_source.request_stop(); }
    bool isCancelled() const noexcept { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

} // namespace glimmerdeck
