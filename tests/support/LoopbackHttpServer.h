#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace glimmerdeck::test {

// A minimal HTTP/1.1 server on 127.0.0.1 running on its own thread, so that code under test may
// block the test's thread while it talks to the server. It records every request and answers each
// with the configured status, or closes the connection without an answer.
class LoopbackHttpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Status of later answers; 0 closes the connection without an answer.
    void setStatus(int status);

    std::vector<Request> requests() const;
    // Waits until at least `count` requests have arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds timeout);

private:
    void handle(QTcpSocket* socket);

    QThread m_thread;
    QObject* m_context = nullptr;   // lives on m_thread
    QTcpServer* m_server = nullptr; // child of m_context
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Request> m_requests;
    int m_status = 200;
};

} // namespace glimmerdeck::test
