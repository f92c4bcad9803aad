/*
 * Takes requests out of the queue by connection or by trust identity and moves them to the caller;
 * nothing here promotes a pending request to active.
 */
#include "assistant/MCPConnectionApprovalQueue.h"

#include <algorithm>

namespace glimmerdeck::assistant {

std::optional<MCPConnectionApprovalRequest> MCPConnectionApprovalQueue::takeActiveRequest(const QUuid& connectionID) {
    if (!activeRequest || activeRequest->connectionID != connectionID) return std::nullopt;
    auto taken = std::move(activeRequest);
    // A moved-from optional still holds a value, so without the reset the queue would go on
    // counting an active request.
    activeRequest.reset();
    return taken;
}

std::optional<MCPConnectionApprovalQueue::Removed> MCPConnectionApprovalQueue::removeRequest(const QUuid& connectionID) {
    if (auto active = takeActiveRequest(connectionID)) return Removed{std::move(*active), true};
    const auto found = std::find_if(pendingRequests.begin(), pendingRequests.end(),
                                    [&](const auto& request) { return request.connectionID == connectionID; });
    if (found == pendingRequests.end()) return std::nullopt;
    // The move must come before the erase, which destroys the element and invalidates the
    // iterator.
    Removed removed{std::move(*found), false};
    pendingRequests.erase(found);
    return removed;
}

std::vector<MCPConnectionApprovalRequest> MCPConnectionApprovalQueue::takePendingRequests(const QString& trustIdentity) {
    std::vector<MCPConnectionApprovalRequest> taken;
    // Splitting into two lists keeps the order in both; the active request is not looked at, even
    // if its identity matches.
    std::vector<MCPConnectionApprovalRequest> kept;
    for (auto& request : pendingRequests) {
        (request.identity.trustIdentity == trustIdentity ? taken : kept).push_back(std::move(request));
    }
    pendingRequests = std::move(kept);
    return taken;
}

} // namespace glimmerdeck::assistant
