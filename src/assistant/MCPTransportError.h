#pragma once

#include "core/GlimmerdeckError.h"

#include <QtGlobal>

namespace glimmerdeck::assistant {

// What a connection's transports fail with; the session turns each kind into its JSON-RPC answer.
//  - transport: the connection failed, or its framing was broken; `code` is the system error number
//    (0 for a framing violation);
//  - connectionClosed: the connection ended, or a connect was given up;
//  - internal: the transport was used in a state that does not allow it.
class MCPTransportError : public GlimmerdeckError {
public:
    enum class Kind { transport, connectionClosed, internal };

    static MCPTransportError transport(int systemErrorCode);
    static MCPTransportError frameTooLarge(qint64 bufferedBytes, qint64 maximumBytes);
    static MCPTransportError connectionClosed();
    static MCPTransportError internal(const QString& message);

    Kind kind() const noexcept { return m_kind; }
    int code() const noexcept { return m_code; }

private:
    MCPTransportError(Kind kind, int code, const QString& description)
        : GlimmerdeckError(description), m_kind(kind), m_code(code) {}

    Kind m_kind;
    int m_code;
};

} // namespace glimmerdeck::assistant
