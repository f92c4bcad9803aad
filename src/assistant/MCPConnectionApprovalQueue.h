#pragma once

#include "assistant/MCPConnectionApprovalRequest.h"

#include <optional>
#include <vector>

namespace glimmerdeck::assistant {

// The approval requests of the server: at most one active (being asked about or auto-approved) and
// the others waiting behind it, oldest first. A request is never both.
struct MCPConnectionApprovalQueue {
    struct Removed {
        MCPConnectionApprovalRequest request;
        bool wasActive;
    };

    std::optional<MCPConnectionApprovalRequest> activeRequest;
    std::vector<MCPConnectionApprovalRequest> pendingRequests;

    // The active request when it belongs to the connection (then no request is active).
    std::optional<MCPConnectionApprovalRequest> takeActiveRequest(const QUuid& connectionID);
    // The connection's request, active or the first pending one (the others keep their order).
    std::optional<Removed> removeRequest(const QUuid& connectionID);
    // Every pending request of the trust identity, in order; the others stay.
    std::vector<MCPConnectionApprovalRequest> takePendingRequests(const QString& trustIdentity);
    // Active and pending together.
    std::size_t waitingCount() const { return pendingRequests.size() + (activeRequest ? 1 : 0); }
};

} // namespace glimmerdeck::assistant
