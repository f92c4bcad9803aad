/*
 * Gives each phase its log text and decides which client names a report may count.
 */
#include "assistant/MCPConnectionState.h"

namespace glimmerdeck::assistant {

QString phaseName(MCPConnectionPhase phase) {
    switch (phase) {
    case MCPConnectionPhase::awaitingInitialize: return QStringLiteral("awaitingInitialize");
    case MCPConnectionPhase::awaitingApproval: return QStringLiteral("awaitingApproval");
    case MCPConnectionPhase::active: return QStringLiteral("active");
    case MCPConnectionPhase::closed: return QStringLiteral("closed");
    }
    return {};
}

std::optional<QString> ConnectionState::reportedClientName() const {
    // A state awaiting approval already holds a name, but it is withheld here, so closing() turns
    // it into a closed state without one.
    if (phase == MCPConnectionPhase::active || phase == MCPConnectionPhase::closed) return clientName;
    return std::nullopt;
}

} // namespace glimmerdeck::assistant
