/*
 * Runs the real bridge program as a child process and observes it from both ends: its standard
 * streams through BridgeChild, and its network side through a loopback server in the test. A test
 * usually publishes an endpoint file, starts the bridge, waits for a connection or a log line, and
 * then checks the relayed bytes, the exit status and the log. Those waits matter, since the child
 * runs concurrently and an event sent too early would exercise a different phase. ForeignListener
 * adds a server end that belongs to another user.
 */
#include "BridgeEndpointFolder.h"
#include "FakeLoopbackServer.h"

#include "bridge/AbsentAppResponder.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/MCPHeartbeatFrame.h"
#include "support/BridgeChild.h"
#include "support/TempRoot.h"
#include "support/TimeAllowance.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace glimmerdeck::bridge::test {
namespace {

using namespace std::chrono_literals;

// Serves as both the user id and the group id of the foreign listener.
constexpr uid_t kNobody = 65534;

std::string heartbeat(std::uint64_t milliseconds) { return mcp::MCPHeartbeatFrame{milliseconds}.encode(); }

class BridgeProgramTest : public glimmerdeck::test::TempRootTest {
protected:
    // The home handed to the bridge, which differs from the one its environment names. Endpoint
    // files have to be published under this one to be found.
    std::string home() const { return path("bridge-home").toStdString(); }
    std::unique_ptr<BridgeChild> startBridge() { return std::make_unique<BridgeChild>(home(), root().toStdString()); }
};

TEST_F(BridgeProgramTest, RelaysBothDirectionsByteForByteWithoutHeartbeats) {
    FakeLoopbackServer server;
    publishEndpointPort(home(), server.port());
    auto bridge = startBridge();
    ASSERT_TRUE(server.acceptWithin(10s)) << bridge->errorLog();

    // The two bytes C3 A9 are one UTF-8 character, so re-encoding the text on the way would show
    // up as a difference.
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{\"t\":\"\xC3\xA9\"}}\n";
    bridge->write(request);
    EXPECT_EQ(server.read(request.size(), 5s), request);

    // Heartbeats before, between and after lines, one split over two sends, and a line with a CR.
    const std::string first = "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\r\n";
    const std::string second = "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/tools/list_changed\"}\n";
    // Each byte of this number equals the newline character, so a heartbeat mistaken for text
    // could be cut into lines.
    const std::string split = heartbeat(0x0A0A0A0A0A0A0A0Aull);
    server.send(heartbeat(1) + first + split.substr(0, 5));
    server.send(split.substr(5) + second + heartbeat(2));
    // The expected length leaves out the heartbeats, and the carriage return of the first line has
    // to survive.
    EXPECT_EQ(bridge->readOutput(first.size() + second.size(), 5s), first + second);

    // A partial line is held until its end arrives.
    server.send("{\"id\":");
    // Asking for one byte is enough: the empty result after 300 ms shows that the fragment was not
    // passed on.
    EXPECT_EQ(bridge->readOutput(1, 300ms), "");
    server.send("2}\n");
    EXPECT_EQ(bridge->readOutput(9, 5s), "{\"id\":2}\n");

    // The bridge never wrote a diagnostic to its standard output; its log says where it connected.
    EXPECT_NE(bridge->errorLog().find("Trying cached MCP endpoint: 127.0.0.1:" + std::to_string(server.port())),
              std::string::npos);
    bridge->closeInput();
    EXPECT_TRUE(server.peerClosesWithin(5s));
}

TEST_F(BridgeProgramTest, ServerClosingTheSessionEndsTheBridgeWithOneAndClosesItsOutput) {
    FakeLoopbackServer server;
    publishEndpointPort(home(), server.port());
    auto bridge = startBridge();
    ASSERT_TRUE(server.acceptWithin(10s));
    server.send("{\"id\":1}\n");
    // Reading this line first proves that the session was established, which is why the log below
    // shows code 2, the established session ending.
    EXPECT_EQ(bridge->readOutput(9, 5s), "{\"id\":1}\n");
    server.closeConnection();

    EXPECT_TRUE(bridge->outputEndsWithin(5s));
    EXPECT_EQ(bridge->waitForExit(5s), 1);
    EXPECT_NE(bridge->errorLog().find(
                  "critical qvx.Glimmerdeck.server: [GlimmerdeckMCPTool] MCP bridge terminating "
                  "(type=GlimmerdeckMCPTool.StdioProxyError, code=2)"),
              std::string::npos)
        << bridge->errorLog();
}

TEST_F(BridgeProgramTest, TheReplyToTheLastRequestArrivesAfterInputEnds) {
    FakeLoopbackServer server;
    publishEndpointPort(home(), server.port());
    auto bridge = startBridge();
    ASSERT_TRUE(server.acceptWithin(10s));
    const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"tools/list\"}\n";
    bridge->write(request);
    bridge->closeInput();

    // The server sees the request, then the half-close, and only then answers.
    std::string received;
    // Returns once the bridge has shut down its sending side. The bridge must still be receiving
    // at that point, or the reply sent below would be lost.
    ASSERT_TRUE(server.peerClosesWithin(5s, &received));
    EXPECT_EQ(received, request);
    const std::string reply = "{\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{\"tools\":[]}}\n";
    server.send(reply);
    server.closeConnection();

    // Asks for one byte more than the reply, so stray output after it would make the comparison
    // fail.
    EXPECT_EQ(bridge->readOutput(reply.size() + 1, 5s), reply);
    EXPECT_EQ(bridge->waitForExit(5s), 0);
    EXPECT_NE(bridge->errorLog().find("MCP bridge terminating cleanly"), std::string::npos) << bridge->errorLog();
}

TEST_F(BridgeProgramTest, RetriesARefusedPortUntilAServerListensThere) {
    const std::uint16_t port = FakeLoopbackServer::unusedPort();
    publishEndpointPort(home(), port);
    auto bridge = startBridge();
    // Waiting for this line makes sure that the first attempt was refused before a server appears
    // on the port. Code 111 is ECONNREFUSED on Linux.
    ASSERT_TRUE(bridge->errorLogShowsWithin("Pre-session MCP bridge failure (type=POSIXError, code=111); retrying in 1s", 10s))
        << bridge->errorLog();
    EXPECT_NE(bridge->errorLog().find("Cached MCP endpoint failed (type=POSIXError, code=111); using Bonjour discovery"),
              std::string::npos);

    // Takes the published port, so the retry can succeed without a new endpoint file.
    FakeLoopbackServer server(port);
    ASSERT_TRUE(server.acceptWithin(10s)) << bridge->errorLog();
    bridge->write("{\"id\":3}\n");
    EXPECT_EQ(server.read(9, 5s), "{\"id\":3}\n");
    server.send("{\"id\":3,\"result\":{}}\n");
    EXPECT_EQ(bridge->readOutput(21, 5s), "{\"id\":3,\"result\":{}}\n");
}

TEST_F(BridgeProgramTest, AStaleEndpointFileGetsTheInitializeAClearErrorWithinTenSeconds) {
    const std::uint16_t port = FakeLoopbackServer::unusedPort();
    publishEndpointPort(home(), port);
    // Taken before the launch, so the measured time includes the start of the process.
    const auto started = std::chrono::steady_clock::now();
    auto bridge = startBridge();
    bridge->write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
                  "\"capabilities\":{},\"clientInfo\":{\"name\":\"Probe\",\"version\":\"1.0\"}}}\n");
    const auto reply = bridge->readLine(10s);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(reply) << bridge->errorLog();
    EXPECT_LT(took, 10s);
    const mcp::JsonValue answer = mcp::decodeJson(*reply);
    EXPECT_EQ(answer["id"], 1);
    EXPECT_EQ(answer["error"]["code"], AbsentAppResponder::kErrorCode);
    // Builds the expected text with the same class in this process, using the published port, so
    // the wording is not repeated here.
    EXPECT_EQ(answer["error"]["message"], AbsentAppResponder(mcp::Ipv4Endpoint{INADDR_LOOPBACK, port}).message());
    EXPECT_NE(answer["error"]["message"].get<std::string>().find("127.0.0.1:" + std::to_string(port)), std::string::npos);
    EXPECT_TRUE(bridge->outputEndsWithin(5s));
    EXPECT_EQ(bridge->waitForExit(5s), 1);
    EXPECT_NE(bridge->errorLog().find("No app answers at 127.0.0.1:" + std::to_string(port) +
                                      ", the endpoint in the endpoint file; answering the client with an error"),
              std::string::npos)
        << bridge->errorLog();
}

TEST_F(BridgeProgramTest, AHangUpWhileLookingForTheServerEndsTheBridgeAtOnce) {
    auto bridge = startBridge(); // no endpoint file: the bridge keeps looking
    // The input must end while discovery is under way; closing it sooner would test the start-up
    // instead.
    ASSERT_TRUE(bridge->errorLogShowsWithin("Starting Bonjour service discovery...", 10s));
    const auto closed = std::chrono::steady_clock::now();
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, glimmerdeck::test::timeAllowance(1s));
    EXPECT_NE(bridge->errorLog().find("EOF reached on stdin, terminating MCP bridge cleanly"), std::string::npos);
}

