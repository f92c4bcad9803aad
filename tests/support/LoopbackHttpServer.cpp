#include "support/LoopbackHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace glimmerdeck::test {

LoopbackHttpServer::LoopbackHttpServer() {
    m_thread.setObjectName(QStringLiteral("loopback-http"));
    m_thread.start();
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_server = new QTcpServer(m_context);
            m_server->listen(QHostAddress::LocalHost, 0);
            m_port = m_server->serverPort();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection()) handle(socket);
            });
        },
        Qt::BlockingQueuedConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() {
    m_thread.quit();
    m_thread.wait();
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void LoopbackHttpServer::setStatus(int status) {
    std::lock_guard lock(m_mutex);
    m_status = status;
}

void LoopbackHttpServer::setResponse(const QByteArray& path, Response response) {
    std::lock_guard lock(m_mutex);
    m_responses.insert(path, std::move(response));
}

void LoopbackHttpServer::resume() {
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_resumed = true;
            auto held = std::move(m_held);
            m_held.clear();
            for (auto& pump : held) pump();
        },
        Qt::QueuedConnection);
}

qint64 LoopbackHttpServer::bodyBytesSent() const {
    std::lock_guard lock(m_mutex);
    return m_bodyBytesSent;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LoopbackHttpServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

void LoopbackHttpServer::handle(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
        if (headerEnd < 0) return;
        Request request;
        const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
            if (name == "content-length") length = lines[i].mid(colon + 1).trimmed().toLongLong();
        }
        if (buffer->size() < headerEnd + 4 + length) return;
        request.body = buffer->mid(headerEnd + 4, length);
        buffer->clear();

        Response response;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            response = m_responses.value(request.path, Response{m_status, "{}", {}, {}});
        }
        m_arrived.notify_all();
        if (response.status == 0) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        answer(socket, response);
    });
}

namespace {
constexpr qint64 kBodyChunk = 256 * 1024;
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Response& response) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\nContent-Type: application/json\r\n"
                      "Connection: close\r\n";
    if (response.announceLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
    socket->write(head + "\r\n");

    // Writes the next chunks while the socket's buffer is small; holds at the pause point until resume().
    auto sent = std::make_shared<qint64>(0);
    auto pump = std::make_shared<std::function<void()>>();
    const QPointer<QTcpSocket> guarded(socket);
    *pump = [this, guarded, sent, body = response.body, pauseAfter = response.pauseAfter, weak = std::weak_ptr(pump)] {
        if (!guarded) return;
        while (*sent < body.size() && guarded->bytesToWrite() < 4 * kBodyChunk) {
            qint64 limit = body.size();
            if (pauseAfter && !m_resumed) {
                limit = std::min(limit, *pauseAfter);
                if (*sent >= limit) {
                    if (auto self = weak.lock()) m_held.push_back([self] { (*self)(); });
                    return;
                }
            }
            const qint64 n = std::min(kBodyChunk, limit - *sent);
            guarded->write(body.constData() + *sent, n);
            *sent += n;
            std::lock_guard lock(m_mutex);
            m_bodyBytesSent += n;
        }
        if (*sent >= body.size()) guarded->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [pump] { (*pump)(); });
    (*pump)();
}

} // namespace glimmerdeck::test
