/*
 * Keeps the token and slot accounts behind tool call admission. acquire() brings a connection's
 * bucket up to date, tests the limits and writes the result back under one hold of the state's
 * mutex, then returns a permit that shares the state object. The counts rise here and fall when
 * that permit ends. The two helpers take no lock themselves, so they must be called with the mutex
 * held.
 */
#include "assistant/MCPToolCallGate.h"

#include "assistant/MCPToolCallGateState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace glimmerdeck::assistant {

namespace {

// Refills on reading, without a timer: the stored balance grows by the time passed, up to the
// capacity. With 0.25 tokens stored at 100 s and a rate of 0.5, a reading at 103 s gives 0.25 + 3
// * 0.5 = 1.75.
MCPToolCallGate::ConnectionState refilled(const MCPToolCallGateState& shared, const QUuid& connectionID, double now) {
    const auto entry = shared.connections.constFind(connectionID);
    if (entry == shared.connections.cend()) return {shared.policy.bucketCapacity, now, 0};
    MCPToolCallGate::ConnectionState state = entry->state;
    const double elapsed = std::max(0.0, now - state.lastRefillTime);
    state.availableTokens = std::min(shared.policy.bucketCapacity,
                                     state.availableTokens + elapsed * shared.policy.refillTokensPerSecond);
    state.lastRefillTime = now;
    return state;
}

// Stores the state under the connection's entry, creating the entry (and its generation) if needed.
std::uint64_t store(MCPToolCallGateState& shared, const QUuid& connectionID,
                    const MCPToolCallGate::ConnectionState& state) {
    auto entry = shared.connections.find(connectionID);
    if (entry == shared.connections.end()) {
        // Generations are never reused, so an entry made again after a forget differs from the one
        // older permits remember.
        entry = shared.connections.insert(connectionID, {state, shared.nextGeneration++});
    } else {
        // Only the state is replaced. A new generation here would cut off the permits already
        // given out for this entry.
        entry->state = state;
    }
    return entry->generation;
}

} // namespace

MCPToolCallGate::MCPToolCallGate(std::shared_ptr<const Clock> clock)
    : m_clock(std::move(clock)), m_state(std::make_shared<MCPToolCallGateState>()) {}

MCPToolCallGate::~MCPToolCallGate() = default;

const MCPToolCallGate::Policy& MCPToolCallGate::policy() const noexcept { return m_state->policy; }

double MCPToolCallGate::now() const { return std::chrono::duration<double>(m_clock->uptimeNow()).count(); }

MCPToolCallPermit MCPToolCallGate::acquire(const QUuid& connectionID) {
    const std::lock_guard lock(m_state->mutex);
    const Policy& policy = m_state->policy;
    // A working copy: the two concurrency refusals below leave before store(), so they change
    // nothing in the shared state.
    ConnectionState state = refilled(*m_state, connectionID, now());
    if (state.inFlightCount >= policy.maximumConnectionConcurrency) {
        throw MCPToolCallGateError::connectionConcurrencyLimit();
    }
    if (m_state->globalInFlightCount >= policy.maximumGlobalConcurrency) {
        throw MCPToolCallGateError::globalConcurrencyLimit();
    }
    if (state.availableTokens >= 1.0) {
        state.availableTokens -= 1.0;
        ++state.inFlightCount;
        const std::uint64_t generation = store(*m_state, connectionID, state);
        ++m_state->globalInFlightCount;
        return MCPToolCallPermit(m_state, connectionID, generation);
    }
    // Rounded up so that a retry after that time finds a whole token: with 0.25 left, 0.75 / 0.5 =
    // 1.5 becomes 2 seconds.
    const double wait = std::ceil((1.0 - state.availableTokens) / policy.refillTokensPerSecond);
    // Balance and refill time are stored together, so the fraction earned so far counts towards
    // the next call.
    store(*m_state, connectionID, state);
    throw MCPToolCallGateError::rateLimited(std::max<std::int64_t>(1, static_cast<std::int64_t>(wait)));
}

void MCPToolCallGate::forgetConnection(const QUuid& connectionID) {
    const std::lock_guard lock(m_state->mutex);
    // The next acquire() under this id starts with a full bucket and no calls in flight.
    m_state->connections.remove(connectionID);
}

MCPToolCallGate::ConnectionState MCPToolCallGate::refilledState(const QUuid& connectionID, double now) const {
    const std::lock_guard lock(m_state->mutex);
    return refilled(*m_state, connectionID, now);
}

std::optional<MCPToolCallGate::ConnectionState> MCPToolCallGate::connectionState(const QUuid& connectionID) const {
    const std::lock_guard lock(m_state->mutex);
    const auto entry = m_state->connections.constFind(connectionID);
    if (entry == m_state->connections.cend()) return std::nullopt;
    return entry->state;
}

std::int64_t MCPToolCallGate::globalInFlightCount() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->globalInFlightCount;
}

} // namespace glimmerdeck::assistant
