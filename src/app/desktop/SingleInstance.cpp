#include "app/desktop/SingleInstance.h"

#include "logging/AppLogger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace glimmerdeck::app {
namespace {

constexpr int kConnectMilliseconds = 2000;
constexpr int kLockMilliseconds = 5000;
const QByteArray kShow = QByteArrayLiteral("show");

QByteArray requestFor(const QStringList& urls, bool asksToShow) {
    if (urls.isEmpty()) return asksToShow ? kShow : QByteArray();
    QByteArrayList lines;
    // Fully encoded, a URL has no line break of its own.
    for (const QString& url : urls) lines.append(QUrl(url).toEncoded(QUrl::FullyEncoded));
    return lines.join('\n');
}

// Held while a start decides whether it runs: the kernel's lock on a file of the private folder. It
// goes when the process ends, however it ends, and taking it writes nothing: a lock file with
// contents is flushed to the disk, which on a busy disk held the start for up to a second.
class StartDecisionLock {
public:
    enum class Outcome { locked, busy, unusable };

    explicit StartDecisionLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~StartDecisionLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    StartDecisionLock(const StartDecisionLock&) = delete;
    StartDecisionLock& operator=(const StartDecisionLock&) = delete;

    Outcome lock(int milliseconds) {
        if (m_fd < 0) return Outcome::unusable;
        QElapsedTimer waiting;
        waiting.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return Outcome::unusable;
            if (waiting.elapsed() >= milliseconds) return Outcome::busy;
            QThread::msleep(5);
        }
        return Outcome::locked;
    }

private:
    const int m_fd;
};

} // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::socketPath() const { return m_folder + QStringLiteral("/instance.sock"); }

SingleInstance::Role SingleInstance::claimOrForward(const QStringList& urls, bool asksToShow) {
    const QByteArray request = requestFor(urls, asksToShow);
    if (request.size() > maximumRequestBytes) {
        throw SingleInstanceError(QStringLiteral("The links to open are longer than %1 bytes.").arg(maximumRequestBytes));
    }
    // Two starts at once must not both decide they are first.
    StartDecisionLock lock(m_folder + QStringLiteral("/instance.lock"));
    if (const auto outcome = lock.lock(kLockMilliseconds); outcome != StartDecisionLock::Outcome::locked) {
        throw SingleInstanceError(outcome == StartDecisionLock::Outcome::busy
                                      ? QStringLiteral("Another start of the app is still deciding which one runs.")
                                      : QStringLiteral("The app's temporary folder cannot be used."));
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(kConnectMilliseconds)) {
        socket.write(request);
        socket.disconnectFromServer(); // writes what is pending first
        if (socket.state() != QLocalSocket::UnconnectedState && !socket.waitForDisconnected(kConnectMilliseconds)) {
            throw SingleInstanceError(QStringLiteral("The running app did not take the request: %1").arg(socket.errorString()));
        }
        return Role::forwarded;
    }
    // Nobody answers: a socket file left by an ended run is stale.
    QLocalServer::removeServer(socketPath());
    if (!m_server.listen(socketPath())) {
        throw SingleInstanceError(QStringLiteral("The app could not listen for later starts: %1").arg(m_server.errorString()));
    }
    return Role::primary;
}

void SingleInstance::accept() {
    struct Received {
        QByteArray bytes;
        bool dropped = false;
    };
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // Shared by the two handlers, so it goes with the socket's connections.
        auto received = std::make_shared<Received>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
            if (received->dropped) return;
            received->bytes.append(socket->readAll());
            if (received->bytes.size() <= maximumRequestBytes) return;
            AppLogger::warning(QStringLiteral("Ignoring a request from another start: longer than %1 bytes")
                                   .arg(maximumRequestBytes),
                               AppLogger::Category::appLifecycle);
            received->dropped = true;
            received->bytes.clear();
            socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, received] {
            if (!received->dropped) {
                received->bytes.append(socket->readAll());
                if (!received->bytes.isEmpty() && received->bytes.size() <= maximumRequestBytes) deliver(received->bytes);
            }
            socket->deleteLater();
        });
    }
}

void SingleInstance::deliver(const QByteArray& request) {
    if (request == kShow) {
        Q_EMIT showRequested();
        return;
    }
    for (const QByteArray& line : request.split('\n')) Q_EMIT openURLRequested(QUrl::fromEncoded(line, QUrl::StrictMode));
}

} // namespace glimmerdeck::app
