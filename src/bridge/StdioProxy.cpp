/*
 * Carries one session between the client's standard streams and the server's TCP socket, without a
 * loop of its own. The owner calls start, polls with what socketPoll, wantsStandardInput and the
 * deadline tell it, and passes the events to handle; a returned error means that the connection is
 * over and stop has already run. Input is held one chunk at a time in m_toServer, and no more is
 * read until that chunk is sent, so a slow server slows the client down. Replies go through the
 * framer and are written as whole frames.
 */
#include "bridge/StdioProxy.h"

#include "bridge/EndpointText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace glimmerdeck::bridge {

namespace {

using namespace std::chrono_literals;
using Kind = StdioProxyError::Kind;
using Case = MCPStdioProxyState::Case;

// Both limits use m_deadline in turn: a finished set-up clears it, and the end of standard input
// sets it again.
constexpr auto setUpTimeout = 3s;
constexpr auto repliesAfterInputEnded = 10s;

// Only ASCII white space: a lone 0x85 or 0xA0 may be half of a UTF-8 character split by the read.
bool whiteSpaceOnly(std::string_view chunk) {
    // An empty chunk gives true, so readStandardInput must test for the end of input before it
    // asks this.
    return std::all_of(chunk.begin(), chunk.end(), [](char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); });
}

// Gives the remote end for peer true, else the local one, in host byte order. It is empty when the
// socket has no such IPv4 end, which finishSetUp uses to detect a missing connection.
std::optional<mcp::Ipv4Endpoint> socketEnd(int socket, bool peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int result = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                            : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0 || address.sin_family != AF_INET) return std::nullopt;
    return mcp::Ipv4Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

void pauseOneMillisecond() {
    timespec pause{0, 1'000'000};
    // clock_nanosleep returns its error instead of setting errno and writes the time left into
    // pause, so a signal does not lengthen the wait.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {}
}

} // namespace

// writeFrames adds no line feed of its own, so the framer is set to hand out frames that include
// it.
StdioProxy::StdioProxy(mcp::Ipv4Endpoint endpoint, const BridgeLogger& logger, int inputDescriptor, int outputDescriptor)
    : m_endpoint(endpoint), m_logger(logger), m_input(inputDescriptor), m_output(outputDescriptor),
      m_responseFramer(maximumResponseFrameBytes, mcp::MCPNewlineMessageFramer::FrameForm::lineWithFeed) {}

// Closes the socket if the owner drops the proxy during a connection; after an earlier stop there
// is nothing left to close.
StdioProxy::~StdioProxy() { stop(); }

// An empty result means that the set-up is under way or already done, an error that it failed and
// the proxy is stopped. A call while a connection is held changes nothing.
std::optional<BridgeError> StdioProxy::start() {
    if (m_proxyState.holdsConnection()) return std::nullopt;
    m_proxyState = {Case::connecting, m_proxyState.state == Case::stopped && m_proxyState.hasEstablishedSession};
    m_inputEnded = false;
    m_deadline = Deadline::after(CLOCK_MONOTONIC, setUpTimeout);

    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        // errno is saved first, because stop makes calls that may overwrite it.
        const NetworkError error{errno};
        stop();
        return error;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(m_endpoint.address);
    address.sin_port = htons(m_endpoint.port);
    m_logger.debug("Connection setup...");
    // A connection can complete at once, and it must then pass the same owner check as one that
    // completes later.
    if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return finishSetUp();
    // An interrupted connect carries on in the background just like one in progress; in both cases
    // poll reports the outcome and handle picks it up.
    if (errno == EINPROGRESS || errno == EINTR) {
        m_logger.debug("Connection preparing...");
        return std::nullopt;
    }
    const NetworkError error{errno};
    m_logger.debug("Connection failed (" + describeBridgeError(error) + ")");
    stop();
    return error;
}

pollfd StdioProxy::socketPoll() const {
    pollfd entry{m_socket, 0, 0};
    // A socket that is connecting becomes writable when the attempt ends, whether it succeeded or
    // failed.
    if (m_proxyState.state == Case::connecting) entry.events = POLLOUT;
    if (m_proxyState.state == Case::established) {
        entry.events = POLLIN;
        // Asked for only with bytes pending: an idle socket is nearly always writable, and poll
        // would return at once each time.
        if (m_toServerSent < m_toServer.size()) entry.events |= POLLOUT;
    }
    if (entry.events == 0) entry.fd = -1;
    return entry;
}

bool StdioProxy::wantsStandardInput() const {
    // The next read overwrites m_toServer, so it has to wait until the last chunk is sent. With
    // nothing pending both sides are 0.
    return m_proxyState.state == Case::established && !m_inputEnded && m_toServerSent == m_toServer.size();
}

