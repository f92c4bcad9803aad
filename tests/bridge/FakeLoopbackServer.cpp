/*
 * Implements a blocking TCP server on loopback with one listener and at most one accepted
 * connection. The test accepts first and then reads, sends or waits for the peer to close. Waiting
 * calls fix their deadline once at the start, so data that trickles in does not extend it. Only
 * readLine takes from the pending buffer; read and peerClosesWithin go straight to the socket and
 * do not see bytes that readLine has already buffered.
 */
#include "FakeLoopbackServer.h"

#include "support/PollDeadline.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace glimmerdeck::bridge::test {

FakeLoopbackServer::FakeLoopbackServer(std::uint16_t port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a test bind a fixed port again while connections of an earlier server on it are still
    // in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // EXPECT and not ASSERT, since googletest's fatal checks cannot be used in a constructor.
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port " << port;
    EXPECT_EQ(::listen(m_listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Read back from the socket, because with port 0 the system chose the number during bind.
    m_port = ntohs(address.sin_port);
}

FakeLoopbackServer::~FakeLoopbackServer() {
    closeConnection();
    if (m_listener >= 0) ::close(m_listener);
}

bool FakeLoopbackServer::acceptWithin(std::chrono::milliseconds timeout) {
    pollfd entry{m_listener, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // The old connection is dropped only once a new one is waiting, so a timeout leaves it usable.
    closeConnection();
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

std::string FakeLoopbackServer::read(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    std::string received;
    std::string buffer(1 << 20, '\0');
    while (received.size() < bytes) {
        pollfd entry{m_connection, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) break;
        // Never asks for more than is still wanted, so later bytes stay in the socket for the next
        // call.
        const ssize_t count = ::recv(m_connection, buffer.data(), std::min(buffer.size(), bytes - received.size()), 0);
        if (count <= 0) break;
        received.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return received;
}

std::optional<std::string> FakeLoopbackServer::readLine(std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        // Looked at before polling, so lines that came together are handed out without waiting:
        // "a\nb\nc" gives "a", then "b", and keeps "c".
        if (const std::size_t feed = m_pending.find('\n'); feed != std::string::npos) {
            std::string line = m_pending.substr(0, feed);
            m_pending.erase(0, feed + 1);
            return line;
        }
        pollfd entry{m_connection, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) return std::nullopt;
        const ssize_t count = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (count <= 0) return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(count));
    }
}

bool FakeLoopbackServer::peerClosesWithin(std::chrono::milliseconds timeout, std::string* received) {
    const auto end = Clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        pollfd entry{m_connection, POLLIN, 0};
        if (::poll(&entry, 1, remainingMilliseconds(end)) <= 0) return false;
        const ssize_t count = ::recv(m_connection, buffer, sizeof buffer, 0);
        if (count == 0) return true;
        // A peer that closes with unread data causes a reset instead of an orderly end, and that
        // counts as closed too.
        if (count < 0) return errno == ECONNRESET;
        if (received) received->append(buffer, static_cast<std::size_t>(count));
    }
}

void FakeLoopbackServer::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE would end the test
        // program. A partial send goes round the loop again.
        const ssize_t sent = ::send(m_connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ASSERT_GT(sent, 0) << "the bridge's connection is gone";
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void FakeLoopbackServer::closeConnection() {
    if (m_connection >= 0) ::close(m_connection);
    m_connection = -1;
    // Keeps the remains of one connection from being read as the first line of the next.
    m_pending.clear();
}

std::uint16_t FakeLoopbackServer::unusedPort() {
    // The system hands out a free port; once its socket is closed nobody listens there (and the port
    // is not soon handed out again, as the system walks its range).
    FakeLoopbackServer probe;
    return probe.port();
}

} // namespace glimmerdeck::bridge::test
