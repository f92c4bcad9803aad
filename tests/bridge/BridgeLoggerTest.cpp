/*
 * Checks what the bridge reports about itself: the format of its log lines, the text that
 * describes an error, and the exit status and retry decision for an error before a session exists.
 * The logger writes into a pipe that the test reads back, while the other two are plain functions
 * checked against tables.
 */
#include "bridge/BridgeError.h"
#include "bridge/BridgeLogger.h"
#include "bridge/ClassifyPreSessionError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <string>
#include <vector>

namespace glimmerdeck::bridge {
namespace {

// Takes what one read returns, up to 65536 bytes. On an empty non-blocking pipe the read fails and
// the result is an empty string.
std::string drain(int descriptor) {
    std::string text(65536, '\0');
    const ssize_t count = ::read(descriptor, text.data(), text.size());
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

TEST(BridgeLoggerTest, WritesWholeLinesAtDebugAndAboveOnly) {
    int pipe[2];
    // Non-blocking, so a logger that wrote nothing makes the test fail instead of hang.
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
    const BridgeLogger logger(pipe[1]);
    logger.log(BridgeLogLevel::trace, "dropped");
    logger.debug("Sent 12 bytes to network");
    logger.critical("MCP bridge terminating (x)");
    const std::string text = drain(pipe[0]);
    ::close(pipe[0]);
    ::close(pipe[1]);

    // Each line: a local time stamp "YYYY-MM-DDTHH:MM:SS+HHMM", the level, the label and the source.
    std::vector<std::string> messages;
    std::size_t begin = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; begin = end + 1, end = text.find('\n', begin)) {
        const std::string line = text.substr(begin, end - begin);
        // The stamp fills indexes 0 to 23 and a space follows at 24, so the message starts at 25.
        // This check must stop the test first, because the indexing below relies on that length.
        ASSERT_GT(line.size(), 25u) << line;
        for (std::size_t index : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u, 20u, 21u, 22u, 23u})
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[index]))) << line;
        EXPECT_EQ(line.substr(4, 1) + line.substr(7, 1) + line.substr(10, 1) + line.substr(13, 1) + line.substr(16, 1), "--T::")
            << line;
        EXPECT_TRUE(line[19] == '+' || line[19] == '-') << line;
        EXPECT_EQ(line[24], ' ') << line;
        messages.push_back(line.substr(25));
    }
    // After the loop begin is one past the last newline, which equals the text size just when the
    // final line was terminated.
    EXPECT_EQ(begin, text.size()) << "an unterminated line: " << text;
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "debug qvx.Glimmerdeck.server: [GlimmerdeckMCPTool] Sent 12 bytes to network",
                            "critical qvx.Glimmerdeck.server: [GlimmerdeckMCPTool] MCP bridge terminating (x)"}));
}

TEST(BridgeErrorTest, DescribesErrorsByTypeAndCodeOnly) {
    using Kind = StdioProxyError::Kind;
    // For StdioProxyError the code follows the kind, from 0 to 4, and a frame size is left out of
    // the text. NetworkError shows its errno and MCPLibraryError its own code without the message,
    // but MonitorError shows 0 even when built with EINVAL.
    const std::pair<BridgeError, std::string> cases[] = {
        {StdioProxyError{Kind::responseFrameTooLarge, 33'554'432}, "type=GlimmerdeckMCPTool.StdioProxyError, code=0"},
        {StdioProxyError{Kind::connectionClosed}, "type=GlimmerdeckMCPTool.StdioProxyError, code=1"},
        {StdioProxyError{Kind::establishedSessionEnded}, "type=GlimmerdeckMCPTool.StdioProxyError, code=2"},
        {StdioProxyError{Kind::networkTimeout}, "type=GlimmerdeckMCPTool.StdioProxyError, code=3"},
        {StdioProxyError{Kind::standardInputClosed}, "type=GlimmerdeckMCPTool.StdioProxyError, code=4"},
        {NetworkError{ECONNREFUSED}, "type=POSIXError, code=" + std::to_string(ECONNREFUSED)},
        {MCPLibraryError{-32603, "Service discovery timeout"}, "type=MCPError, code=-32603"},
        {MonitorError{EINVAL}, "type=GlimmerdeckMCPTool.MCPStandardInputEOFMonitor.MonitorError, code=0"},
        {EndpointOwnerError{}, "type=GlimmerdeckMCPTool.EndpointOwnerError, code=0"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(describeBridgeError(error), text);
    EXPECT_EQ(describeBridgeError(mcp::MCPNewlineMessageFramer::FramingError(40'000'000, 33'554'432)),
              "type=GlimmerdeckMCPTool.MCPNewlineMessageFramer.FramingError, code=0");
}

TEST(ClassifyPreSessionErrorTest, DecidesStatusAndRetryPerError) {
    using Kind = StdioProxyError::Kind;
    // Each error built in its place: copying it out of a pair misleads GCC 12's uninitialised-use check.
    const struct {
        BridgeError error;
        // Exit status first, then whether to retry. A refused connection gives {0, true}, while an
        // address in use gives {1, true}, so the status does not follow from the retry flag.
        PreSessionClassification expected;
    } cases[] = {
        {NetworkError{EADDRINUSE}, {1, true}},
        {NetworkError{ECONNREFUSED}, {0, true}},
        {StdioProxyError{Kind::connectionClosed}, {0, true}},
        {StdioProxyError{Kind::networkTimeout}, {0, true}},
        {StdioProxyError{Kind::standardInputClosed}, {0, false}},
        {StdioProxyError{Kind::establishedSessionEnded}, {1, false}},
        {StdioProxyError{Kind::responseFrameTooLarge, 33'554'432}, {1, false}},
        {MCPLibraryError{-32603, "Service discovery timeout"}, {1, true}},
        {EndpointOwnerError{}, {1, true}},
        {StandardStreamError{EIO}, {0, true}},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_EQ(classifyPreSessionError(error), expected) << describeBridgeError(error);
}

} // namespace
} // namespace glimmerdeck::bridge
