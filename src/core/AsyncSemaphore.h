#pragma once

#include "core/AwaitRef.h"
#include "core/CancellationToken.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <coroutine>
#include <cstdint>
#include <list>
#include <mutex>

namespace glimmerdeck {

// A counting semaphore for coroutines with two lines: priority waiters are always served before
// ordinary waiters, each line oldest first. A permit is handed straight to the next waiter, so the
// count is positive only while nobody waits.
//
// Every wait can be cancelled through its token: a waiter that is cancelled while queued leaves its
// line without a permit (CancellationError). A waiter that finds a free permit takes it without
// looking at its token, and so does one whose permit was handed over before the cancellation landed.
// Waiters are resumed on their own thread through its event loop (pool work: see ThreadResumer),
// never inside signal() or a cancel callback, and never under the lock.
// Thread-safe.
//
// Prefer acquire(): its Permit gives the permit back exactly once on every path. An async mutex is
// an AsyncSemaphore(1) with its Permit; wait()/signal() are the raw pair, for a permit that is not
// returned by the scope that took it.
class AsyncSemaphore {
public:
    // Holds one permit until released or destroyed; move-only, so the permit goes back exactly once.
    // The semaphore must outlive its permits.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept;
        Permit& operator=(Permit&& other) noexcept; // returns the permit held before
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit();

        // Returns the permit now; later calls (and the destructor) do nothing.
        void release() noexcept;
        bool isHeld() const noexcept { return m_semaphore != nullptr; }

    private:
        friend class AsyncSemaphore;
        explicit Permit(AsyncSemaphore* semaphore) : m_semaphore(semaphore) {}

        AsyncSemaphore* m_semaphore = nullptr;
    };

    explicit AsyncSemaphore(std::int64_t initialCount);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Returns a held permit, or throws CancellationError (holding none) when `token` is cancelled
    // before a permit reaches the waiter.
    QCoro::Task<Permit> acquire(CancellationToken token = {});
    QCoro::Task<Permit> acquirePriority(CancellationToken token = {});

    // As acquire(), but the caller owes exactly one signal() for the permit it got.
    QCoro::Task<> wait(CancellationToken token = {});
    QCoro::Task<> waitPriority(CancellationToken token = {});

    // Fails the queued priority waiter with that id, if it is still queued; the count is unchanged.
    void cancelPriorityWaiter(std::uint64_t id);

    // Returns one permit: to the oldest priority waiter, else the oldest ordinary waiter, else the count.
    void signal();

    std::int64_t count() const;
    std::size_t waiterCount() const;
    std::size_t priorityWaiterCount() const;
    // The id the next queued priority waiter gets.
    std::uint64_t nextPriorityWaiterID() const;

private:
    enum class Line { none, ordinary, priority };
    struct Waiter {
        std::coroutine_handle<> handle;
        ThreadResumer resumer;
        Line line = Line::none;
        std::list<Waiter*>::iterator position;
        std::uint64_t id = 0;
        bool cancelled = false;
    };
    class WaitAwaiter;

    QCoro::Task<> waitOn(Line line, CancellationToken token);
    QCoro::Task<Permit> acquireOn(Line line, CancellationToken token);
    bool tryTake();
    // Under the lock: takes a free permit (false), fails a cancelled waiter at once (false), or
    // queues the waiter (true).
    bool enqueue(Waiter* waiter, Line line, const CancellationToken& token);
    void cancelWaiter(Waiter* waiter);
    void removeLocked(Waiter* waiter);

    mutable std::mutex m_mutex;
    std::int64_t m_count;
    std::list<Waiter*> m_waiters;
    std::list<Waiter*> m_priorityWaiters;
    std::uint64_t m_nextPriorityWaiterID = 0;
};

} // namespace glimmerdeck
