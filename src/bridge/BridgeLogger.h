#pragma once

#include <string_view>

namespace glimmerdeck::bridge {

enum class BridgeLogLevel { trace, debug, info, notice, warning, error, critical };

// The bridge's one logger: standard output carries MCP traffic only, so every diagnostic goes to
// standard error, one line each:
//   <local time %Y-%m-%dT%H:%M:%S%z> <level> qvx.Glimmerdeck.server: [GlimmerdeckMCPTool] <message>
// A line is formatted first and written with one write, so lines from other writers of the same
// stream never cut into it. Lines below the threshold (debug) are dropped.
class BridgeLogger {
public:
    static constexpr std::string_view label = "qvx.Glimmerdeck.server";
    static constexpr std::string_view source = "GlimmerdeckMCPTool";

    explicit BridgeLogger(int descriptor = 2, BridgeLogLevel threshold = BridgeLogLevel::debug)
        : m_descriptor(descriptor), m_threshold(threshold) {}

    void log(BridgeLogLevel level, std::string_view message) const;

    void debug(std::string_view message) const { log(BridgeLogLevel::debug, message); }
    void info(std::string_view message) const { log(BridgeLogLevel::info, message); }
    void warning(std::string_view message) const { log(BridgeLogLevel::warning, message); }
    void error(std::string_view message) const { log(BridgeLogLevel::error, message); }
    void critical(std::string_view message) const { log(BridgeLogLevel::critical, message); }

private:
    int m_descriptor;
    BridgeLogLevel m_threshold;
};

} // namespace glimmerdeck::bridge
