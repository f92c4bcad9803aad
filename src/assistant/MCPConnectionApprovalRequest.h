#pragma once

#include "assistant/MCPClientIdentity.h"

#include <QUuid>

#include <functional>

namespace glimmerdeck::assistant {

// A connection waiting for the user's (or the stored trust's) answer. `approve` and `deny` answer one
// SharedResult, so only the first of them to run answers the connection.
struct MCPConnectionApprovalRequest {
    QUuid connectionID;
    MCPClientIdentity identity;
    std::function<void()> approve;
    std::function<void()> deny;
};

} // namespace glimmerdeck::assistant
