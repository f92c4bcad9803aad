#include "engines/crashreport/CrashReportClient.h"

#include <QDateTime>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace glimmerdeck::crashreport {

namespace {
constexpr int kTransferTimeoutMs = 30'000;
const QByteArray kKeyHeader = QByteArrayLiteral("X-Glimmerdeck-Report-Key");
} // namespace

// Posts events on the client's own thread, so a capture never waits for the network.
class CrashReportTransport : public QObject {
public:
    explicit CrashReportTransport(CrashReportClient* client) : m_client(client) {}

    void post(const QUrl& endpoint, const QString& publicKey, const QByteArray& body) {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setTransferTimeout(kTransferTimeoutMs);
        }
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(kKeyHeader, publicKey.toUtf8());
        QNetworkReply* reply = m_network->post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            m_client->finishedDelivery(reply->error() == QNetworkReply::NoError && status >= 200 && status < 300);
        });
    }

private:
    CrashReportClient* m_client;
    QNetworkAccessManager* m_network = nullptr;
};

CrashReportClient& CrashReportClient::shared() {
    // Deliberately never destroyed: captures may arrive while the process shuts down.
    static auto* client = new CrashReportClient;
    return *client;
}

CrashReportClient::CrashReportClient() = default;

CrashReportClient::~CrashReportClient() {
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

bool CrashReportClient::start(const OptionsCallback& configure) {
    std::lock_guard lock(m_mutex);
    if (m_enabled) return true;
    CrashReportOptions options;
    if (configure) configure(options);
    m_options = options;
    m_dsn = CrashReportDsn::parse(options.dsn);
    if (!m_dsn) return false;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("crash-report-transport"));
    m_transport = new CrashReportTransport(this);
    m_transport->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_transport, &QObject::deleteLater);
    m_thread->start();
    m_enabled = true;
    return true;
}

bool CrashReportClient::isEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_enabled;
}

CrashReportOptions CrashReportClient::options() const {
    std::lock_guard lock(m_mutex);
    return m_options;
}

void CrashReportClient::configureScope(const ScopeCallback& configure) {
    std::lock_guard lock(m_mutex);
    if (configure) configure(m_globalScope);
}

CrashReportScope CrashReportClient::globalScope() const {
    std::lock_guard lock(m_mutex);
    return m_globalScope;
}

QString CrashReportClient::captureError(const CrashReportError& error, const ScopeCallback& configure) {
    CrashReportScope scope;
    CrashReportOptions options;
    CrashReportDsn dsn;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled) return {};
        scope = m_globalScope;
        options = m_options;
        dsn = *m_dsn;
    }
    // The callback runs outside the lock so that it may use the client itself.
    if (configure) configure(scope);
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray body = eventJson(eventId, options, error, scope);
    {
        std::lock_guard lock(m_mutex);
        ++m_inFlight;
    }
    QMetaObject::invokeMethod(m_transport, [transport = m_transport, dsn, body] {
        transport->post(dsn.eventsEndpoint, dsn.publicKey, body);
    });
    return eventId;
}

bool CrashReportClient::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_inFlight == 0; });
}

int CrashReportClient::deliveredCount() const {
    std::lock_guard lock(m_mutex);
    return m_delivered;
}

int CrashReportClient::failedCount() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void CrashReportClient::finishedDelivery(bool delivered) {
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
        ++(delivered ? m_delivered : m_failed);
    }
    m_idle.notify_all();
}

QByteArray CrashReportClient::eventJson(const QString& eventId, const CrashReportOptions& options,
                                        const CrashReportError& error, const CrashReportScope& scope) {
    nlohmann::ordered_json event;
    event["eventId"] = eventId.toStdString();
    event["timestamp"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    event["level"] = "error";
    event["environment"] = options.environment.toStdString();
    event["error"] = {{"domain", error.domain.toStdString()},
                      {"code", error.code},
                      {"description", error.localizedDescription.toStdString()}};
    nlohmann::ordered_json tags = nlohmann::ordered_json::object();
    for (auto it = scope.tags().cbegin(); it != scope.tags().cend(); ++it)
        tags[it.key().toStdString()] = it.value().toStdString();
    event["tags"] = tags;
    if (!scope.fingerprint().isEmpty()) {
        nlohmann::ordered_json fingerprint = nlohmann::ordered_json::array();
        for (const QString& part : scope.fingerprint()) fingerprint.push_back(part.toStdString());
        event["fingerprint"] = fingerprint;
    }
    return QByteArray::fromStdString(event.dump());
}

} // namespace glimmerdeck::crashreport