TEST_F(BridgeProgramTest, AnOversizedReplyEndsTheSessionWithoutWritingIt) {
    FakeLoopbackServer server;
    publishEndpointPort(home(), server.port());
    auto bridge = startBridge();
    ASSERT_TRUE(server.acceptWithin(10s));
    // One byte more than 32 MiB (33,554,432) and no newline, so the bridge has to give up on the
    // length without seeing the end of a line.
    server.send(std::string(33'554'433, 'x'));
    EXPECT_TRUE(bridge->outputEndsWithin(10s));
    EXPECT_EQ(bridge->waitForExit(5s), 1);
    EXPECT_NE(bridge->errorLog().find("Rejecting oversized MCP response frame "
                                      "(type=GlimmerdeckMCPTool.MCPNewlineMessageFramer.FramingError, code=0)"),
              std::string::npos)
        << bridge->errorLog();
}

TEST_F(BridgeProgramTest, AClientThatStopsReadingEndsTheBridgeWithZero) {
    FakeLoopbackServer server;
    publishEndpointPort(home(), server.port());
    auto bridge = startBridge();
    ASSERT_TRUE(server.acceptWithin(10s));
    // With the reading end gone, the bridge notices when it next writes, and the line sent below
    // causes that write.
    bridge->closeOutput();
    server.send("{\"id\":1}\n");
    EXPECT_EQ(bridge->waitForExit(5s), 0) << bridge->errorLog();
    EXPECT_NE(bridge->errorLog().find("Standard output closed by the client, terminating MCP bridge cleanly"),
              std::string::npos)
        << bridge->errorLog();
}

