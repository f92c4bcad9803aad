#include "core/OperationGate.h"

#include "core/AwaitRef.h"
#include "core/GlimmerdeckError.h"

#include <utility>

namespace glimmerdeck {

class OperationGate::EnterAwaiter {
public:
    EnterAwaiter(OperationGate* gate, bool exclusive, CancellationToken token) : m_gate(gate), m_token(std::move(token)) {
        m_waiter.exclusive = exclusive;
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        m_waiter.handle = handle;
        // Registered before queueing: a cancellation that lands in between finds the waiter not yet
        // queued, and enqueue() then sees the token's flag under the lock.
        if (m_token.canBeCancelled()) {
            m_registration = m_token.onCancel([this] { m_gate->cancelWaiter(&m_waiter); });
        }
        return m_gate->enqueue(&m_waiter, m_token);
    }

    void await_resume() {
        m_registration.reset(); // waits for a cancel callback that is still running elsewhere
        if (!m_waiter.admitted) throw CancellationError();
    }

private:
    OperationGate* m_gate;
    CancellationToken m_token;
    Waiter m_waiter;
    CancellationRegistration m_registration;
};

QCoro::Task<OperationGate::Pass> OperationGate::enterShared(CancellationToken token) {
    return enter(false, std::move(token));
}

QCoro::Task<OperationGate::Pass> OperationGate::enterExclusive(CancellationToken token) {
    return enter(true, std::move(token));
}

QCoro::Task<OperationGate::Pass> OperationGate::enter(bool exclusive, CancellationToken token) {
    EnterAwaiter awaiter(this, exclusive, std::move(token));
    co_await awaitRef(awaiter);
    co_return Pass(this, exclusive);
}

bool OperationGate::canEnterLocked(bool exclusive) const {
    if (m_exclusiveHeld) return false;
    return !exclusive || m_sharedCount == 0;
}

bool OperationGate::enqueue(Waiter* waiter, const CancellationToken& token) {
    std::lock_guard lock(m_mutex);
    // Whoever is queued came first; a queue is never left standing when its front could enter.
    if (m_waiters.empty() && canEnterLocked(waiter->exclusive)) {
        if (waiter->exclusive) m_exclusiveHeld = true;
        else ++m_sharedCount;
        waiter->admitted = true;
        return false;
    }
    if (token.isCancelled()) return false;
    waiter->queued = true;
    waiter->position = m_waiters.insert(m_waiters.end(), waiter);
    return true;
}

std::vector<OperationGate::Waiter*> OperationGate::admitLocked() {
    std::vector<Waiter*> admitted;
    while (!m_waiters.empty() && canEnterLocked(m_waiters.front()->exclusive)) {
        Waiter* next = m_waiters.front();
        m_waiters.pop_front();
        if (next->exclusive) m_exclusiveHeld = true;
        else ++m_sharedCount;
        next->queued = false;
        next->admitted = true;
        admitted.push_back(next);
    }
    return admitted;
}

void OperationGate::wake(const std::vector<Waiter*>& admitted) {
    // Each was dequeued under the lock, so nothing else can claim it, and it stays suspended until its
    // own post runs.
    for (Waiter* waiter : admitted) waiter->resumer.post(waiter->handle);
}

void OperationGate::cancelWaiter(Waiter* waiter) {
    std::coroutine_handle<> handle;
    ThreadResumer resumer;
    std::vector<Waiter*> admitted;
    {
        std::lock_guard lock(m_mutex);
        if (!waiter->queued) return; // admitted, or not queued yet
        m_waiters.erase(waiter->position);
        waiter->queued = false;
        handle = waiter->handle;
        resumer = waiter->resumer;
        // A cancelled exclusive request no longer holds back the shared ones behind it.
        admitted = admitLocked();
    }
    resumer.post(handle);
    wake(admitted);
}

void OperationGate::leave(bool exclusive) noexcept {
    std::vector<Waiter*> admitted;
    {
        std::lock_guard lock(m_mutex);
        if (exclusive) m_exclusiveHeld = false;
        else --m_sharedCount;
        admitted = admitLocked();
    }
    wake(admitted);
}

int OperationGate::sharedCount() const {
    std::lock_guard lock(m_mutex);
    return m_sharedCount;
}

bool OperationGate::isExclusiveHeld() const {
    std::lock_guard lock(m_mutex);
    return m_exclusiveHeld;
}

std::size_t OperationGate::waiterCount() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
}

OperationGate::Pass::Pass(Pass&& other) noexcept
    : m_gate(std::exchange(other.m_gate, nullptr)), m_exclusive(other.m_exclusive) {}

OperationGate::Pass& OperationGate::Pass::operator=(Pass&& other) noexcept {
    if (this != &other) {
        release();
        m_gate = std::exchange(other.m_gate, nullptr);
        m_exclusive = other.m_exclusive;
    }
    return *this;
}

void OperationGate::Pass::release() noexcept {
    if (auto* gate = std::exchange(m_gate, nullptr)) gate->leave(m_exclusive);
}

} // namespace glimmerdeck
