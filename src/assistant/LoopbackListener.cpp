#include "assistant/LoopbackListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace glimmerdeck::assistant {

namespace {
constexpr std::chrono::milliseconds kExhaustionPause{100};
}

LoopbackListener::LoopbackListener(QObject* parent) : QObject(parent) {}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::listen(std::uint16_t port) {
    // A listen that fails is reported by the exception alone, not as a state change.
    const auto failWith = [this](int code) {
        m_state = State::failed;
        m_failureCode = code;
        close();
        throw std::system_error(code, std::generic_category(), "loopback listener");
    };
    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) failWith(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) failWith(errno);
    if (::listen(m_descriptor, SOMAXCONN) < 0) failWith(errno);
    socklen_t length = sizeof address;
    if (::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length) < 0) failWith(errno);
    m_port = ntohs(address.sin_port);
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { acceptPending(); });
    m_state = State::ready;
    Q_EMIT stateChanged(m_state);
}

void LoopbackListener::acceptPending() {
    while (m_state == State::ready) {
        const int descriptor = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            Q_EMIT accepted(descriptor);
            continue;
        }
        switch (errno) {
        case EINTR: continue;
        // Nothing pending, or a connection that went before it was taken, or descriptors that run out
        // for a while: the listener stays.
        case EAGAIN:
        case ECONNABORTED:
        case EPROTO:
        case EPERM: return;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            // The pending connection stays readable: wait a little instead of spinning on it.
            m_notifier->setEnabled(false);
            QTimer::singleShot(kExhaustionPause, this, [this] {
                if (m_state == State::ready) m_notifier->setEnabled(true);
            });
            return;
        default: fail(errno); return;
        }
    }
}

void LoopbackListener::fail(int code) {
    if (m_state == State::failed || m_state == State::cancelled) return;
    m_state = State::failed;
    m_failureCode = code;
    close();
    Q_EMIT stateChanged(m_state);
}

void LoopbackListener::cancel() {
    if (m_state == State::cancelled) return;
    m_state = State::cancelled;
    close();
    Q_EMIT stateChanged(m_state);
}

void LoopbackListener::close() {
    if (m_notifier) m_notifier->setEnabled(false);
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace glimmerdeck::assistant
