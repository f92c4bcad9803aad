/*
 * Turns the byte chunks of a loopback connection into messages on a stream, and writes outgoing
 * messages to the same connection. A chunk passes through the framer, then loses its experimental
 * capabilities, then waits in m_messages; reading is held while too many bytes wait there. Chunks
 * count only while the state is connected, which a disconnect or a framing violation ends. Senders
 * share one wakeup, set off by written bytes, connection state changes, disconnect and
 * destruction.
 */
#include "assistant/BoundedInboundNetworkTransport.h"

#include "assistant/ExperimentalCapabilities.h"
#include "assistant/MCPTransportError.h"
#include "core/TaskHandle.h"
#include "logging/AppLogger.h"

#include <string_view>

namespace glimmerdeck::assistant {

BoundedInboundNetworkTransport::BoundedInboundNetworkTransport(std::shared_ptr<LoopbackConnection> connection,
                                                               std::function<bool()> isActive,
                                                               std::function<QCoro::Task<>()> onFramingViolation)
    : m_connection(std::move(connection)), m_isActive(std::move(isActive)),
      m_onFramingViolation(std::move(onFramingViolation)),
      m_framer(kMaximumFrameBytesBeforeApproval, mcp::MCPNewlineMessageFramer::FrameForm::messageWithoutFeed) {
    // Owned by the stream itself, so it never outlives what it touches but the connection, held weakly.
    m_messages->setOnTaken([stream = m_messages.get(), weakConnection = std::weak_ptr<LoopbackConnection>(m_connection)] {
        const auto connection = weakConnection.lock();
        if (connection && stream->pendingBytes() <= kMaximumPendingBytes) connection->holdReading(false);
    });
    // The context object is a member, so these connections end with the transport and their
    // lambdas do not run on a destroyed `this`.
    QObject::connect(m_connection.get(), &LoopbackConnection::received, &m_signalContext,
                     [this](const QByteArray& chunk) { handleChunk(chunk); });
    QObject::connect(m_connection.get(), &LoopbackConnection::peerEndedWritingSignal, &m_signalContext, [this] {
        // Bytes after the last newline are no message; the stream ends after those read before.
        if (m_state == TransportState::connected) m_messages->finish();
    });
    QObject::connect(m_connection.get(), &LoopbackConnection::written, &m_signalContext, [this] { wakeSenders(); });
    QObject::connect(m_connection.get(), &LoopbackConnection::stateChanged, &m_signalContext,
                     [this](LoopbackConnection::State state) { handleConnectionState(state); });
}

BoundedInboundNetworkTransport::~BoundedInboundNetworkTransport() {
    // Set before the wake, so that a sender resumed by it finds the flag and throws. Senders hold
    // the progress object themselves and can read it after the transport is gone.
    m_sendProgress->transportGone = true;
    wakeSenders();
}

QCoro::Task<> BoundedInboundNetworkTransport::connect() {
    if (m_state == TransportState::connected) co_return;
    switch (m_connection->state()) {
    case LoopbackConnection::State::ready:
        // Must come before startReading, since handleChunk drops whatever arrives in another
        // state.
        m_state = TransportState::connected;
        m_connection->startReading();
        co_return;
    case LoopbackConnection::State::failed:
        throw MCPTransportError::transport(m_connection->failureCode());
    case LoopbackConnection::State::cancelled:
        throw MCPTransportError::connectionClosed();
    }
}

QCoro::Task<> BoundedInboundNetworkTransport::disconnect() {
    if (m_state == TransportState::stopping) co_return;
    // Set before the cancel, so that handleConnectionState ignores the resulting state change and
    // the stream ends without an error.
    m_state = TransportState::stopping;
    m_framer.reset();
    m_connection->cancel();
    m_messages->finish();
    wakeSenders();
}

QCoro::Task<> BoundedInboundNetworkTransport::send(QByteArray message) {
    if (m_state != TransportState::connected) throw MCPTransportError::internal(QStringLiteral("Transport not connected"));
    message.append('\n');
    // The target is a mark on the connection's running count of written bytes: with a target of
    // 120 the loop below still waits at 100 and ends at 120.
    const quint64 target = m_connection->write(message);
    // Only locals after the first wait: the transport may be gone by then.
    const auto connection = m_connection;
    const auto progress = m_sendProgress;
    // A wakeup says only that something changed, and all waiting senders share it, so each one
    // checks its own target and the connection's state again after every wait.
    while (connection->bytesWritten() < target) {
        if (connection->state() == LoopbackConnection::State::failed)
            throw MCPTransportError::transport(connection->failureCode());
        if (connection->state() == LoopbackConnection::State::cancelled || progress->transportGone)
            throw MCPTransportError::connectionClosed();
        if (!progress->wakeup) progress->wakeup = std::make_shared<SharedResult<void>>();
        auto wakeup = progress->wakeup;
        co_await wakeup->result();
    }
}

void BoundedInboundNetworkTransport::wakeSenders() {
    if (!m_sendProgress->wakeup) return;
    // Detached before it is set: a sender resumed by setValue may need to wait again and must then
    // make a new wakeup, not find the spent one.
    auto wakeup = std::move(m_sendProgress->wakeup);
    m_sendProgress->wakeup.reset();
    wakeup->setValue();
}

void BoundedInboundNetworkTransport::handleChunk(const QByteArray& chunk) {
    if (m_state != TransportState::connected) return;
    // Chosen anew for each chunk, so the larger limit applies from the first chunk after isActive
    // turns true, also to a frame already partly buffered.
    m_framer.setMaximumFrameBytes(m_isActive() ? kMaximumFrameBytes : kMaximumFrameBytesBeforeApproval);
    mcp::MCPNewlineMessageFramer::Appended appended;
    try {
        appended = m_framer.append(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
    } catch (const mcp::MCPNewlineMessageFramer::FramingError& error) {
        // When append throws, nothing from this chunk reaches the stream, not even complete frames
        // ahead of the oversized one.
        handleFramingViolation(error);
        return;
    }
    for (const std::string& frame : appended.frames)
        m_messages->yield(stripExperimentalCapabilities(QByteArray(frame.data(), static_cast<qsizetype>(frame.size()))));
    // Checked after the whole chunk is queued, so the pending bytes can pass the limit by what one
    // chunk adds. Exactly at the limit reading goes on, and the callback set in the constructor
    // resumes it at that same level.
    if (m_messages->pendingBytes() > kMaximumPendingBytes) m_connection->holdReading(true);
}

void BoundedInboundNetworkTransport::handleConnectionState(LoopbackConnection::State state) {
    // Comes before the state check because senders must learn of a failed or cancelled connection
    // even when the transport is already stopping.
    wakeSenders();
    if (m_state != TransportState::connected) return;
    if (state == LoopbackConnection::State::failed)
        m_messages->finish(std::make_exception_ptr(MCPTransportError::transport(m_connection->failureCode())));
    else if (state == LoopbackConnection::State::cancelled)
        m_messages->finish(std::make_exception_ptr(MCPTransportError::connectionClosed()));
}

void BoundedInboundNetworkTransport::handleFramingViolation(const mcp::MCPNewlineMessageFramer::FramingError& error) {
    AppLogger::log(LoggingConfig::LogLevel::error,
                   QStringLiteral("MCP inbound frame exceeded the transport limit (bufferedBytes=%1, limitBytes=%2); "
                                  "closing the connection")
                       .arg(error.bufferedBytes())
                       .arg(error.maximumBytes()),
                   AppLogger::Category::mcp);
    // Set before the cancel, as otherwise the cancelled state could end the stream with
    // connectionClosed before frameTooLarge is given as the reason.
    m_state = TransportState::stopping;
    m_framer.reset();
    m_connection->cancel();
    m_messages->finish(
        std::make_exception_ptr(MCPTransportError::frameTooLarge(error.bufferedBytes(), error.maximumBytes())));
    // Its own task: the callback removes the connection, which releases this transport.
    TaskHandle::start([callback = m_onFramingViolation](CancellationToken) -> QCoro::Task<> {
        // Uses the copy captured for the task, not the member, because the transport may be
        // released while the callback runs.
        if (callback) co_await callback();
    });
}

} // namespace glimmerdeck::assistant
