/*
 * Drives the bridge from one poll loop: a wake-up is handled first as input, then by the proxy,
 * then by the timers. m_phase says what is being waited for, and the optional deadlines set the
 * poll timeout, so a step that leaves a phase must clear that phase's deadlines. Errors from the
 * proxy pass through connectionEnded and usually handlePreSessionError, which either arranges
 * another attempt or ends the loop through terminate. m_phase stays at connecting during an
 * established session; the proxy's own state tells the two apart.
 */
#include "bridge/MCPService.h"

#include "bridge/ClassifyPreSessionError.h"
#include "bridge/EndpointText.h"
#include "bridge/WriteAll.h"
#include "engines/mcp/JsonRpcError.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace glimmerdeck::bridge {

namespace {

using namespace std::chrono_literals;

constexpr auto discoveryTimeout = 30s;
constexpr auto probeInterval = 250ms;
constexpr int discoveryAttempts = 3;
constexpr auto absentAppAnswerDelay = 5s;
constexpr short hangUp = POLLHUP | POLLERR | POLLNVAL;

// Tells a hang-up with a last request still in the pipe from a plain end of input. A failed ioctl
// counts as nothing to read.
bool unreadInput(int descriptor) {
    int pending = 0;
    return ::ioctl(descriptor, FIONREAD, &pending) == 0 && pending > 0;
}

} // namespace

MCPService::MCPService(const BridgeLogger& logger, EndpointFileReader reader, int inputDescriptor, int outputDescriptor)
    : m_logger(logger), m_reader(std::move(reader)), m_input(inputDescriptor), m_output(outputDescriptor) {}

