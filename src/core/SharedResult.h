#pragma once

#include "core/Assert.h"
#include "core/AwaitRef.h"
#include "core/CancellationToken.h"
#include "core/GlimmerdeckError.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <concepts>
#include <coroutine>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace glimmerdeck {

// One result in flight that any number of joiners await: whoever produces it calls setValue() or
// setError() once (the first call wins, later ones are ignored), and every joiner gets a copy of the
// same value or the same error rethrown. T may be void.
//
// Joiners are resumed on their own thread through its event loop (pool work: see ThreadResumer),
// never inside setValue()/setError() and never under the lock. A joiner whose token is cancelled
// while it waits leaves with CancellationError and affects nobody else; one that finds the result
// already there takes it without looking at its token. Thread-safe. A joiner keeps what it waits on
// alive, but destroying a SharedResult that joiners still wait on is a bug (they would never wake).
template <typename T> class SharedResult {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    SharedResult() = default;
    SharedResult(const SharedResult&) = delete;
    SharedResult& operator=(const SharedResult&) = delete;
    ~SharedResult() { GLIMMERDECK_ASSERT(joinerCount() == 0); }

    // setValue(value), or setValue() for SharedResult<void>.
    template <typename... Args>
        requires std::constructible_from<Stored, Args...>
    void setValue(Args&&... args) {
        m_state->finish(std::make_shared<const Outcome>(Outcome{Stored(std::forward<Args>(args)...), nullptr}));
    }
    void setError(std::exception_ptr error) {
        m_state->finish(std::make_shared<const Outcome>(Outcome{std::nullopt, std::move(error)}));
    }

    bool isFinished() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->outcome != nullptr;
    }
    std::size_t joinerCount() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->joiners.size();
    }

    // A copy of the value, or the error rethrown; CancellationError when `token` is cancelled first.
    QCoro::Task<T> result(CancellationToken token = {}) {
        JoinAwaiter awaiter(m_state, std::move(token));
        const std::shared_ptr<const Outcome> outcome = co_await awaitRef(awaiter);
        if (outcome->error) std::rethrow_exception(outcome->error);
        if constexpr (!std::is_void_v<T>) {
            T value = *outcome->value; // a copy: every joiner gets its own
            co_return value;
        }
    }

private:
    struct Outcome {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    struct Joiner {
        std::coroutine_handle<> handle;
        ThreadResumer resumer;
        std::optional<typename std::list<Joiner*>::iterator> position; // while queued
        std::shared_ptr<const Outcome> outcome;                           // when served
    };

    struct State {
        std::mutex mutex;
        std::shared_ptr<const Outcome> outcome;
        std::list<Joiner*> joiners;

        void finish(std::shared_ptr<const Outcome> finished) {
            std::list<Joiner*> served;
            {
                std::lock_guard lock(mutex);
                if (outcome) return;
                outcome = std::move(finished);
                for (Joiner* joiner : joiners) {
                    joiner->position.reset();
                    joiner->outcome = outcome;
                }
                served.swap(joiners);
            }
            // Dequeued under the lock, so no cancellation can claim them now; each stays suspended
            // until its own post runs.
            for (Joiner* joiner : served) joiner->resumer.post(joiner->handle);
        }

        // Under the lock: takes the outcome (false), fails a cancelled joiner at once (false), or
        // queues the joiner (true).
        bool enqueue(Joiner* joiner, const CancellationToken& token) {
            std::lock_guard lock(mutex);
            if (outcome) {
                joiner->outcome = outcome;
                return false;
            }
            if (token.isCancelled()) return false;
            joiner->position = joiners.insert(joiners.end(), joiner);
            return true;
        }

        void cancel(Joiner* joiner) {
            std::coroutine_handle<> handle;
            ThreadResumer resumer;
            {
                std::lock_guard lock(mutex);
                if (!joiner->position) return; // served, or not queued yet
                joiners.erase(*joiner->position);
                joiner->position.reset();
                handle = joiner->handle;
                resumer = joiner->resumer;
            }
            resumer.post(handle);
        }
    };

    class JoinAwaiter {
    public:
        JoinAwaiter(std::shared_ptr<State> state, CancellationToken token)
            : m_state(std::move(state)), m_token(std::move(token)) {}

        bool await_ready() {
            std::lock_guard lock(m_state->mutex);
            m_joiner.outcome = m_state->outcome;
            return m_joiner.outcome != nullptr;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            m_joiner.handle = handle;
            // Registered before queueing: a cancellation that lands in between finds the joiner not
            // yet queued, and enqueue() then sees the token's flag under the lock.
            if (m_token.canBeCancelled()) {
                m_registration = m_token.onCancel([this] { m_state->cancel(&m_joiner); });
            }
            return m_state->enqueue(&m_joiner, m_token);
        }
        std::shared_ptr<const Outcome> await_resume() {
            m_registration.reset(); // waits for a cancel callback that is still running elsewhere
            if (!m_joiner.outcome) throw CancellationError();
            return std::move(m_joiner.outcome);
        }

    private:
        std::shared_ptr<State> m_state;
        CancellationToken m_token;
        Joiner m_joiner;
        CancellationRegistration m_registration;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace glimmerdeck
