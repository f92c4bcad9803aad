#pragma once

#include "assistant/MCPTransport.h"
#include "assistant/MCPTransportError.h"

#include <QByteArrayList>

#include <memory>

namespace glimmerdeck::test {

// An in-memory transport: the test feeds inbound messages and reads what the session sent.
class ScriptedMCPTransport final : public assistant::MCPTransport {
public:
    void deliver(QByteArray message) { m_stream->yield(std::move(message)); }
    // The peer closes its side: the stream ends after what was delivered.
    void endStream() { m_stream->finish(); }

    QCoro::Task<> connect() override {
        ++connectCount;
        if (failConnect) throw assistant::MCPTransportError::connectionClosed();
        m_connected = true;
        co_return;
    }
    QCoro::Task<> disconnect() override {
        ++disconnectCount;
        m_connected = false;
        m_stream->finish();
        co_return;
    }
    QCoro::Task<> send(QByteArray message) override {
        if (!m_connected) throw assistant::MCPTransportError::internal(QStringLiteral("Transport not connected"));
        sent.push_back(std::move(message));
        co_return;
    }
    std::shared_ptr<assistant::MCPMessageStream> receive() override { return m_stream; }

    QByteArrayList sent;
    int connectCount = 0;
    int disconnectCount = 0;
    bool failConnect = false;

private:
    bool m_connected = false;
    std::shared_ptr<assistant::MCPMessageStream> m_stream = std::make_shared<assistant::MCPMessageStream>();
};

} // namespace glimmerdeck::test
