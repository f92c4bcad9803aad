/*
 * Drives a StdioProxy by hand: the fixture gives it one end of an input pipe and of an output
 * pipe, a logger that writes into a third pipe, and the port of a scripted loopback server. A loop
 * polls the input pipe and the proxy's socket, passes the events to handle, and stops when a
 * test's condition holds or the proxy reports an end. Tests establish the connection before they
 * feed input or script the server. The timeout test builds its own proxy against a listener that
 * never accepts, so that the connection deadline runs out.
 */
#include "FakeLoopbackServer.h"

#include "bridge/StdioProxy.h"
#include "support/TimeAllowance.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>

namespace glimmerdeck::bridge {
namespace {

using namespace std::chrono_literals;
using Case = MCPStdioProxyState::Case;

// The proxy in this process, between two pipes of ours and a scripted server, driven by a small copy
// of the service's poll loop.
class StdioProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(m_input, O_CLOEXEC), 0);
        // The output and log pipes are non-blocking so that a test can read them while they are
        // empty and carry on. The input pipe stays blocking.
        ASSERT_EQ(::pipe2(m_output, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(::pipe2(m_log, O_CLOEXEC | O_NONBLOCK), 0);
        m_logger = std::make_unique<BridgeLogger>(m_log[1]);
        m_proxy = std::make_unique<StdioProxy>(mcp::Ipv4Endpoint{INADDR_LOOPBACK, m_server.port()}, *m_logger, m_input[0],
                                               m_output[1]);
    }
    void TearDown() override {
        // The proxy is destroyed first, while the descriptors it was given are still open.
        m_proxy.reset();
        for (int descriptor : {m_input[0], m_input[1], m_output[0], m_output[1], m_log[0], m_log[1]}) ::close(descriptor);
    }

    // Returns the error the proxy ended with, or nullopt when done() holds or five seconds pass; a
    // timeout differs from success only by the failure it records. done() is checked before the
    // first poll, so a condition that already holds costs no turn.
    std::optional<BridgeError> driveUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "timed out";
                return std::nullopt;
            }
            // poll skips an entry with a negative descriptor. Without the -1, unread input the
            // proxy does not want yet would make poll return at once, over and over. The 10 ms
            // limit below gets done() and the time limit checked even when nothing happens.
            pollfd descriptors[2] = {{m_proxy->wantsStandardInput() ? m_input[0] : -1, POLLIN, 0}, m_proxy->socketPoll()};
            ::poll(descriptors, 2, 10);
            if (auto ended = m_proxy->handle(descriptors[0].fd >= 0 ? descriptors[0].revents : 0,
                                             descriptors[1].fd >= 0 ? descriptors[1].revents : 0))
                return ended;
        }
        return std::nullopt;
    }

    // The server has to accept, and the loop has to pass socket events to the proxy, before the
    // state becomes established; start returning no error is not enough.
    void establish() {
        ASSERT_EQ(m_proxy->start(), std::nullopt);
        ASSERT_TRUE(m_server.acceptWithin(5s));
        driveUntil([&] { return m_proxy->proxyState().state == Case::established; });
    }

    // FIONREAD gives the bytes still unread in the pipe. Zero means the proxy has taken the input,
    // not that the server has received it, so tests read from the server with a time limit.
    bool inputConsumed() const {
        int pending = 0;
        ::ioctl(m_input[0], FIONREAD, &pending);
        return pending == 0;
    }

    // Waits for the pipe to empty before returning, so that two feeds in a row reach the proxy as
    // separate reads. Left in the pipe together, they could be picked up by one read.
    void feed(std::string_view bytes) {
        ASSERT_EQ(::write(m_input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        driveUntil([&] { return inputConsumed(); });
    }

    // Takes what is in the log pipe now, up to 65536 bytes, and so removes it: a second call sees
    // just newer lines. An empty pipe makes read fail, which gives an empty string.
    std::string log() {
        std::string text(65536, '\0');
        const ssize_t count = ::read(m_log[0], text.data(), text.size());
        text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return text;
    }

    test::FakeLoopbackServer m_server;
    int m_input[2] = {-1, -1};
    int m_output[2] = {-1, -1};
    int m_log[2] = {-1, -1};
    std::unique_ptr<BridgeLogger> m_logger;
    std::unique_ptr<StdioProxy> m_proxy;
};

TEST_F(StdioProxyTest, SkipsReadsOfAsciiWhiteSpaceOnlyAndSendsEveryOtherReadAsItCame) {
    establish();
    // The single bytes 0xA0 and 0x85 are spaces in Latin-1, and 0xC2 0xA0 is the no-break space in
    // UTF-8. A check that looks beyond ASCII would drop them and corrupt the stream.
    const struct {
        std::string read;
        bool sent;
    } cases[] = {
        {"   \n", false},
        {"\t\r\n\v\f", false},
        {" {}\n", true},
        {"\xA0", true},  // half of a character split by the read
        {"\x85", true},
        {"\xC2\xA0", true},
        {"{\"partial\":", true}, // never reassembled at newlines
    };
    std::string expected;
    for (const auto& testCase : cases) {
        feed(testCase.read);
        if (testCase.sent) expected += testCase.read;
    }
    // The sent cases add up to 4 + 1 + 1 + 2 + 11 = 19 bytes. Asking for 20 makes the read wait
    // for one more, so a white-space read that was passed on would show up here.
    EXPECT_EQ(m_server.read(expected.size() + 1, 500ms), expected);
}

TEST_F(StdioProxyTest, StopKeepsWhetherASessionWasEstablished) {
    // Stopping a proxy that was never started gives the same state but leaves the flag false,
    // which shows that stop does not set it. The proxy can still be started afterwards.
    m_proxy->stop();
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_FALSE(m_proxy->proxyState().hasEstablishedSession);

    establish();
    EXPECT_EQ(m_proxy->start(), std::nullopt); // holds a connection: nothing happens
    EXPECT_EQ(m_proxy->proxyState().state, Case::established);
    m_proxy->stop();
    // A second stop must neither fail nor clear the flag.
    m_proxy->stop();
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_TRUE(m_proxy->proxyState().hasEstablishedSession);
    EXPECT_TRUE(m_server.peerClosesWithin(5s));
}

TEST_F(StdioProxyTest, AnEmptyLineFromTheServerIsRelayedAsAFrame) {
    establish();
    m_server.send("\n{}\n");
    std::string written;
    // The condition also collects the output, since the loop calls it on each turn. A read with
    // nothing to fetch returns -1 and is skipped.
    driveUntil([&] {
        char buffer[64];
        const ssize_t count = ::read(m_output[0], buffer, sizeof buffer);
        if (count > 0) written.append(buffer, static_cast<std::size_t>(count));
        // The empty line is 1 byte and "{}\n" is 3. If the proxy dropped the empty line, the count
        // would stay at 3 and the loop would time out.
        return written.size() >= 4;
    });
    EXPECT_EQ(written, "\n{}\n");
}

TEST_F(StdioProxyTest, TheServerClosingEndsTheSessionAsClosed) {
    establish();
    feed("{\"id\":1}\n");
    // Reading the 9 bytes first makes sure that the server closes a connection which has already
    // carried a message.
    ASSERT_EQ(m_server.read(9, 5s), "{\"id\":1}\n");
    m_server.closeConnection();
    // The condition never holds, so the loop ends through an error from handle, or at the time
    // limit with nullopt, which fails the next check.
    const auto ended = driveUntil([] { return false; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, BridgeError{StdioProxyError{StdioProxyError::Kind::connectionClosed}});
    EXPECT_NE(log().find("Network handler failed (type=GlimmerdeckMCPTool.StdioProxyError, code=1)"), std::string::npos);
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_TRUE(m_proxy->proxyState().sessionWasEstablished());
}

TEST(StdioProxySetUpTest, AServerThatNeverAnswersTimesOutAfterThreeSeconds) {
    // A listener whose accept queue is full drops new connection requests, so a connect stays pending.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the kernel picks a free one; getsockname below writes it back
    // into address for the connects and for the expected log text.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> queued;
    // Linux lets a connection into the queue even with a backlog of 0, so several are started to
    // fill it. They are non-blocking because the ones that stay pending would otherwise hold up
    // the test.
    for (int index = 0; index < 4; ++index) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The fillers stay open until the end of the test, which keeps the queue full.
        queued.push_back(filler);
    }

    int log[2];
    ASSERT_EQ(::pipe2(log, O_CLOEXEC | O_NONBLOCK), 0);
    const BridgeLogger logger(log[1]);
    // No connection is ever made, so the proxy gets -1 in place of both stream descriptors.
    StdioProxy proxy(mcp::Ipv4Endpoint{INADDR_LOOPBACK, ntohs(address.sin_port)}, logger, -1, -1);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(proxy.start(), std::nullopt);
    std::optional<BridgeError> ended;
    while (!ended && std::chrono::steady_clock::now() - started < 30s) { // a failure bound only
        pollfd socket = proxy.socketPoll();
        // Waits no longer than the time left to the proxy's deadline, because no socket event will
        // announce the timeout.
        const auto wait = proxy.deadline() ? proxy.deadline()->remaining().count() : 100;
        ::poll(&socket, 1, static_cast<int>(wait));
        // handle is called even when poll reports nothing, since that is where the proxy notices
        // that its deadline has passed.
        ended = proxy.handle(0, socket.fd >= 0 ? socket.revents : 0);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, BridgeError{StdioProxyError{StdioProxyError::Kind::networkTimeout}});
    // Giving up even slightly early is a failure; only the upper bound gets slack.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 3s + glimmerdeck::test::timeAllowance(2s));
    EXPECT_EQ(proxy.proxyState().state, Case::stopped);
    EXPECT_FALSE(proxy.proxyState().hasEstablishedSession);
    std::string text(65536, '\0');
    // A failed read returns -1, which is raised to 0 before the cast; otherwise it would become a
    // huge size.
    text.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(log[0], text.data(), text.size()))));
    EXPECT_NE(text.find("Connection setup timed out after 3 seconds for 127.0.0.1:" + std::to_string(ntohs(address.sin_port))),
              std::string::npos)
        << text;
    for (int descriptor : queued) ::close(descriptor);
    for (int descriptor : {listener, log[0], log[1]}) ::close(descriptor);
}

} // namespace
} // namespace glimmerdeck::bridge
