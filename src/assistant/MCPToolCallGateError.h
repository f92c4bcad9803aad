#pragma once

#include "core/GlimmerdeckError.h"

#include <QString>

#include <cstdint>

namespace glimmerdeck::assistant {

// Why the tool call gate refused a call; the description is the text the assistant sees.
class MCPToolCallGateError : public GlimmerdeckError {
public:
    enum class Kind { rateLimited, connectionConcurrencyLimit, globalConcurrencyLimit };

    static MCPToolCallGateError rateLimited(std::int64_t retryAfterSeconds);
    static MCPToolCallGateError connectionConcurrencyLimit();
    static MCPToolCallGateError globalConcurrencyLimit();

    Kind kind() const noexcept { return m_kind; }
    // Whole seconds until a token is back; 0 for the two concurrency refusals.
    std::int64_t retryAfterSeconds() const noexcept { return m_retryAfterSeconds; }
    QString userMessage() const { return description(); }

    friend bool operator==(const MCPToolCallGateError& left, const MCPToolCallGateError& right) noexcept {
        return left.m_kind == right.m_kind && left.m_retryAfterSeconds == right.m_retryAfterSeconds;
    }

private:
    MCPToolCallGateError(Kind kind, std::int64_t retryAfterSeconds);

    Kind m_kind;
    std::int64_t m_retryAfterSeconds;
};

} // namespace glimmerdeck::assistant
