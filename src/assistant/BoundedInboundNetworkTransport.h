#pragma once

#include "assistant/LoopbackConnection.h"
#include "assistant/MCPTransport.h"
#include "core/SharedResult.h"
#include "engines/mcp/MCPNewlineMessageFramer.h"

#include <QObject>

#include <functional>
#include <memory>

namespace glimmerdeck::assistant {

// The lowest layer of a connection's stack: cuts the accepted connection's bytes into newline-framed
// JSON-RPC messages (dropping heartbeats where a message starts) and writes each outbound message
// with one newline. A message or undelimited tail over the limit closes the connection: 64 KiB until
// the connection is active, so an unapproved peer cannot make the server hold large buffers, and
// 32 MiB after. When the peer ends its writing side the stream ends normally after the messages read
// before, and sending goes on until disconnect, so every request read is answered. Main thread only.
class BoundedInboundNetworkTransport final : public MCPTransport {
public:
    static constexpr qint64 kMaximumFrameBytes = 33'554'432;
    static constexpr qint64 kMaximumFrameBytesBeforeApproval = 65'536;
    // Reading stops while more than this waits untaken in the message stream, so a peer that sends
    // faster than the session takes (or than the filter answers) cannot grow the server's buffers.
    static constexpr qint64 kMaximumPendingBytes = LoopbackConnection::kReceiveChunkBytes;

    enum class TransportState { disconnected, connected, stopping };

    // `isActive` chooses the frame limit for every chunk read; `onFramingViolation` runs in its own
    // task once the connection has been closed for a frame over the limit.
    BoundedInboundNetworkTransport(std::shared_ptr<LoopbackConnection> connection, std::function<bool()> isActive,
                                   std::function<QCoro::Task<>()> onFramingViolation);
    ~BoundedInboundNetworkTransport() override;

    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> send(QByteArray message) override;
    std::shared_ptr<MCPMessageStream> receive() override { return m_messages; }

    TransportState transportState() const noexcept { return m_state; }

private:
    void handleChunk(const QByteArray& chunk);
    void handleConnectionState(LoopbackConnection::State state);
    void handleFramingViolation(const mcp::MCPNewlineMessageFramer::FramingError& error);
    void wakeSenders();

    std::shared_ptr<LoopbackConnection> m_connection;
    std::function<bool()> m_isActive;
    std::function<QCoro::Task<>()> m_onFramingViolation;
    mcp::MCPNewlineMessageFramer m_framer;
    TransportState m_state = TransportState::disconnected;
    std::shared_ptr<MCPMessageStream> m_messages = std::make_shared<MCPMessageStream>();
    // Shared with waiting senders, so that a sender woken after the transport went touches only this.
    struct SendProgress {
        std::shared_ptr<SharedResult<void>> wakeup;
        bool transportGone = false;
    };
    std::shared_ptr<SendProgress> m_sendProgress = std::make_shared<SendProgress>();
    QObject m_signalContext; // disconnects the connection's signals when the transport goes
};

} // namespace glimmerdeck::assistant
