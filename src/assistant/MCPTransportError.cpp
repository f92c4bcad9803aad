/*
 * Builds the errors a connection's transports fail with, giving each a finished description along
 * with its kind and code; only transport() takes its code from the caller, the other factories fix
 * it at 0.
 */
#include "assistant/MCPTransportError.h"

#include <cstring>

namespace glimmerdeck::assistant {

MCPTransportError MCPTransportError::transport(int systemErrorCode) {
    return {Kind::transport, systemErrorCode,
            QStringLiteral("Transport error: %1").arg(QString::fromLocal8Bit(std::strerror(systemErrorCode)))};
}

// Shares Kind::transport with system failures, and both byte counts survive only in the
// description.
MCPTransportError MCPTransportError::frameTooLarge(qint64 bufferedBytes, qint64 maximumBytes) {
    return {Kind::transport, 0,
            QStringLiteral("Transport error: frame too large (bufferedBytes=%1, maximumBytes=%2)")
                .arg(bufferedBytes)
                .arg(maximumBytes)};
}

MCPTransportError MCPTransportError::connectionClosed() {
    return {Kind::connectionClosed, 0, QStringLiteral("Connection closed")};
}

MCPTransportError MCPTransportError::internal(const QString& message) { return {Kind::internal, 0, message}; }

} // namespace glimmerdeck::assistant