TEST_F(BridgeProgramTest, IgnoresAnEndpointFileUnderTheEnvironmentsHome) {
    FakeLoopbackServer server;
    publishEndpointPort(root().toStdString() + "/decoy-home", server.port()); // where HOME points
    auto bridge = startBridge();
    ASSERT_TRUE(bridge->errorLogShowsWithin("Starting Bonjour service discovery...", 10s));
    // The server is really listening on the decoy's port, so a bridge that read that file would
    // connect and fail this check.
    EXPECT_FALSE(server.acceptWithin(1500ms)) << bridge->errorLog();
    EXPECT_EQ(bridge->errorLog().find("Trying cached MCP endpoint"), std::string::npos);
}

// A listener run as another user on the published port, counting the bytes it receives.
class ForeignListener {
public:
    // Forks a child that listens and talks to it over three pipes: one brings back the port, one
    // the final report, and closing the third tells the child to stop.
    ForeignListener() {
        int portPipe[2];
        // Close-on-exec, so that the bridge started later holds none of them.
        EXPECT_EQ(::pipe2(portPipe, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(m_report, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        m_pid = ::fork();
        // Does not return, so the child never goes on into the parent's code below.
        if (m_pid == 0) runChild(portPipe[1]);
        ::close(portPipe[1]);
        ::close(m_report[1]);
        ::close(m_stop[0]);
        // Blocks until the child is listening, so the port can be published at once. If the child
        // exits early, the read returns 0 instead of hanging, because the parent has closed its
        // own writing end.
        EXPECT_EQ(::read(portPipe[0], &m_port, sizeof m_port), static_cast<ssize_t>(sizeof m_port));
        ::close(portPipe[0]);
    }
    // Closing the stop pipe ends a child that is still running, and waitpid then reaps it. After
    // finish() the first close gets -1 and merely fails.
    ~ForeignListener() {
        ::close(m_stop[1]);
        ::close(m_report[0]);
        ::waitpid(m_pid, nullptr, 0);
    }

    std::uint16_t port() const { return m_port; }

    // Ends the listener; what it accepted and received.
    std::pair<int, long> finish() {
        ::close(m_stop[1]);
        // Keeps the destructor from closing this number again after another descriptor may have
        // taken it.
        m_stop[1] = -1;
        std::pair<int, long> report{-1, -1};
        EXPECT_EQ(::read(m_report[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
        return report;
    }

private:
    [[noreturn]] void runChild(int portOut) {
        ::close(m_report[0]);
        ::close(m_stop[1]);
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0)
            ::_exit(3);
        // The port in the address was left at zero, so the kernel picked one, and it has to be
        // asked which.
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const std::uint16_t port = ntohs(address.sin_port);
        (void)::write(portOut, &port, sizeof port);
        std::pair<int, long> report{0, 0};
        // The slots are the listener, the stop pipe and the current connection. poll ignores a
        // negative descriptor, so the last slot stays idle until something is accepted.
        pollfd watched[] = {{listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}, {-1, POLLIN, 0}};
        char buffer[4096];
        for (;;) {
            if (::poll(watched, 3, -1) < 0) continue;
            // Handled before the listener, because accepting replaces the descriptor in this slot
            // while its revents still describe the old connection.
            if (watched[2].fd >= 0 && watched[2].revents != 0) {
                const ssize_t count = ::read(watched[2].fd, buffer, sizeof buffer);
                if (count > 0) report.second += count;
                else { ::close(watched[2].fd); watched[2].fd = -1; }
            }
            if (watched[0].revents != 0) {
                if (watched[2].fd >= 0) ::close(watched[2].fd);
                watched[2].fd = ::accept(listener, nullptr, nullptr);
                ++report.first;
            }
            // A stop may come in the same wake-up as the bridge's connection, on a loaded machine: what
            // that connection holds is still counted before the report.
            if (watched[1].revents != 0) {
                while (watched[2].fd >= 0) {
                    // MSG_DONTWAIT lets the loop end when nothing more is queued, even if the peer
                    // keeps the connection open.
                    const ssize_t count = ::recv(watched[2].fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (count <= 0) break;
                    report.second += count;
                }
                break;
            }
        }
        (void)::write(m_report[1], &report, sizeof report);
        ::_exit(0);
    }

    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    int m_report[2] = {-1, -1};
    int m_stop[2] = {-1, -1};
};

TEST_F(BridgeProgramTest, AServerEndOfAnotherUserGetsNothing) {
    // Only a privileged process can switch the child to another user id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the listener as uid 65534";
    ForeignListener foreign;
    publishEndpointPort(home(), foreign.port());
    auto bridge = startBridge();
    bridge->write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n");
    ASSERT_TRUE(bridge->errorLogShowsWithin("requires backoff (type=GlimmerdeckMCPTool.EndpointOwnerError, code=0); retrying in 5s", 10s))
        << bridge->errorLog();
    EXPECT_NE(bridge->errorLog().find("the listening process does not belong to this user"), std::string::npos);
    // Stops the listener before comparing, so its counts are final.
    const auto [accepted, received] = foreign.finish();
    EXPECT_GE(accepted, 1); // the bridge did connect
    EXPECT_EQ(received, 0);  // and sent nothing
    bridge->closeInput();
    EXPECT_EQ(bridge->waitForExit(5s), 0);
}

TEST_F(BridgeProgramTest, TheProgramNeedsNoQt) {
    // The deleter closes the pipe on every way out of the test, and unique_ptr does not call it
    // when popen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> listing(::popen(("readelf -d '" + bridgeProgramPath() + "'").c_str(), "r"), ::pclose);
    ASSERT_TRUE(listing);
    std::string text;
    char buffer[4096];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, listing.get())) text.append(buffer, count);
    // Without this check, a missing readelf or an empty listing would pass the search for Qt
    // below.
    ASSERT_NE(text.find("(NEEDED)"), std::string::npos) << "readelf gave no dependency list";
    EXPECT_NE(text.find("libc.so"), std::string::npos);
    EXPECT_EQ(text.find("libQt6"), std::string::npos) << text;
}

} // namespace
} // namespace glimmerdeck::bridge::test
