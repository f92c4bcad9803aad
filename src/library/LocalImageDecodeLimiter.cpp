/*
 * Counts permits under a mutex and parks the coroutines that find none. wait() suspends through
 * Awaiter, and signal() wakes the oldest waiter or raises the count, so each finished wait() must
 * be matched by one signal(), which DecodePermit can supply.
 */
#include "library/LocalImageDecodeLimiter.h"

#include "core/AwaitRef.h"

namespace glimmerdeck::library {

LocalImageDecodeLimiter& LocalImageDecodeLimiter::shared() {
    static LocalImageDecodeLimiter limiter;
    return limiter;
}

bool LocalImageDecodeLimiter::Awaiter::await_suspend(std::coroutine_handle<> handle) {
    std::lock_guard lock(limiter->m_mutex);
    if (limiter->m_availablePermits > 0) {
        --limiter->m_availablePermits;
        // The permit is taken and the coroutine carries on without suspending.
        return false;
    }
    limiter->m_waiters.push_back({handle, ThreadResumer()});
    return true;
}

QCoro::Task<> LocalImageDecodeLimiter::wait() {
    Awaiter awaiter{this};
    co_await awaitRef(awaiter);
}

void LocalImageDecodeLimiter::signal() {
    std::unique_lock lock(m_mutex);
    if (m_waiters.empty()) {
        ++m_availablePermits;
        return;
    }
    // The count stays at zero here, so a newcomer cannot overtake the waiter that inherits the
    // permit.
    Waiter next = m_waiters.front();
    m_waiters.pop_front();
    lock.unlock();
    // Queued, so the waiter never runs inside the stack of the caller that returned the permit.
    next.resumer.post(next.handle);
}

int LocalImageDecodeLimiter::availablePermits() const {
    std::lock_guard lock(m_mutex);
    return m_availablePermits;
}

int LocalImageDecodeLimiter::waiterCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

} // namespace glimmerdeck::library
