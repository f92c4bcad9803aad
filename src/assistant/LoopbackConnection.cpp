#include "assistant/LoopbackConnection.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimmerdeck::assistant {

LoopbackConnection::LoopbackConnection(int descriptor, QObject* parent) : QObject(parent), m_descriptor(descriptor) {
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        m_state = State::failed;
        m_failureCode = errno;
        close();
        return;
    }
    m_readNotifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { readAvailable(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { flush(); });
}

LoopbackConnection::~LoopbackConnection() { close(); }

void LoopbackConnection::startReading() {
    m_reading = true;
    updateReadNotifier();
}

void LoopbackConnection::holdReading(bool held) {
    m_readingHeld = held;
    updateReadNotifier();
}

void LoopbackConnection::updateReadNotifier() {
    m_readingPaused = m_unsentBytes > kPauseReadingAboveUnsentBytes;
    if (m_readNotifier)
        m_readNotifier->setEnabled(m_state == State::ready && m_reading && !m_peerEndedWriting && !isReadingPaused());
}

void LoopbackConnection::readAvailable() {
    if (m_state != State::ready || !m_reading || isReadingPaused()) return;
    QByteArray chunk(kReceiveChunkBytes, Qt::Uninitialized);
    const ssize_t count = ::recv(m_descriptor, chunk.data(), static_cast<size_t>(chunk.size()), 0);
    if (count > 0) {
        chunk.truncate(count);
        Q_EMIT received(chunk);
        return;
    }
    if (count == 0) {
        m_peerEndedWriting = true;
        updateReadNotifier();
        Q_EMIT peerEndedWritingSignal();
        return;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    fail(errno);
}

quint64 LoopbackConnection::write(const QByteArray& bytes) {
    m_bytesQueued += static_cast<quint64>(bytes.size());
    if (m_state != State::ready || bytes.isEmpty()) return m_bytesQueued;
    m_outgoing.push_back(bytes);
    m_unsentBytes += bytes.size();
    flush();
    return m_bytesQueued;
}

void LoopbackConnection::flush() {
    while (m_state == State::ready && !m_outgoing.empty()) {
        const QByteArray& front = m_outgoing.front();
        const ssize_t count = ::send(m_descriptor, front.constData() + m_outgoingOffset,
                                     static_cast<size_t>(front.size() - m_outgoingOffset), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fail(errno);
            return;
        }
        m_outgoingOffset += count;
        m_unsentBytes -= count;
        m_bytesWritten += static_cast<quint64>(count);
        if (m_outgoingOffset == front.size()) {
            m_outgoing.pop_front();
            m_outgoingOffset = 0;
        }
    }
    if (m_state != State::ready) return;
    m_writeNotifier->setEnabled(!m_outgoing.empty());
    updateReadNotifier();
    Q_EMIT written();
}

void LoopbackConnection::fail(int code) {
    if (m_state != State::ready) return;
    m_state = State::failed;
    m_failureCode = code;
    close();
    Q_EMIT stateChanged(m_state);
}

void LoopbackConnection::cancel() {
    if (m_state != State::ready) return;
    m_state = State::cancelled;
    close();
    Q_EMIT stateChanged(m_state);
}

void LoopbackConnection::close() {
    if (m_readNotifier) m_readNotifier->setEnabled(false);
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    m_outgoing.clear();
    m_unsentBytes = 0;
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace glimmerdeck::assistant
