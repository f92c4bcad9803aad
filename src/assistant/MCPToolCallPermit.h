#pragma once

#include <QUuid>

#include <cstdint>
#include <memory>

namespace glimmerdeck::assistant {

struct MCPToolCallGateState;

// One admitted tool call. Ending the permit (release() or destruction, whichever comes first) frees
// the call's slot on its connection and its global slot exactly once. When the connection has been
// forgotten meanwhile, only the global slot is freed: forgetting drops a connection's bucket, never
// the global slots of its calls still running. Move-only; a moved-from permit holds nothing.
class [[nodiscard]] MCPToolCallPermit {
public:
    MCPToolCallPermit(const MCPToolCallPermit&) = delete;
    MCPToolCallPermit& operator=(const MCPToolCallPermit&) = delete;
    MCPToolCallPermit(MCPToolCallPermit&& other) noexcept;
    MCPToolCallPermit& operator=(MCPToolCallPermit&& other) noexcept;
    ~MCPToolCallPermit();

    void release() noexcept;
    bool isHeld() const noexcept { return m_state != nullptr; }

private:
    friend class MCPToolCallGate;
    MCPToolCallPermit(std::shared_ptr<MCPToolCallGateState> state, QUuid connectionID, std::uint64_t generation);

    std::shared_ptr<MCPToolCallGateState> m_state;
    QUuid m_connectionID;
    std::uint64_t m_generation = 0;
};

} // namespace glimmerdeck::assistant
