#pragma once

#include <cstdint>

namespace glimmerdeck::bridge {

// How a bridge session, or its set-up, ended. The order of the kinds gives the codes in log lines.
struct StdioProxyError {
    enum class Kind {
        responseFrameTooLarge = 0, // with maximumBytes
        connectionClosed = 1,
        establishedSessionEnded = 2,
        networkTimeout = 3,
        standardInputClosed = 4,
    };

    Kind kind;
    std::int64_t maximumBytes = 0;

    friend bool operator==(const StdioProxyError&, const StdioProxyError&) = default;
};

} // namespace glimmerdeck::bridge
