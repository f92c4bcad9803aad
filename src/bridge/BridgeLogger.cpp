/*
 * Formats a log line with local time, level, label and source, and hands it over in one piece.
 */
#include "bridge/BridgeLogger.h"

#include "bridge/WriteAll.h"

#include <array>
#include <ctime>
#include <string>

namespace glimmerdeck::bridge {

namespace {

// Indexed by the numeric value of BridgeLogLevel, so names and enumerators must keep the same
// order.
constexpr std::array<std::string_view, 7> levelNames{"trace", "debug", "info", "notice", "warning", "error", "critical"};

std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::array<char, 64> text{};
    // A time that cannot be converted or formatted yields a placeholder, so the message is still
    // logged.
    if (localtime_r(&now, &local) == nullptr) return "<unknown>";
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S%z", &local);
    return length == 0 ? "<unknown>" : std::string(text.data(), length);
}

} // namespace

void BridgeLogger::log(BridgeLogLevel level, std::string_view message) const {
    // Compares enumerators by declaration order, which therefore has to run from least to most
    // severe.
    if (level < m_threshold) return;
    std::string line = localTimestamp();
    line += ' ';
    line += levelNames[static_cast<std::size_t>(level)];
    line += ' ';
    line += label;
    line += ": [";
    line += source;
    line += "] ";
    line += message;
    line += '\n';
    writeAll(m_descriptor, line);
}

} // namespace glimmerdeck::bridge
