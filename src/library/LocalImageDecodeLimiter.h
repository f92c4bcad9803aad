#pragma once

#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <mutex>

namespace glimmerdeck::library {

// Lets at most two file decodes run at once in the whole process; further callers wait in arrival
// order and take a returned permit directly. Waiting cannot be cancelled.
class LocalImageDecodeLimiter {
public:
    explicit LocalImageDecodeLimiter(int permits = 2) : m_availablePermits(permits) {}
    static LocalImageDecodeLimiter& shared();

    QCoro::Task<> wait();
    void signal();

    int availablePermits() const;
    int waiterCount() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        ThreadResumer resumer;
    };
    struct Awaiter {
        LocalImageDecodeLimiter* limiter;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };

    mutable std::mutex m_mutex;
    int m_availablePermits;
    std::deque<Waiter> m_waiters;
};

// Returns a permit when it goes out of scope.
class DecodePermit {
public:
    explicit DecodePermit(LocalImageDecodeLimiter& limiter) : m_limiter(&limiter) {}
    DecodePermit(const DecodePermit&) = delete;
    DecodePermit& operator=(const DecodePermit&) = delete;
    ~DecodePermit() { release(); }
    void release() {
        if (m_limiter) std::exchange(m_limiter, nullptr)->signal();
    }

private:
    LocalImageDecodeLimiter* m_limiter;
};

} // namespace glimmerdeck::library
