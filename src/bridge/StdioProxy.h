#pragma once

#include "bridge/BridgeError.h"
#include "bridge/BridgeLogger.h"
#include "bridge/Deadline.h"
#include "bridge/MCPStdioProxyState.h"
#include "engines/mcp/MCPNewlineMessageFramer.h"
#include "engines/mcp/PeerOwnerLookup.h"

#include <poll.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glimmerdeck::bridge {

// One loopback TCP connection to the server and the relay between it and the client's standard
// streams, driven by the service's poll loop: the proxy says what it wants polled and reacts to what
// poll reports. It never blocks except on writes to standard output, which wait for the client.
//
// Set-up: a non-blocking connect that must finish within 3 s; before a byte moves, the server's end
// must belong to our effective user. Relay: each read of standard input goes to the server as it
// came, unless it holds only ASCII white space; the server's bytes lose their heartbeats and reach
// standard output as whole newline-terminated frames of at most 32 MiB. Standard input is never made
// non-blocking (that flag would change the client's own file description); it is read only once poll
// reports it readable. At its end the proxy half-closes the connection and keeps relaying replies
// until the server closes or 10 s pass.
//
// `handle` returns the error that ends the session or its set-up, as the proxy's start would fail with
// it; the proxy is stopped by then.
class StdioProxy {
public:
    static constexpr std::int64_t stdinBufferSize = 10'485'760;
    static constexpr std::int64_t networkBufferSize = 10'485'760;
    static constexpr std::int64_t maximumResponseFrameBytes = 33'554'432;

    StdioProxy(mcp::Ipv4Endpoint endpoint, const BridgeLogger& logger, int inputDescriptor = 0, int outputDescriptor = 1);
    ~StdioProxy();
    StdioProxy(const StdioProxy&) = delete;
    StdioProxy& operator=(const StdioProxy&) = delete;

    // Opens the connection. An error when that fails at once; otherwise the set-up goes on in `handle`.
    // Does nothing while the proxy holds a connection.
    std::optional<BridgeError> start();

    // The socket to poll and its events (fd -1 when none), and whether standard input is to be read.
    pollfd socketPoll() const;
    bool wantsStandardInput() const;
    std::optional<Deadline> deadline() const { return m_deadline; }

    // What poll reported for standard input and the socket (0 when not polled), and whether the
    // deadline has passed.
    std::optional<BridgeError> handle(short inputEvents, short socketEvents);

    void stop();

    const MCPStdioProxyState& proxyState() const { return m_proxyState; }

private:
    std::optional<BridgeError> finishSetUp();
    std::optional<BridgeError> readStandardInput();
    std::optional<BridgeError> sendPending();
    std::optional<BridgeError> receive();
    std::optional<BridgeError> writeFrames(const std::vector<std::string>& frames);
    std::optional<BridgeError> failStdinPump(BridgeError error);
    std::optional<BridgeError> failNetworkPump(BridgeError error);
    std::optional<BridgeError> endSession(BridgeError error);

    mcp::Ipv4Endpoint m_endpoint;
    const BridgeLogger& m_logger;
    int m_input;
    int m_output;
    int m_socket = -1;
    MCPStdioProxyState m_proxyState;
    mcp::MCPNewlineMessageFramer m_responseFramer;
    std::optional<Deadline> m_deadline; // set-up, then the wait for replies after the end of input
    bool m_inputEnded = false;
    std::vector<char> m_readBuffer;
    std::string m_toServer;
    std::size_t m_toServerSent = 0;
};

} // namespace glimmerdeck::bridge
