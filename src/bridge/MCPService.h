#pragma once

#include "bridge/AbsentAppResponder.h"
#include "bridge/BridgeError.h"
#include "bridge/BridgeLogger.h"
#include "bridge/Deadline.h"
#include "bridge/EndpointFileReader.h"
#include "bridge/StdioProxy.h"

#include <memory>
#include <optional>
#include <string>

namespace glimmerdeck::bridge {

// The bridge's one service: finds the server, connects, relays one session and decides the exit
// status. Everything runs in one poll loop over standard input, the connection and the timers.
//
// Each pass reads the endpoint file and tries it ("cache"); failing that, it looks for the server by
// reading the file every 250 ms for up to 30 s ("bonjour": the server writes the file only while it is
// ready), three times with 2 s and 4 s between. Failures before a session is established are retried
// without limit after 1 s, or 5 s for an address in use, a protocol-layer error or a server end of
// another user. A hang-up of standard input outside a session ends the bridge at once with 0, unless
// input is still unread while a connection is being set up: the session then relays it first. An
// established session is never followed by another: its end by standard input gives 0, any other end
// 1 with standard output closed.
//
// When no session has been established 5 s after the start and the last attempt failed at the
// endpoint the file names (its app is gone), the bridge reads the client's input itself, answers its
// requests with the error of AbsentAppResponder and ends with 1, rather than leave the client waiting.
class MCPService {
public:
    MCPService(const BridgeLogger& logger, EndpointFileReader reader, int inputDescriptor = 0, int outputDescriptor = 1);

    // Runs until the bridge is to exit; returns the exit status.
    int run();

private:
    enum class Phase { discovering, discoveryPause, connecting, retryWait, finished };

    void startPass();
    void startDiscovery(int attempt);
    void probeEndpointFile();
    void connect(mcp::Ipv4Endpoint endpoint, const char* source);
    void connectionEnded(BridgeError error);
    void handlePreSessionError(const BridgeError& error, bool fromCache);
    void terminate(int status, const std::optional<BridgeError>& error);
    void terminateForStandardInputEOF();
    void terminateForClientGone();
    void handleTimers();
    bool answersForAbsentApp(bool relaying) const;
    void answerForAbsentApp();
    std::optional<Deadline> nextDeadline() const;

    const BridgeLogger& m_logger;
    EndpointFileReader m_reader;
    int m_input;
    int m_output;
    Phase m_phase = Phase::discovering;
    std::unique_ptr<StdioProxy> m_currentProxy;
    bool m_connectingFromCache = false;
    int m_discoveryAttempt = 0;
    std::optional<Deadline> m_discoveryTimeout;
    std::optional<Deadline> m_nextProbe;
    std::optional<Deadline> m_wait; // a discovery pause or a retry wait
    bool m_inputHungUpWithData = false; // during a set-up
    std::optional<mcp::Ipv4Endpoint> m_attemptEndpoint;
    // The file's endpoint whose last attempt failed, and how; cleared while the file names none.
    std::optional<mcp::Ipv4Endpoint> m_staleEndpoint;
    std::optional<BridgeError> m_staleEndpointError;
    std::optional<Deadline> m_absentAppDeadline;
    bool m_absentAppAnswerDue = false;
    std::optional<AbsentAppResponder> m_absentAppResponder;
    int m_exitStatus = 0;
};

} // namespace glimmerdeck::bridge
