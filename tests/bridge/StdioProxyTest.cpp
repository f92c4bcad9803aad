#include "FakeLoopbackServer.h"

#include "bridge/StdioProxy.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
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
        ASSERT_EQ(::pipe2(m_output, O_CLOEXEC | O_NONBLOCK), 0);
        ASSERT_EQ(::pipe2(m_log, O_CLOEXEC | O_NONBLOCK), 0);
        m_logger = std::make_unique<BridgeLogger>(m_log[1]);
        m_proxy = std::make_unique<StdioProxy>(mcp::Ipv4Endpoint{INADDR_LOOPBACK, m_server.port()}, *m_logger, m_input[0],
                                               m_output[1]);
    }
    void TearDown() override {
        m_proxy.reset();
        for (int descriptor : {m_input[0], m_input[1], m_output[0], m_output[1], m_log[0], m_log[1]}) ::close(descriptor);
    }

    std::optional<BridgeError> driveUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "timed out";
                return std::nullopt;
            }
            pollfd descriptors[2] = {{m_proxy->wantsStandardInput() ? m_input[0] : -1, POLLIN, 0}, m_proxy->socketPoll()};
            ::poll(descriptors, 2, 10);
            if (auto ended = m_proxy->handle(descriptors[0].fd >= 0 ? descriptors[0].revents : 0,
                                             descriptors[1].fd >= 0 ? descriptors[1].revents : 0))
                return ended;
        }
        return std::nullopt;
    }

    void establish() {
        ASSERT_EQ(m_proxy->start(), std::nullopt);
        ASSERT_TRUE(m_server.acceptWithin(5s));
        driveUntil([&] { return m_proxy->proxyState().state == Case::established; });
    }

    bool inputConsumed() const {
        int pending = 0;
        ::ioctl(m_input[0], FIONREAD, &pending);
        return pending == 0;
    }

    void feed(std::string_view bytes) {
        ASSERT_EQ(::write(m_input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        driveUntil([&] { return inputConsumed(); });
    }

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
    EXPECT_EQ(m_server.read(expected.size() + 1, 500ms), expected);
}

TEST_F(StdioProxyTest, StopKeepsWhetherASessionWasEstablished) {
    m_proxy->stop();
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_FALSE(m_proxy->proxyState().hasEstablishedSession);

    establish();
    EXPECT_EQ(m_proxy->start(), std::nullopt); // holds a connection: nothing happens
    EXPECT_EQ(m_proxy->proxyState().state, Case::established);
    m_proxy->stop();
    m_proxy->stop();
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_TRUE(m_proxy->proxyState().hasEstablishedSession);
    EXPECT_TRUE(m_server.peerClosesWithin(5s));
}

TEST_F(StdioProxyTest, AnEmptyLineFromTheServerIsRelayedAsAFrame) {
    establish();
    m_server.send("\n{}\n");
    std::string written;
    driveUntil([&] {
        char buffer[64];
        const ssize_t count = ::read(m_output[0], buffer, sizeof buffer);
        if (count > 0) written.append(buffer, static_cast<std::size_t>(count));
        return written.size() >= 4;
    });
    EXPECT_EQ(written, "\n{}\n");
}

TEST_F(StdioProxyTest, TheServerClosingEndsTheSessionAsClosed) {
    establish();
    feed("{\"id\":1}\n");
    ASSERT_EQ(m_server.read(9, 5s), "{\"id\":1}\n");
    m_server.closeConnection();
    const auto ended = driveUntil([] { return false; });
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, BridgeError{StdioProxyError{StdioProxyError::Kind::connectionClosed}});
    EXPECT_NE(log().find("Network handler failed (type=GlimmerdeckMCPTool.StdioProxyError, code=1)"), std::string::npos);
    EXPECT_EQ(m_proxy->proxyState().state, Case::stopped);
    EXPECT_TRUE(m_proxy->proxyState().sessionWasEstablished());
}

} // namespace
} // namespace glimmerdeck::bridge
