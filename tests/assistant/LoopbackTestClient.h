#pragma once

#include "support/EventLoopWait.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

namespace glimmerdeck::test {

// A scripted client on a real loopback TCP connection. Its socket is non-blocking and every wait runs
// the event loop, so a server on the same thread keeps serving while the client waits.
class LoopbackTestClient {
public:
    explicit LoopbackTestClient(std::uint16_t port, std::uint32_t address = INADDR_LOOPBACK) {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(address);
        m_connected = ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
        ::fcntl(m_descriptor, F_SETFL, ::fcntl(m_descriptor, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackTestClient() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    LoopbackTestClient(const LoopbackTestClient&) = delete;
    LoopbackTestClient& operator=(const LoopbackTestClient&) = delete;

    bool isConnected() const { return m_connected; }
    int descriptor() const { return m_descriptor; }

    // Writes everything, running the event loop while the system buffers are full.
    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        bool failed = false;
        waitUntil([&] {
            while (sent < bytes.size()) {
                const ssize_t count = ::send(m_descriptor, bytes.constData() + sent,
                                             static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
                if (count >= 0) {
                    sent += count;
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
                failed = true;
                return true;
            }
            return true;
        });
        return !failed && sent == bytes.size();
    }
    void endWriting() { ::shutdown(m_descriptor, SHUT_WR); }

    // The next line without its newline, or nothing when the connection ends or ten seconds pass first.
    std::optional<QByteArray> readLine() {
        std::optional<QByteArray> line;
        waitUntil([&] {
            fill();
            const qsizetype end = m_buffer.indexOf('\n');
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                return true;
            }
            return m_ended;
        });
        return line;
    }
    // True once the server has closed the connection (within ten seconds); bytes read meanwhile stay
    // available to readLine.
    bool waitForEnd() {
        return waitUntil([&] {
            fill();
            return m_ended;
        });
    }
    // Reads what is there now without waiting.
    qsizetype drain() {
        fill();
        const qsizetype size = m_buffer.size();
        m_buffer.clear();
        return size;
    }

private:
    void fill() {
        char chunk[65536];
        while (!m_ended) {
            const ssize_t count = ::recv(m_descriptor, chunk, sizeof chunk, 0);
            if (count > 0) {
                m_buffer.append(chunk, count);
                continue;
            }
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
            m_ended = true;
        }
    }

    int m_descriptor = -1;
    bool m_connected = false;
    bool m_ended = false;
    QByteArray m_buffer;
};

} // namespace glimmerdeck::test
