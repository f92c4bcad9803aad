#pragma once

#include "core/SharedResult.h"

#include <QByteArray>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <exception>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The inbound messages of one connection, in the order of their bytes on the wire: one JSON-RPC
// message per element, without its newline. One consumer reads it. yield() never waits; a producer
// that must not run ahead of the consumer awaits untilTaken() after it. It ends once, normally or
// with an error, and stays ended; messages yielded before the end are still delivered. Main thread only.
class MCPMessageStream {
public:
    MCPMessageStream() = default;
    MCPMessageStream(const MCPMessageStream&) = delete;
    MCPMessageStream& operator=(const MCPMessageStream&) = delete;

    // Ignored once the stream has ended.
    void yield(QByteArray message);
    void finish();
    void finish(std::exception_ptr error);
    bool isFinished() const noexcept { return m_finished; }
    // The bytes of the messages yielded and not yet taken.
    qsizetype pendingBytes() const noexcept { return m_pendingBytes; }
    // Called each time the consumer takes a message.
    void setOnTaken(std::function<void()> onTaken) { m_onTaken = std::move(onTaken); }

    // The next message; nothing once the stream ended normally and every message was taken, or the
    // end's error rethrown. The consumer is woken through the event loop, never inside yield().
    QCoro::Task<std::optional<QByteArray>> next();
    // Returns once every message yielded has been taken or the stream has ended; throws
    // CancellationError when `token` is cancelled first. The producer is woken through the event loop.
    QCoro::Task<> untilTaken(CancellationToken token);

private:
    void wake();
    void wakeProducer();

    std::deque<QByteArray> m_messages;
    qsizetype m_pendingBytes = 0;
    std::function<void()> m_onTaken;
    bool m_finished = false;
    std::exception_ptr m_error;
    std::shared_ptr<SharedResult<void>> m_wakeup;
    std::shared_ptr<SharedResult<void>> m_takenWakeup;
};

} // namespace glimmerdeck::assistant
