#pragma once

#include <QByteArray>
#include <QObject>

#include <deque>
#include <memory>

class QSocketNotifier;

namespace glimmerdeck::assistant {

// One accepted loopback TCP connection, driven as a non-blocking descriptor on the main thread.
// A socket object of the toolkit closes the whole connection when the peer ends its writing side,
// dropping the answers still to be written; this one keeps writing after the peer's end, so a
// client that sends its requests and half-closes still gets every answer.
//
// Reads come in chunks of at most kReceiveChunkBytes and only after startReading(). While more than
// kPauseReadingAboveUnsentBytes wait unsent (a peer that does not read its answers), reading pauses,
// so the peer's further requests stay in the system's buffers (one answer may be larger than that
// bound; it is queued whole). Main thread only.
class LoopbackConnection : public QObject {
    Q_OBJECT

public:
    enum class State { ready, failed, cancelled };

    static constexpr qint64 kReceiveChunkBytes = 1'048'576;
    static constexpr qint64 kPauseReadingAboveUnsentBytes = 1'048'576;

    // Takes ownership of a connected stream socket.
    explicit LoopbackConnection(int descriptor, QObject* parent = nullptr);
    ~LoopbackConnection() override;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    State state() const noexcept { return m_state; }
    // The system error number that failed the connection; 0 otherwise.
    int failureCode() const noexcept { return m_failureCode; }
    bool peerEndedWriting() const noexcept { return m_peerEndedWriting; }
    // Paused for answers waiting unsent, or held by the owner.
    bool isReadingPaused() const noexcept { return m_readingPaused || m_readingHeld; }

    void startReading();
    // Stops reading while the owner cannot take more, until released.
    void holdReading(bool held);

    // Queues `bytes` and writes as much as the system takes now. Returns the running total of bytes
    // queued so far, which bytesWritten() reaches once they are all handed to the system.
    quint64 write(const QByteArray& bytes);
    quint64 bytesWritten() const noexcept { return m_bytesWritten; }
    qint64 bytesToWrite() const noexcept { return m_unsentBytes; }

    // Closes the descriptor; unsent bytes are dropped. Safe more than once.
    void cancel();

Q_SIGNALS:
    void received(QByteArray chunk);
    void peerEndedWritingSignal();
    void written();
    void stateChanged(glimmerdeck::assistant::LoopbackConnection::State state);

private:
    void readAvailable();
    void flush();
    void fail(int code);
    void close();
    void updateReadNotifier();

    int m_descriptor;
    State m_state = State::ready;
    int m_failureCode = 0;
    bool m_reading = false;
    bool m_peerEndedWriting = false;
    bool m_readingPaused = false;
    bool m_readingHeld = false;
    std::deque<QByteArray> m_outgoing;
    qsizetype m_outgoingOffset = 0; // of the front chunk
    qint64 m_unsentBytes = 0;
    quint64 m_bytesQueued = 0;
    quint64 m_bytesWritten = 0;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace glimmerdeck::assistant
