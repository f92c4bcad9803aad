#pragma once

#include "core/CancellationToken.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <coroutine>
#include <list>
#include <mutex>
#include <vector>

namespace glimmerdeck {

// Admits the operations of one object: shared passes may be held together (operations that
// interleave at their awaits), an exclusive pass is held alone. Requests are served in arrival order:
// an exclusive request waits for the shared passes already held and holds back every request that
// comes after it, so it is never starved; shared requests queued before it enter first.
//
// A request that is cancelled while queued leaves with CancellationError, holding nothing; a request
// admitted at once enters without looking at its token. Leaving and cancelling wake exactly the
// requests that can now enter. Waiters are resumed on their own thread through its event loop (pool
// work: see ThreadResumer), never under the lock nor inside the call that let them in. Thread-safe.
class OperationGate {
public:
    // Holds a shared or exclusive pass until released or destroyed; move-only, so it is given back
    // exactly once. The gate must outlive its passes.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept; // gives back the pass held before
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { release(); }

        // Gives the pass back now; later calls (and the destructor) do nothing.
        void release() noexcept;
        bool isHeld() const noexcept { return m_gate != nullptr; }
        bool isExclusive() const noexcept { return m_exclusive; }

    private:
        friend class OperationGate;
        Pass(OperationGate* gate, bool exclusive) : m_gate(gate), m_exclusive(exclusive) {}

        OperationGate* m_gate = nullptr;
        bool m_exclusive = false;
    };

    OperationGate() = default;
    OperationGate(const OperationGate&) = delete;
    OperationGate& operator=(const OperationGate&) = delete;

    // Return holding the pass, or throw CancellationError when `token` is cancelled while queued.
    QCoro::Task<Pass> enterShared(CancellationToken token = {});
    QCoro::Task<Pass> enterExclusive(CancellationToken token = {});

    int sharedCount() const;
    bool isExclusiveHeld() const;
    std::size_t waiterCount() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        ThreadResumer resumer;
        bool exclusive = false;
        bool queued = false;
        bool admitted = false;
        std::list<Waiter*>::iterator position;
    };
    class EnterAwaiter;

    QCoro::Task<Pass> enter(bool exclusive, CancellationToken token);
    // Under the lock: admits `waiter` at once (false), fails a cancelled one (false), or queues it (true).
    bool enqueue(Waiter* waiter, const CancellationToken& token);
    bool canEnterLocked(bool exclusive) const;
    // Under the lock: admits the queued requests that can now enter, oldest first, and returns them.
    std::vector<Waiter*> admitLocked();
    void cancelWaiter(Waiter* waiter);
    void leave(bool exclusive) noexcept;
    static void wake(const std::vector<Waiter*>& admitted);

    mutable std::mutex m_mutex;
    int m_sharedCount = 0;
    bool m_exclusiveHeld = false;
    std::list<Waiter*> m_waiters;
};

} // namespace glimmerdeck