int MCPService::run() {
    // Set once and not renewed by later attempts, so the 5 s run from the start of the bridge.
    m_absentAppDeadline = Deadline::after(CLOCK_MONOTONIC, absentAppAnswerDelay);
    startPass();
    while (m_phase != Phase::finished) {
        const bool relaying = m_currentProxy && m_currentProxy->proxyState().state == MCPStdioProxyState::Case::established;
        // Outside a session standard input is watched for hang-up only; in a session it is read when
        // the proxy can take more, and left alone while a send is pending or after its end.
        pollfd descriptors[2] = {{m_input, 0, 0}, {-1, 0, 0}};
        // poll reports hang-ups and errors even with events at 0, and skips an entry whose
        // descriptor is -1.
        if (relaying) {
            if (m_currentProxy->wantsStandardInput()) descriptors[0].events = POLLIN;
            else descriptors[0].fd = -1;
        } else if (answersForAbsentApp(relaying)) {
            descriptors[0].events = POLLIN;
        } else if (m_phase == Phase::connecting && m_inputHungUpWithData) {
            descriptors[0].fd = -1; // already known; the session to come reads the rest
        }
        if (m_currentProxy) descriptors[1] = m_currentProxy->socketPoll();

        const auto deadline = nextDeadline();
        // The cap keeps the value within int. Waking early does no harm, since the loop checks the
        // deadlines again; -1 waits without limit.
        const int timeout = deadline ? static_cast<int>(std::min<long long>(deadline->remaining().count(), 60'000)) : -1;
        const int ready = ::poll(descriptors, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            const MonitorError error{errno};
            m_logger.error("Failed to monitor standard input (" + describeBridgeError(error) + ")");
            m_logger.error("Service group exited (" + describeBridgeError(error) + ")");
            terminate(0, std::nullopt);
            break;
        }

        const short inputEvents = descriptors[0].fd >= 0 ? descriptors[0].revents : 0;
        // A hang-up with nothing left to read must not go this way: it falls through to the
        // ordinary end of input below.
        if (answersForAbsentApp(relaying) && (inputEvents & (POLLIN | POLLHUP)) != 0 && unreadInput(m_input)) {
            answerForAbsentApp();
            continue;
        }
        // A client that wrote its last request and hung up while the connection is being set up still
        // gets its answer; outside a set-up a hang-up ends the bridge at once.
        if (!relaying && (inputEvents & POLLHUP) != 0 && m_phase == Phase::connecting && unreadInput(m_input)) {
            // Takes standard input out of the next poll. A hang-up stays reported, so poll would
            // otherwise return at once until the set-up ends.
            m_inputHungUpWithData = true;
            continue;
        }
        if ((!relaying && (inputEvents & hangUp) != 0) || (inputEvents & (POLLERR | POLLNVAL)) != 0) {
            terminateForStandardInputEOF();
            break;
        }
        // The proxy is also called when poll timed out, because it checks its own deadline inside
        // handle.
        if (m_currentProxy && (ready > 0 || m_currentProxy->deadline())) {
            const short socketEvents = descriptors[1].fd >= 0 ? descriptors[1].revents : 0;
            if (auto ended = m_currentProxy->handle(inputEvents, socketEvents)) {
                connectionEnded(std::move(*ended));
                continue;
            }
        }
        handleTimers();
    }
    return m_exitStatus;
}

void MCPService::startPass() {
    if (const auto endpoint = m_reader.loadCachedMCPEndpoint()) {
        m_logger.info("Trying cached MCP endpoint: " + endpointText(*endpoint));
        m_connectingFromCache = true;
        connect(*endpoint, "cache");
        return;
    }
    startDiscovery(1);
}

void MCPService::startDiscovery(int attempt) {
    m_logger.info("Starting Bonjour service discovery...");
    m_phase = Phase::discovering;
    m_discoveryAttempt = attempt;
    m_discoveryTimeout = Deadline::after(CLOCK_MONOTONIC, discoveryTimeout);
    // A zero delay has passed already, so the first probe runs at the next look at the timers
    // instead of 250 ms later.
    m_nextProbe = Deadline::after(CLOCK_MONOTONIC, 0ms);
    m_wait.reset();
}

void MCPService::probeEndpointFile() {
    m_nextProbe = Deadline::after(CLOCK_MONOTONIC, probeInterval);
    const auto endpoint = m_reader.loadCachedMCPEndpoint();
    if (!endpoint) {
        // The app removes the file while it is not ready: it may be on its way.
        m_staleEndpoint.reset();
        return;
    }
    m_logger.info("Selected cached local endpoint: " + endpointText(*endpoint));
    // Deadlines left set would pass during the connection and make poll return at once, over and
    // over.
    m_discoveryTimeout.reset();
    m_nextProbe.reset();
    // With the flag set, a failure would start discovery again at once, and its immediate probe
    // could pick the same endpoint without a pause.
    m_connectingFromCache = false;
    connect(*endpoint, "bonjour");
}

void MCPService::connect(mcp::Ipv4Endpoint endpoint, const char* source) {
    m_logger.info(std::string("Creating connection to endpoint from ") + source + "...");
    m_phase = Phase::connecting;
    m_attemptEndpoint = endpoint;
    m_currentProxy = std::make_unique<StdioProxy>(endpoint, m_logger, m_input, m_output);
    // A connection can fail within start; that takes the same route as a failure reported later by
    // handle.
    if (auto failed = m_currentProxy->start()) connectionEnded(std::move(*failed));
}

void MCPService::connectionEnded(BridgeError error) {
    m_inputHungUpWithData = false;
    const bool established = m_currentProxy->proxyState().sessionWasEstablished();
    m_currentProxy->stop();
    m_currentProxy.reset();
    // Tested before anything else: a client that closed its reading end has no use for a retry or
    // an error status, even after an established session.
    if (const auto* stream = std::get_if<StandardStreamError>(&error); stream && stream->code == EPIPE) {
        terminateForClientGone();
        return;
    }
    const bool inputClosed = error == BridgeError{StdioProxyError{StdioProxyError::Kind::standardInputClosed}};
    // Without this, a server that closes an established session would give connectionClosed, which
    // is classified as a retry, and a second session would follow the first.
    if (established && !inputClosed) error = StdioProxyError{StdioProxyError::Kind::establishedSessionEnded};
    if (!established) {
        // Kept for answerForAbsentApp, which names this endpoint to the client and ends with this
        // error.
        m_staleEndpoint = m_attemptEndpoint;
        m_staleEndpointError = error;
    }
    handlePreSessionError(error, m_connectingFromCache);
}

void MCPService::handlePreSessionError(const BridgeError& error, bool fromCache) {
    const auto [status, retry] = classifyPreSessionError(error);
    if (!retry) {
        terminate(status, error);
        return;
    }
    const std::string description = describeBridgeError(error);
    // A failed cached attempt costs no wait: discovery starts at once, and a second failure then
    // takes the retry wait below.
    if (fromCache) {
        m_logger.warning("Cached MCP endpoint failed (" + description + "); using Bonjour discovery");
        m_connectingFromCache = false;
        startDiscovery(1);
        return;
    }
    if (status != 0) {
        m_logger.warning("Pre-session MCP bridge failure requires backoff (" + description + "); retrying in 5s");
    } else {
        m_logger.warning("Pre-session MCP bridge failure (" + description + "); retrying in 1s");
    }
    m_phase = Phase::retryWait;
    m_wait = Deadline::after(CLOCK_BOOTTIME, status != 0 ? 5s : 1s);
}

void MCPService::handleTimers() {
    if (m_absentAppDeadline && m_absentAppDeadline->passed()) {
        m_absentAppDeadline.reset();
        m_absentAppAnswerDue = true;
    }
    if (m_phase == Phase::discovering) {
        if (m_nextProbe && m_nextProbe->passed()) probeEndpointFile();
        // The probe may have started a connection, and that may even have failed already, so the
        // phase is read again before the time-out is judged.
        if (m_phase != Phase::discovering || !m_discoveryTimeout || !m_discoveryTimeout->passed()) return;
        m_logger.error("Bonjour service discovery timed out after 30 seconds");
        m_discoveryTimeout.reset();
        m_nextProbe.reset();
        const BridgeError error = MCPLibraryError{mcp::JsonRpcErrorCode::internalError, "Service discovery timeout"};
        // Attempts 1 and 2 are followed by pauses of 2 s and 4 s. The third goes to the general
        // retry, where this error means 5 s, and then a new pass starts with attempt 1.
        if (m_discoveryAttempt == discoveryAttempts) {
            handlePreSessionError(error, false);
            return;
        }
        const int pauseSeconds = m_discoveryAttempt == 1 ? 2 : 4;
        m_logger.warning("Discovery attempt " + std::to_string(m_discoveryAttempt) + " failed (" +
                         describeBridgeError(error) + "); retrying in " + std::to_string(pauseSeconds) + "s");
        m_phase = Phase::discoveryPause;
        m_wait = Deadline::after(CLOCK_BOOTTIME, std::chrono::seconds(pauseSeconds));
        return;
    }
    if (!m_wait || !m_wait->passed()) return;
    // Cleared before the next phase begins, since startPass may connect right away and a passed
    // m_wait would keep poll from sleeping.
    m_wait.reset();
    if (m_phase == Phase::discoveryPause) startDiscovery(m_discoveryAttempt + 1);
    else if (m_phase == Phase::retryWait) startPass();
}

std::optional<Deadline> MCPService::nextDeadline() const {
    std::optional<Deadline> earliest;
    // Candidates may run on different clocks, so the time left is compared, not the stored points
    // in time. With 250 ms to the next probe and 30 s to the time-out, the probe wins.
    for (const auto& candidate : {m_absentAppDeadline, m_discoveryTimeout, m_nextProbe, m_wait,
                                  m_currentProxy ? m_currentProxy->deadline() : std::optional<Deadline>{}})
        if (candidate && (!earliest || candidate->remaining() < earliest->remaining())) earliest = candidate;
    return earliest;
}

bool MCPService::answersForAbsentApp(bool relaying) const {
    // m_staleEndpoint makes this reversible: when a probe finds no usable endpoint it is cleared,
    // and the bridge goes back to waiting although the 5 s are over.
    return !relaying && m_absentAppAnswerDue && m_staleEndpoint.has_value() && m_phase != Phase::finished;
}

void MCPService::answerForAbsentApp() {
    // Created once and kept, so a request that arrives in several reads reaches the same
    // responder.
    if (!m_absentAppResponder) m_absentAppResponder.emplace(*m_staleEndpoint);
    char chunk[65'536];
    const ssize_t count = ::read(m_input, chunk, sizeof chunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (count <= 0) {
        terminateForStandardInputEOF();
        return;
    }
    const auto replies = m_absentAppResponder->append(std::string_view(chunk, static_cast<std::size_t>(count)));
    if (replies.count == 0) return; // a notification, or a request still on its way
    m_logger.error("No app answers at " + endpointText(*m_staleEndpoint) +
                   ", the endpoint in the endpoint file; answering the client with an error");
    if (writeAll(m_output, replies.bytes) != 0) {
        terminateForClientGone();
        return;
    }
    // Status 1 makes terminate close the output, which must come after the replies are written.
    terminate(1, m_staleEndpointError);
}

// Ends the loop by setting the phase; run then returns the stored status. With status 0 the error
// is not logged here, and the output descriptor stays open.
void MCPService::terminate(int status, const std::optional<BridgeError>& error) {
    if (status == 0) m_logger.info("MCP bridge terminating cleanly");
    else m_logger.critical("MCP bridge terminating (" + (error ? describeBridgeError(*error) : std::string()) + ")");
    if (m_currentProxy) m_currentProxy->stop();
    // The client learns at once that no more replies come.
    if (status != 0) ::close(m_output);
    m_exitStatus = status;
    m_phase = Phase::finished;
}

void MCPService::terminateForStandardInputEOF() {
    m_logger.info("EOF reached on stdin, terminating MCP bridge cleanly");
    if (m_currentProxy) m_currentProxy->stop();
    m_exitStatus = 0;
    // Needed besides the break in run, because answerForAbsentApp also comes here and run
    // continues its loop after that call.
    m_phase = Phase::finished;
}

void MCPService::terminateForClientGone() {
    m_logger.info("Standard output closed by the client, terminating MCP bridge cleanly");
    m_exitStatus = 0;
    m_phase = Phase::finished;
}

} // namespace glimmerdeck::bridge
