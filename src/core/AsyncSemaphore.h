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
// line without a permit. A waiter that finds a free permit takes it without looking at its token.
// Waiters are resumed on their own thread through its event loop, never inside signal().
// Thread-safe; the lock is never held while a waiter runs.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(std::int64_t initialCount);
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // Returns holding a permit, or throws CancellationError (holding none) when `token` is
    // cancelled before a permit reaches the waiter.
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
