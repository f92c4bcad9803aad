/*
 * Gives back what acquire() took. A permit's destructor, move assignment and release() all lead to
 * the shared state's release(), which lowers the counts under the mutex.
 */
#include "assistant/MCPToolCallPermit.h"

#include "assistant/MCPToolCallGateState.h"

#include <utility>

namespace glimmerdeck::assistant {

void MCPToolCallGateState::release(const QUuid& connectionID, std::uint64_t generation) {
    const std::lock_guard lock(mutex);
    --globalInFlightCount;
    const auto entry = connections.find(connectionID);
    // All three tests matter: the entry may be gone, may belong to a later generation, or may
    // already count zero, and the count must not go negative.
    if (entry != connections.end() && entry->generation == generation && entry->state.inFlightCount > 0) {
        --entry->state.inFlightCount;
    }
}

MCPToolCallPermit::MCPToolCallPermit(std::shared_ptr<MCPToolCallGateState> state, QUuid connectionID,
                                     std::uint64_t generation)
    : m_state(std::move(state)), m_connectionID(connectionID), m_generation(generation) {}

MCPToolCallPermit::MCPToolCallPermit(MCPToolCallPermit&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_connectionID(other.m_connectionID),
      m_generation(other.m_generation) {}

MCPToolCallPermit& MCPToolCallPermit::operator=(MCPToolCallPermit&& other) noexcept {
    if (this != &other) {
        // The call held so far ends first; overwriting m_state without this would leave its slots
        // taken for good.
        release();
        m_state = std::exchange(other.m_state, nullptr);
        m_connectionID = other.m_connectionID;
        m_generation = other.m_generation;
    }
    return *this;
}

MCPToolCallPermit::~MCPToolCallPermit() { release(); }

void MCPToolCallPermit::release() noexcept {
    // Emptying m_state before the call makes a second release() do nothing.
    if (const auto state = std::exchange(m_state, nullptr)) state->release(m_connectionID, m_generation);
}

} // namespace glimmerdeck::assistant