std::optional<BridgeError> StdioProxy::handle(short inputEvents, short socketEvents) {
    if (m_proxyState.state == Case::connecting) {
        // Events come before the deadline, so a connection that completes just as the time runs
        // out still counts. Error events go the same way, since finishSetUp finds out the result.
        if (socketEvents != 0) return finishSetUp();
        if (m_deadline && m_deadline->passed()) {
            m_logger.warning("Connection setup timed out after 3 seconds for " + endpointText(m_endpoint));
            stop();
            return StdioProxyError{Kind::networkTimeout};
        }
        return std::nullopt;
    }
    if (m_proxyState.state != Case::established) return std::nullopt;

    // Replies first: they may be what the client waits for before it writes again.
    if ((socketEvents & (POLLIN | POLLHUP | POLLERR)) != 0)
        if (auto ended = receive()) return ended;
    if ((socketEvents & POLLOUT) != 0)
        if (auto ended = sendPending()) return ended;
    // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and starts the
    // half-close.
    if ((inputEvents & (POLLIN | POLLHUP)) != 0 && wantsStandardInput())
        if (auto ended = readStandardInput()) return ended;
    // The server did not close within 10 s of the end of input. Replies that keep coming do not
    // extend this limit, and the session still counts as ended by standard input.
    if (m_inputEnded && m_deadline && m_deadline->passed()) return endSession(StdioProxyError{Kind::standardInputClosed});
    return std::nullopt;
}

// Decides whether the finished connection attempt becomes a session: first the socket's error,
// then the peer's presence, then the owner of the process at the other end. A failure at any step
// stops the proxy before any input is read.
std::optional<BridgeError> StdioProxy::finishSetUp() {
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) failure = errno;
    if (failure == 0 && !socketEnd(m_socket, true)) failure = ENOTCONN;
    if (failure != 0) {
        const NetworkError error{failure};
        m_logger.debug("Connection failed (" + describeBridgeError(error) + ")");
        stop();
        return error;
    }
    // A stale endpoint file may name a port that another user's process listens on now: it must not
    // receive a byte of the client's requests.
    const auto local = socketEnd(m_socket, false);
    const auto owner = local ? mcp::PeerOwnerLookup::ownerOfPeer(*local, *socketEnd(m_socket, true)) : std::nullopt;
    // An empty owner compares unequal to every user id, so a peer whose owner cannot be found is
    // refused as well.
    if (owner != ::geteuid()) {
        m_logger.warning("Refusing " + endpointText(m_endpoint) +
                         ": the listening process does not belong to this user; closing the connection");
        stop();
        return EndpointOwnerError{};
    }
    m_logger.debug("Connection established to " + endpointText(m_endpoint));
    // Left set, it would pass during the session and keep the service's poll from sleeping.
    m_deadline.reset();
    if (m_proxyState.state == Case::connecting) {
        m_proxyState = {Case::established, true};
    } else {
        m_proxyState = {Case::stopped, true};
    }
    // The buffer needs its full size before the first receive: recv into an empty one returns 0,
    // which would be taken for a closed connection.
    m_readBuffer.assign(static_cast<std::size_t>(networkBufferSize), '\0');
    return std::nullopt;
}

std::optional<BridgeError> StdioProxy::readStandardInput() {
    m_toServer.resize(static_cast<std::size_t>(stdinBufferSize));
    const ssize_t count = ::read(m_input, m_toServer.data(), m_toServer.size());
    if (count < 0) {
        // The buffer was enlarged for the read, and its filler bytes would otherwise count as
        // pending and be sent to the server.
        m_toServer.clear();
        m_toServerSent = 0;
        if (errno == EINTR || errno == EAGAIN) return std::nullopt;
        const StandardStreamError error{errno};
        m_logger.error("Error in stdin handler (" + describeBridgeError(error) + ")");
        return failStdinPump(error);
    }
    m_toServer.resize(static_cast<std::size_t>(count));
    m_toServerSent = 0;
    if (count == 0) {
        m_logger.info("EOF reached on stdin, terminating MCP bridge");
        // Half-close, so the server answers what it has and then closes; its replies still reach the client.
        m_inputEnded = true;
        ::shutdown(m_socket, SHUT_WR);
        m_deadline = Deadline::after(CLOCK_MONOTONIC, repliesAfterInputEnded);
        return std::nullopt;
    }
    if (whiteSpaceOnly(m_toServer)) {
        m_logger.log(BridgeLogLevel::trace, "Skipping send of " + std::to_string(count) + " whitespace-only bytes");
        m_toServer.clear();
        return std::nullopt;
    }
    // Sends right away instead of waiting for a poll; what the socket does not take stays pending.
    return sendPending();
}

// m_toServerSent remembers the progress between calls. If the socket takes 6,000 of 10,000 bytes
// and then would block, the next call goes on from byte 6,000.
std::optional<BridgeError> StdioProxy::sendPending() {
    while (m_toServerSent < m_toServer.size()) {
        const ssize_t sent = ::send(m_socket, m_toServer.data() + m_toServerSent, m_toServer.size() - m_toServerSent,
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt; // poll reports POLLOUT later
            const NetworkError error{errno};
            m_logger.error("Error in stdin handler (" + describeBridgeError(error) + ")");
            return failStdinPump(error);
        }
        m_toServerSent += static_cast<std::size_t>(sent);
    }
    m_logger.debug("Sent " + std::to_string(m_toServer.size()) + " bytes to network");
    m_toServer.clear();
    m_toServerSent = 0;
    return std::nullopt;
}

