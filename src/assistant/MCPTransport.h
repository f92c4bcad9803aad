#pragma once

#include "assistant/MCPMessageStream.h"

#include <QByteArray>

#include <QCoroTask>

#include <memory>

namespace glimmerdeck::assistant {

// What a connection's session runs on: the inbound transport and the authorisation filter above it
// both offer it. Failures are MCPTransportError. Main thread only.
class MCPTransport {
public:
    virtual ~MCPTransport() = default;

    // Returns once the connection is ready to carry messages.
    virtual QCoro::Task<> connect() = 0;
    // Stops receiving, ends the message stream and closes the connection; never fails, safe twice.
    virtual QCoro::Task<> disconnect() = 0;
    // Writes one message and its newline; returns once the bytes are handed to the system.
    virtual QCoro::Task<> send(QByteArray message) = 0;
    // The same stream on every call.
    virtual std::shared_ptr<MCPMessageStream> receive() = 0;
};

} // namespace glimmerdeck::assistant
