/*
 * Counts free units and suspends coroutines while there are none, one mutex guarding the count,
 * both waiter lists and each waiter's line mark. A wait tries tryTake, then registers for
 * cancellation and calls enqueue, which takes a unit, marks the wait cancelled or queues it.
 * signal hands its unit straight to a front waiter, priority line first, and raises the count only
 * when both lines are empty. Whoever removes a waiter from its list under the lock also resumes
 * it, by a post made after unlocking, so a queued wait is resumed once.
 */
#include "core/AsyncSemaphore.h"

#include "core/GlimmerdeckError.h"

#include <utility>

namespace glimmerdeck {

// Lives in the coroutine frame of waitOn or acquireOn; the lists hold plain pointers to its
// m_waiter, so it must stay in place until resumed.
class AsyncSemaphore::WaitAwaiter {
public:
    WaitAwaiter(AsyncSemaphore* semaphore, Line line, CancellationToken token)
        : m_semaphore(semaphore), m_line(line), m_token(std::move(token)) {}

    // A free unit is taken even when the token is already cancelled.
    bool await_ready() { return m_semaphore->tryTake(); }

    bool await_suspend(std::coroutine_handle<> handle) {
        m_waiter.handle = handle;
        // Registered before queueing: a cancellation that lands in between finds the waiter not yet
        // queued, and enqueue() then sees the token's flag under the lock.
        if (m_token.canBeCancelled()) {
            m_registration = m_token.onCancel([this] { m_semaphore->cancelWaiter(&m_waiter); });
        }
        return m_semaphore->enqueue(&m_waiter, m_line, m_token);
    }

    void await_resume() {
        m_registration.reset(); // waits for a cancel callback that is still running elsewhere
        // A waiter that signal served before the cancellation arrived keeps its unit and does not
        // throw.
        if (m_waiter.cancelled) throw CancellationError();
    }

private:
    AsyncSemaphore* m_semaphore;
    Line m_line;
    CancellationToken m_token;
    Waiter m_waiter;
    CancellationRegistration m_registration;
};

AsyncSemaphore::AsyncSemaphore(std::int64_t initialCount) : m_count(initialCount < 0 ? 0 : initialCount) {}

QCoro::Task<> AsyncSemaphore::wait(CancellationToken token) { return waitOn(Line::ordinary, std::move(token)); }

QCoro::Task<> AsyncSemaphore::waitPriority(CancellationToken token) {
    return waitOn(Line::priority, std::move(token));
}

QCoro::Task<> AsyncSemaphore::waitOn(Line line, CancellationToken token) {
    WaitAwaiter awaiter(this, line, std::move(token));
    co_await awaitRef(awaiter);
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquire(CancellationToken token) {
    return acquireOn(Line::ordinary, std::move(token));
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquirePriority(CancellationToken token) {
    return acquireOn(Line::priority, std::move(token));
}

QCoro::Task<AsyncSemaphore::Permit> AsyncSemaphore::acquireOn(Line line, CancellationToken token) {
    WaitAwaiter awaiter(this, line, std::move(token));
    co_await awaitRef(awaiter);
    // Reached only with a unit in hand, since a cancelled wait throws above; after a plain wait
    // the caller must call signal itself.
    co_return Permit(this);
}

AsyncSemaphore::Permit::Permit(Permit&& other) noexcept : m_semaphore(std::exchange(other.m_semaphore, nullptr)) {}

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        m_semaphore = std::exchange(other.m_semaphore, nullptr);
    }
    return *this;
}

AsyncSemaphore::Permit::~Permit() { release(); }

void AsyncSemaphore::Permit::release() noexcept {
    // Clearing the pointer first makes a second release, or one on a moved-from permit, do
    // nothing.
    if (auto* semaphore = std::exchange(m_semaphore, nullptr)) semaphore->signal();
}

bool AsyncSemaphore::tryTake() {
    std::lock_guard lock(m_mutex);
    if (m_count > 0) {
        --m_count;
        return true;
    }
    return false;
}

bool AsyncSemaphore::enqueue(Waiter* waiter, Line line, const CancellationToken& token) {
    std::lock_guard lock(m_mutex);
    // Checked again because a signal since tryTake may have raised the count; queueing now would
    // leave the waiter asleep beside a free unit.
    if (m_count > 0) {
        --m_count;
        return false;
    }
    if (line == Line::priority) waiter->id = m_nextPriorityWaiterID++; // used up even when cancelled below
    if (token.isCancelled()) {
        waiter->cancelled = true;
        return false;
    }
    auto& queue = line == Line::priority ? m_priorityWaiters : m_waiters;
    waiter->line = line;
    waiter->position = queue.insert(queue.end(), waiter);
    return true;
}

// Needs m_mutex held and a queued waiter; Line::none then tells cancelWaiter that the waiter is
// already claimed.
void AsyncSemaphore::removeLocked(Waiter* waiter) {
    auto& queue = waiter->line == Line::priority ? m_priorityWaiters : m_waiters;
    queue.erase(waiter->position);
    waiter->line = Line::none;
}

void AsyncSemaphore::cancelWaiter(Waiter* waiter) {
    std::coroutine_handle<> handle;
    ThreadResumer resumer;
    {
        std::lock_guard lock(m_mutex);
        if (waiter->line == Line::none) return; // served, failed, or not queued yet
        removeLocked(waiter);
        waiter->cancelled = true;
        handle = waiter->handle;
        resumer = waiter->resumer;
    }
    resumer.post(handle);
}

void AsyncSemaphore::cancelPriorityWaiter(std::uint64_t id) {
    Waiter* found = nullptr;
    {
        std::lock_guard lock(m_mutex);
        for (Waiter* waiter : m_priorityWaiters) {
            if (waiter->id == id) {
                found = waiter;
                break;
            }
        }
        if (!found) return;
        removeLocked(found);
        found->cancelled = true;
    }
    found->resumer.post(found->handle);
}

void AsyncSemaphore::signal() {
    Waiter* next = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // With a count of 0, two ordinary waiters and one priority waiter, the priority waiter is
        // served and the count stays 0.
        auto& queue = !m_priorityWaiters.empty() ? m_priorityWaiters : m_waiters;
        if (queue.empty()) {
            ++m_count;
            return;
        }
        next = queue.front();
        removeLocked(next);
    }
    // Dequeued under the lock, so neither a cancellation nor another signal can claim it now, and its
    // coroutine stays suspended until this post runs.
    next->resumer.post(next->handle);
}

std::int64_t AsyncSemaphore::count() const {
    std::lock_guard lock(m_mutex);
    return m_count;
}

std::size_t AsyncSemaphore::waiterCount() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

std::size_t AsyncSemaphore::priorityWaiterCount() const {
    std::lock_guard lock(m_mutex);
    return m_priorityWaiters.size();
}

// The id for the next priority wait that finds no free unit; one served at once uses up none.
std::uint64_t AsyncSemaphore::nextPriorityWaiterID() const {
    std::lock_guard lock(m_mutex);
    return m_nextPriorityWaiterID;
}

} // namespace glimmerdeck
