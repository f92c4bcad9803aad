/*
 * Builds the gate's three kinds of refusal, each with its message fixed at construction. The
 * private constructor is reached through the named factories, which pair each kind with a fitting
 * retry time.
 */
#include "assistant/MCPToolCallGateError.h"

namespace glimmerdeck::assistant {

namespace {

QString messageFor(MCPToolCallGateError::Kind kind, std::int64_t retryAfterSeconds) {
    switch (kind) {
    case MCPToolCallGateError::Kind::rateLimited:
        return QStringLiteral("Tool call rate limit exceeded. Retry after %1 seconds.").arg(retryAfterSeconds);
    case MCPToolCallGateError::Kind::connectionConcurrencyLimit:
        return QStringLiteral("Too many tool calls are running for this connection. Retry shortly.");
    // Leaves the switch for the return below it, which also gives the function a result on every
    // path.
    case MCPToolCallGateError::Kind::globalConcurrencyLimit: break;
    }
    return QStringLiteral("Glimmerdeck is handling other tool calls. Retry shortly.");
}

} // namespace

// The message is composed before the base is built; only the rate limit text uses the seconds,
// such as 2 in "Retry after 2 seconds."
MCPToolCallGateError::MCPToolCallGateError(Kind kind, std::int64_t retryAfterSeconds)
    : GlimmerdeckError(messageFor(kind, retryAfterSeconds)), m_kind(kind), m_retryAfterSeconds(retryAfterSeconds) {}

MCPToolCallGateError MCPToolCallGateError::rateLimited(std::int64_t retryAfterSeconds) {
    return MCPToolCallGateError(Kind::rateLimited, retryAfterSeconds);
}

MCPToolCallGateError MCPToolCallGateError::connectionConcurrencyLimit() {
    return MCPToolCallGateError(Kind::connectionConcurrencyLimit, 0);
}

MCPToolCallGateError MCPToolCallGateError::globalConcurrencyLimit() {
    return MCPToolCallGateError(Kind::globalConcurrencyLimit, 0);
}

} // namespace glimmerdeck::assistant
