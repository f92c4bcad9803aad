/*
 * Queues byte messages between a producer that calls yield() and a consumer that awaits next().
 * Messages queued before finish() are still delivered; only then does next() report the error or
 * the end. untilTaken() lets the producer wait until the queue is empty or the stream has
 * finished.
 */
#include "assistant/MCPMessageStream.h"

namespace glimmerdeck::assistant {

void MCPMessageStream::yield(QByteArray message) {
    if (m_finished) return;
    m_pendingBytes += message.size();
    m_messages.push_back(std::move(message));
    wake();
}

void MCPMessageStream::finish() {
    if (m_finished) return;
    m_finished = true;
    wake();
    wakeProducer();
}

void MCPMessageStream::finish(std::exception_ptr error) {
    if (m_finished) return;
    m_finished = true;
    m_error = std::move(error);
    wake();
    wakeProducer();
}

void MCPMessageStream::wakeProducer() {
    if (!m_takenWakeup) return;
    // Moving the pointer out empties the member before anyone is woken, so a waiter that waits
    // again gets a fresh result and not the spent one.
    auto wakeup = std::move(m_takenWakeup);
    wakeup->setValue();
}

void MCPMessageStream::wake() {
    if (!m_wakeup) return;
    auto wakeup = std::move(m_wakeup);
    wakeup->setValue();
}

QCoro::Task<std::optional<QByteArray>> MCPMessageStream::next() {
    // Checked again after each wake, since another consumer may have taken the message first.
    while (m_messages.empty() && !m_finished) {
        if (!m_wakeup) m_wakeup = std::make_shared<SharedResult<void>>();
        auto wakeup = m_wakeup; // kept alive across the wait, whoever resets the member
        co_await wakeup->result();
    }
    if (!m_messages.empty()) {
        std::optional<QByteArray> message = std::move(m_messages.front());
        m_messages.pop_front();
        m_pendingBytes -= message->size();
        if (m_messages.empty()) wakeProducer();
        // Runs after the byte count has been lowered, so the callback sees the current total.
        if (m_onTaken) m_onTaken();
        co_return message;
    }
    if (m_error) std::rethrow_exception(m_error);
    co_return std::nullopt;
}

QCoro::Task<> MCPMessageStream::untilTaken(CancellationToken token) {
    while (!m_messages.empty() && !m_finished) {
        if (!m_takenWakeup) m_takenWakeup = std::make_shared<SharedResult<void>>();
        auto wakeup = m_takenWakeup; // kept alive across the wait, whoever resets the member
        co_await wakeup->result(token);
    }
}

} // namespace glimmerdeck::assistant