std::optional<BridgeError> StdioProxy::receive() {
    // One read per call is enough, because poll reports the socket again while bytes remain.
    const ssize_t count = ::recv(m_socket, m_readBuffer.data(), m_readBuffer.size(), MSG_DONTWAIT);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        const NetworkError error{errno};
        // A reset is treated like an orderly close, as connectionClosed, and other errors keep
        // their code.
        if (errno == ECONNRESET || errno == ENOTCONN) {
            m_logger.debug("Connection closed by peer (" + describeBridgeError(error) + ")");
            return failNetworkPump(StdioProxyError{Kind::connectionClosed});
        }
        m_logger.error("Error in network handler (" + describeBridgeError(error) + ")");
        return failNetworkPump(error);
    }
    if (count == 0) return failNetworkPump(StdioProxyError{Kind::connectionClosed});

    const std::string_view chunk(m_readBuffer.data(), static_cast<std::size_t>(count));
    mcp::MCPNewlineMessageFramer::Appended appended;
    try {
        appended = m_responseFramer.append(chunk);
    } catch (const mcp::MCPNewlineMessageFramer::FramingError& error) {
        m_logger.error("Rejecting oversized MCP response frame (" + describeBridgeError(error) + ")");
        return failNetworkPump(StdioProxyError{Kind::responseFrameTooLarge, maximumResponseFrameBytes});
    }
    for (int index = 0; index < appended.heartbeatsDropped; ++index) {
        m_logger.debug("Heartbeat signature detected in received network data using MCP definition.");
        m_logger.debug("Full MCP heartbeat message (12 bytes) received from network, skipping output.");
    }
    const std::size_t heartbeatBytes = static_cast<std::size_t>(appended.heartbeatsDropped) * 12;
    // A heartbeat may be split between reads: if 8 of its 12 bytes came earlier, this chunk has 4
    // bytes against 12 dropped. The comparison keeps the unsigned subtraction from wrapping.
    if (chunk.size() > heartbeatBytes)
        m_logger.debug("Received " + std::to_string(chunk.size() - heartbeatBytes) +
                       " bytes of application data from network");
    return writeFrames(appended.frames);
}

// Stays here until the frames are written completely or a write fails, so frames reach the client
// in order and never interleaved.
std::optional<BridgeError> StdioProxy::writeFrames(const std::vector<std::string>& frames) {
    for (const std::string& frame : frames) {
        std::string_view left = frame;
        while (!left.empty()) {
            const ssize_t written = ::write(m_output, left.data(), left.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                const StandardStreamError error{errno};
                // EPIPE means that the client closed its end, which the service treats as a clean
                // finish, so it is not logged as an error.
                if (errno != EPIPE) m_logger.error("Error in network handler (" + describeBridgeError(error) + ")");
                return failNetworkPump(error);
            }
            if (static_cast<std::size_t>(written) < left.size()) {
                m_logger.debug("Partial write: " + std::to_string(written) + " of " + std::to_string(left.size()) + " bytes");
                // Gives the reader a moment to make room before the rest is tried.
                pauseOneMillisecond();
            }
            left.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    return std::nullopt;
}

std::optional<BridgeError> StdioProxy::failStdinPump(BridgeError error) {
    m_logger.error("Stdin handler failed (" + describeBridgeError(error) + ")");
    return endSession(std::move(error));
}

// After the end of input even an oversized frame or a failed write comes out as
// standardInputClosed, which the service turns into status 0.
std::optional<BridgeError> StdioProxy::failNetworkPump(BridgeError error) {
    // After the end of input the session was over already; the server closing is what it waited for.
    if (m_inputEnded) return endSession(StdioProxyError{Kind::standardInputClosed});
    if (!(std::holds_alternative<StandardStreamError>(error) && std::get<StandardStreamError>(error).code == EPIPE))
        m_logger.error("Network handler failed (" + describeBridgeError(error) + ")");
    return endSession(std::move(error));
}

std::optional<BridgeError> StdioProxy::endSession(BridgeError error) {
    // The caller gets the error with the socket already closed; stop keeps the fact that a session
    // existed, which connectionEnded asks for afterwards.
    stop();
    return error;
}

// May be called repeatedly, and the service does so after a failure. The first lines read the old
// state before it is overwritten, so a later call still remembers an established session.
void StdioProxy::stop() {
    const bool established = m_proxyState.state == Case::established ||
                             (m_proxyState.state != Case::idle && m_proxyState.hasEstablishedSession);
    const bool heldConnection = m_proxyState.holdsConnection();
    m_proxyState = {Case::stopped, established};
    if (m_socket >= 0) {
        ::close(m_socket);
        // A second close could hit an unrelated descriptor that has been given the same number.
        m_socket = -1;
        if (heldConnection) m_logger.debug("Connection cancelled");
    }
    m_deadline.reset();
    m_responseFramer.reset();
    m_toServer.clear();
    m_toServerSent = 0;
    m_readBuffer.clear();
    // clear alone keeps the capacity; this asks for the memory to be given back.
    m_readBuffer.shrink_to_fit();
}

} // namespace glimmerdeck::bridge
