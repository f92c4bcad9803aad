#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glimmerdeck::mcp {

// The content of the endpoint file (MCPEndpointLocation): one JSON object with "host", "port" and
// "serviceName". The server writes {"host":"127.0.0.1","port":<port>,"serviceName":"Glimmerdeck"}; the
// bridge decodes it and then decides for itself whether to trust what it read.
struct CachedMCPEndpointRecord {
    // Why bytes are no record; the numbers are part of the bridge's log lines.
    class DecodingError : public std::runtime_error {
    public:
        enum class Kind { typeMismatch = 0, valueNotFound = 1, keyNotFound = 2, dataCorrupted = 3 };
        DecodingError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}
        Kind kind() const noexcept { return m_kind; }

    private:
        Kind m_kind;
    };

    static constexpr std::string_view loopbackHost = "127.0.0.1";
    static constexpr std::string_view serverServiceName = "Glimmerdeck";

    std::string host;
    std::uint16_t port = 0;
    std::string serviceName;

    // The record the server publishes for its listener's port.
    static CachedMCPEndpointRecord forServerPort(std::uint16_t port);

    // Compact JSON, members in the order host, port, serviceName, no trailing newline.
    std::string encode() const;

    // A JSON object with a string "host", an integer "port" from 0 to 65535 and a string "serviceName";
    // other members are ignored and member order does not matter. Throws DecodingError.
    static CachedMCPEndpointRecord decode(std::string_view bytes);
};

} // namespace glimmerdeck::mcp
