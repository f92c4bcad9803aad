#pragma once

#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace glimmerdeck::assistant {

// A TCP listening socket bound to 127.0.0.1, on the main thread. The descriptors it accepts are
// handed out raw, before anything is read from them, so that their owner can look at the peer first.
class LoopbackListener : public QObject {
    Q_OBJECT

public:
    enum class State { setup, ready, failed, cancelled };

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Binds 127.0.0.1:`port` (0: the system chooses) and listens. Throws std::system_error with the
    // POSIX error number (EADDRINUSE when the port is taken); the listener is then failed.
    void listen(std::uint16_t port);
    // Closes the socket; safe more than once.
    void cancel();

    State state() const noexcept { return m_state; }
    // The system error that failed the listener; 0 otherwise.
    int failureCode() const noexcept { return m_failureCode; }
    std::optional<std::uint16_t> port() const noexcept { return m_port; }

Q_SIGNALS:
    // A connected descriptor, which the receiver owns from now on.
    void accepted(int descriptor);
    void stateChanged(glimmerdeck::assistant::LoopbackListener::State state);

private:
    void acceptPending();
    void fail(int code);
    void close();

    int m_descriptor = -1;
    State m_state = State::setup;
    int m_failureCode = 0;
    std::optional<std::uint16_t> m_port;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace glimmerdeck::assistant
