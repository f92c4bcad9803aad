#pragma once

#include "engines/mcp/MCPNewlineMessageFramer.h"
#include "engines/mcp/PeerOwnerLookup.h"

#include <string>
#include <string_view>

namespace glimmerdeck::bridge {

// The bridge's own answer while nothing answers at the endpoint that the endpoint file names (the app
// behind a stale file is gone): every request the client sent gets a JSON-RPC error saying so, one
// line each, so that the client shows a reason instead of waiting. Notifications and responses get
// nothing; a batch, bytes that are no JSON and a line over 64 KiB (what an unapproved client may
// send the app) get one error with a null id.
class AbsentAppResponder {
public:
    static constexpr int kErrorCode = -32000;
    static constexpr std::int64_t kMaximumRequestBytes = 65'536;

    struct Replies {
        std::string bytes;
        int count = 0;
    };

    explicit AbsentAppResponder(mcp::Ipv4Endpoint endpoint);

    // The replies to the messages that `bytes` completes; a partial line is held for the next call.
    Replies append(std::string_view bytes);
    // What every reply's error says.
    std::string message() const;

private:
    mcp::Ipv4Endpoint m_endpoint;
    mcp::MCPNewlineMessageFramer m_framer;
};

} // namespace glimmerdeck::bridge
