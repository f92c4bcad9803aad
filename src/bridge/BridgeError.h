#pragma once

#include "bridge/StdioProxyError.h"
#include "engines/mcp/CachedMCPEndpointRecord.h"
#include "engines/mcp/MCPNewlineMessageFramer.h"

#include <string>
#include <variant>

namespace glimmerdeck::bridge {

// A failed socket call on the connection to the server, with its errno.
struct NetworkError {
    int code;
    friend bool operator==(const NetworkError&, const NetworkError&) = default;
};

// A failed read of standard input or write of standard output, with its errno.
struct StandardStreamError {
    int code;
    friend bool operator==(const StandardStreamError&, const StandardStreamError&) = default;
};

// An error of the protocol layer: discovery's time-out is its internal error (-32603).
struct MCPLibraryError {
    int code;
    std::string message;
    friend bool operator==(const MCPLibraryError&, const MCPLibraryError&) = default;
};

// The server's end of a fresh connection is not owned by our effective user (or its owner cannot be
// found): a stale endpoint file may name a port that someone else now listens on.
struct EndpointOwnerError {
    friend bool operator==(const EndpointOwnerError&, const EndpointOwnerError&) = default;
};

// The poll that watches standard input failed, with its errno.
struct MonitorError {
    int code;
    friend bool operator==(const MonitorError&, const MonitorError&) = default;
};

using BridgeError = std::variant<StdioProxyError, NetworkError, StandardStreamError, MCPLibraryError, EndpointOwnerError,
                                 MonitorError>;

// "type=" + the error's qualified type name + ", code=" + its code in decimal; what log lines put
// between parentheses. The bridge's own kinds are named under "GlimmerdeckMCPTool." with their
// declaration position as code; system errors carry their errno. Never the message.
std::string describeBridgeError(const BridgeError& error);
std::string describeBridgeError(const mcp::MCPNewlineMessageFramer::FramingError& error);
std::string describeBridgeError(const mcp::CachedMCPEndpointRecord::DecodingError& error);

} // namespace glimmerdeck::bridge
