#pragma once

#include "core/AwaitRef.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <utility>

namespace glimmerdeck {

// Admits the operations of one serialised object: ordinary operations may interleave at their
// awaits, an exclusive one runs alone. An exclusive request waits for the running operations and
// holds back new ones meanwhile, so it is never starved. Used on one thread only.
class StoreOperationGate {
public:
    class Pass {
    public:
        Pass() = default;
        Pass(StoreOperationGate* gate, bool exclusive) : m_gate(gate), m_exclusive(exclusive) {}
        Pass(Pass&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)), m_exclusive(other.m_exclusive) {}
        Pass& operator=(Pass&& other) noexcept {
            if (this != &other) {
                leave();
                m_gate = std::exchange(other.m_gate, nullptr);
                m_exclusive = other.m_exclusive;
            }
            return *this;
        }
        ~Pass() { leave(); }
        void leave() {
            if (auto* gate = std::exchange(m_gate, nullptr)) gate->leave(m_exclusive);
        }

    private:
        StoreOperationGate* m_gate = nullptr;
        bool m_exclusive = false;
    };

    QCoro::Task<Pass> enterShared() {
        while (m_exclusiveHeld || m_exclusiveWaiting > 0) {
            Awaiter awaiter{this};
            co_await awaitRef(awaiter);
        }
        ++m_sharedCount;
        co_return Pass(this, false);
    }

    QCoro::Task<Pass> enterExclusive() {
        ++m_exclusiveWaiting;
        while (m_exclusiveHeld || m_sharedCount > 0) {
            Awaiter awaiter{this};
            co_await awaitRef(awaiter);
        }
        --m_exclusiveWaiting;
        m_exclusiveHeld = true;
        co_return Pass(this, true);
    }

    int sharedCount() const { return m_sharedCount; }
    bool isExclusiveHeld() const { return m_exclusiveHeld; }

private:
    struct Awaiter {
        StoreOperationGate* gate;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    void leave(bool exclusive) {
        if (exclusive) m_exclusiveHeld = false;
        else --m_sharedCount;
        // Everyone tests again; the loops above put back whoever still has to wait.
        auto waiters = std::exchange(m_waiters, {});
        ThreadResumer resumer;
        for (auto handle : waiters) resumer.post(handle);
    }

    int m_sharedCount = 0;
    int m_exclusiveWaiting = 0;
    bool m_exclusiveHeld = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace glimmerdeck
