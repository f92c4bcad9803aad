#include "bridge/BridgeLogger.h"
#include "bridge/EndpointFileReader.h"
#include "bridge/MCPService.h"
#include "engines/mcp/MCPEndpointLocation.h"

#include <csignal>

// The program an MCP client starts: no arguments, no environment; MCP on standard input and output,
// log lines on standard error.
int main() {
    using namespace glimmerdeck;
    // A client gone from standard output shows as EPIPE, not as a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
    const bridge::BridgeLogger logger;
    bridge::MCPService service(logger, bridge::EndpointFileReader(mcp::MCPEndpointLocation::forEffectiveUser()));
    return service.run();
}
