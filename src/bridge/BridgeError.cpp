/*
 * Turns the bridge's error types into short "type, code" texts for the log. The variant is visited
 * with one handler per alternative, and all overloads share one formatter, so the format stays the
 * same throughout.
 */
#include "bridge/BridgeError.h"

namespace glimmerdeck::bridge {

namespace {

std::string described(const char* type, long long code) { return std::string("type=") + type + ", code=" + std::to_string(code); }

// Merges several lambdas into one callable whose overloads std::visit chooses from. A new
// alternative without a matching handler stops the build.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

} // namespace

// NetworkError with code 111 gives "type=POSIXError, code=111". For StdioProxyError the
// enumerator's number is printed, so reordering that enumeration changes logged codes.
std::string describeBridgeError(const BridgeError& error) {
    return std::visit(
        Overloaded{
            [](const StdioProxyError& e) { return described("GlimmerdeckMCPTool.StdioProxyError", static_cast<int>(e.kind)); },
            [](const NetworkError& e) { return described("POSIXError", e.code); },
            [](const StandardStreamError& e) { return described("POSIXError", e.code); },
            [](const MCPLibraryError& e) { return described("MCPError", e.code); },
            [](const EndpointOwnerError&) { return described("GlimmerdeckMCPTool.EndpointOwnerError", 0); },
            [](const MonitorError&) { return described("GlimmerdeckMCPTool.MCPStandardInputEOFMonitor.MonitorError", 0); },
        },
        error);
}

std::string describeBridgeError(const mcp::MCPNewlineMessageFramer::FramingError&) {
    return described("GlimmerdeckMCPTool.MCPNewlineMessageFramer.FramingError", 0);
}

std::string describeBridgeError(const mcp::CachedMCPEndpointRecord::DecodingError& error) {
    return described("DecodingError", static_cast<int>(error.kind()));
}

} // namespace glimmerdeck::bridge
