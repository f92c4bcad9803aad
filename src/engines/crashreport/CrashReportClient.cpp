/*
 * Posts error reports as JSON from a thread of its own and carries a fatal signal over to the next
 * start. start() parses the address, launches the transport thread, sends a crash record left
 * behind and then installs the handler that writes the next one. captureError() builds an event,
 * counts it as in flight and queues it for the transport, whose reply handler calls
 * finishedDelivery() to count the result and wake flush(). m_mutex guards options, scope and
 * counters; the signal handler takes no lock and works from globals filled beforehand.
 */
#include "engines/crashreport/CrashReportClient.h"

#include "core/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::crashreport {

namespace {
constexpr int kTransferTimeoutMs = 30'000;
const QByteArray kKeyHeader = QByteArrayLiteral("X-Glimmerdeck-Report-Key");
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
const QString kPendingCrashFile = QStringLiteral("pending.crash");

// State of the signal handler: filled before it is installed and only read inside it.
char g_crashRecordPath[4096];
// Indexed by the signal number itself, hence NSIG entries although only those of kCrashSignals are
// filled.
struct sigaction g_previousActions[NSIG];
std::atomic<bool> g_crashHandlerInstalled{false};

// Appends the decimal digits of `value` to `out`; async-signal-safe.
size_t appendNumber(char* out, long long value) {
    char digits[24];
    size_t count = 0;
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic also covers the smallest long long, whose negation would
    // overflow as a signed value.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    // Digits come out lowest first, 407 as 7, 0, 4, and are copied backwards below. The body runs
    // at least once, so zero gives "0".
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    size_t length = 0;
    if (negative) out[length++] = '-';
    while (count > 0) out[length++] = digits[--count];
    return length;
}

// Runs in the middle of whatever the thread was doing, so it must not allocate, lock or use Qt:
// the interrupted code may hold the very lock needed. The signal is blocked while its handler
// runs, so the one raised at the end arrives after the return and meets the restored action.
extern "C" void recordCrashSignal(int signalNumber) {
    const int fd = ::open(g_crashRecordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Large enough: two numbers of at most 20 characters and 14 bytes of fixed text make 54.
        // Signal 11 at time 1700000000 takes 26 bytes.
        char record[96];
        size_t length = 0;
        std::memcpy(record, "signal=", 7);
        length = 7;
        length += appendNumber(record + length, signalNumber);
        std::memcpy(record + length, "\ntime=", 6);
        length += 6;
        length += appendNumber(record + length, static_cast<long long>(std::time(nullptr)));
        record[length++] = '\n';
        [[maybe_unused]] const ssize_t written = ::write(fd, record, length);
        ::close(fd);
    }
    // End the way the process would have ended without us (a default action, or an earlier handler).
    ::sigaction(signalNumber, &g_previousActions[signalNumber], nullptr);
    ::raise(signalNumber);
}

void installCrashHandler(const QString& recordPath) {
    bool expected = false;
    // Signal actions belong to the whole process, so only the first call goes on; a second client
    // does not redirect the record to its own folder.
    if (!g_crashHandlerInstalled.compare_exchange_strong(expected, true)) return;
    const QByteArray path = QFile::encodeName(recordPath);
    if (path.size() >= static_cast<qsizetype>(sizeof(g_crashRecordPath))) return;
    // Copies the terminating zero too. The path must be in place before the first sigaction()
    // below, as a signal may arrive right after it.
    std::memcpy(g_crashRecordPath, path.constData(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = recordCrashSignal;
    sigemptyset(&action.sa_mask);
    // Uses the thread's alternate signal stack if it has one, which lets the handler run after a
    // stack overflow.
    action.sa_flags = SA_ONSTACK;
    for (int signalNumber : kCrashSignals) ::sigaction(signalNumber, &action, &g_previousActions[signalNumber]);
}

QString signalName(int signalNumber) {
    switch (signalNumber) {
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGILL: return QStringLiteral("SIGILL");
    case SIGFPE: return QStringLiteral("SIGFPE");
    case SIGABRT: return QStringLiteral("SIGABRT");
    }
    // The number comes from a file and may be outside the handled set; 15 gives "signal 15".
    return QStringLiteral("signal %1").arg(signalNumber);
}

} // namespace

// Posts events on the client's own thread, so a capture never waits for the network.
class CrashReportTransport : public QObject {
public:
    explicit CrashReportTransport(CrashReportClient* client) : m_client(client) {}

    void post(const QUrl& endpoint, const QString& publicKey, const QByteArray& body) {
        // Created on the first post and not in the constructor, so that the manager belongs to the
        // transport thread, where this method runs.
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setTransferTimeout(kTransferTimeoutMs);
        }
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader(kKeyHeader, publicKey.toUtf8());
        QNetworkReply* reply = m_network->post(request, body);
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            // Stays 0 when no HTTP answer arrived, which counts as a failed delivery.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Deletion waits for the event loop, so the reply can still be read on the next line.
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
    // A client that never started has no thread. quit() does not wait for reports under way; call
    // flush() first if they matter. After wait() the transport can no longer call back into this
    // client.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

// Holds the lock throughout, so `configure` must not call this client: the mutex is not recursive.
// When the DSN does not parse, the options are kept but the client stays disabled, and a later
// call may try again.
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
    // Has no parent, because an object with a parent cannot be moved to another thread. The
    // finished signal deletes it instead.
    m_transport = new CrashReportTransport(this);
    m_transport->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_transport, &QObject::deleteLater);
    m_thread->start();
    m_enabled = true;
    if (options.enableCrashHandler) {
        QString directory = options.crashDirectory;
        if (directory.isEmpty()) directory = AppPaths::fromEnvironment().cachesDir() + QStringLiteral("/CrashReports");
        QDir().mkpath(directory);
        // Must come before the handler is installed: both use the same file, and a new crash would
        // truncate the old record.
        sendPendingCrash(directory);
        installCrashHandler(QDir(directory).filePath(kPendingCrashFile));
    }
    return true;
}

// Accepts the lines in any order and skips those it cannot read; of repeated valid lines the last
// wins. The signal is required, the time is not: without it the returned time is invalid and
// eventJson() uses the current one.
std::optional<std::pair<CrashReportError, QDateTime>> CrashReportClient::parseCrashRecord(const QByteArray& text) {
    std::optional<int> signalNumber;
    QDateTime time;
    for (const QByteArray& line : text.split('\n')) {
        bool ok = false;
        if (line.startsWith("signal=")) {
            const int value = line.mid(7).toInt(&ok);
            if (ok) signalNumber = value;
        } else if (line.startsWith("time=")) {
            const qint64 seconds = line.mid(5).toLongLong(&ok);
            if (ok) time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
        }
    }
    if (!signalNumber) return std::nullopt;
    CrashReportError error{QStringLiteral("signal"), *signalNumber,
                           QStringLiteral("The app stopped on ") + signalName(*signalNumber)};
    return std::pair{error, time};
}

// Called with the lock held, right after the transport started.
void CrashReportClient::sendPendingCrash(const QString& crashDirectory) {
    QFile record(QDir(crashDirectory).filePath(kPendingCrashFile));
    if (!record.open(QIODevice::ReadOnly)) return;
    const auto crash = parseCrashRecord(record.read(4096));
    record.close();
    // Removed before sending and even when unreadable, so one record is not reported again at
    // every start.
    record.remove();
    if (!crash) return;
    // Includes tags set through configureScope() before start(); the added tag stays in this copy.
    CrashReportScope scope = m_globalScope;
    scope.setTag(QStringLiteral("mechanism"), QStringLiteral("signal"));
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    ++m_inFlight;
    post(eventJson(eventId, m_options, crash->first, scope, QStringLiteral("fatal"), crash->second));
}

// Callers hold m_mutex, have raised m_inFlight and know the client is enabled, so m_dsn and
// m_transport are set.
void CrashReportClient::post(const QByteArray& body) {
    // Called from another thread, this queues the work on the transport's thread. The address and
    // body are captured by value, so the transport reads no guarded member.
    QMetaObject::invokeMethod(m_transport, [transport = m_transport, dsn = *m_dsn, body] {
        transport->post(dsn.eventsEndpoint, dsn.publicKey, body);
    });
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
    // Runs under the lock, unlike the callback of captureError(), so it must not call the client.
    if (configure) configure(m_globalScope);
}

CrashReportScope CrashReportClient::globalScope() const {
    std::lock_guard lock(m_mutex);
    return m_globalScope;
}

QString CrashReportClient::captureError(const CrashReportError& error, const ScopeCallback& configure) {
    CrashReportScope scope;
    CrashReportOptions options;
    {
        std::lock_guard lock(m_mutex);
        if (!m_enabled) return {};
        // Copies let the event be built without the lock, and keep the callback's changes to this
        // one report.
        scope = m_globalScope;
        options = m_options;
    }
    // The callback runs outside the lock so that it may use the client itself.
    if (configure) configure(scope);
    const QString eventId = QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray body = eventJson(eventId, options, error, scope);
    {
        std::lock_guard lock(m_mutex);
        // Raised before posting, so flush() cannot see zero while this report is queued, nor can a
        // fast reply lower the count first.
        ++m_inFlight;
        post(body);
    }
    return eventId;
}

bool CrashReportClient::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Returns true at once when nothing is in flight. Reports captured during the wait extend it,
    // since the test is on the total count.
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

// Called on the transport thread, once for each finished reply, to balance the increment made
// before post().
void CrashReportClient::finishedDelivery(bool delivered) {
    {
        std::lock_guard lock(m_mutex);
        --m_inFlight;
        ++(delivered ? m_delivered : m_failed);
    }
    // Notifies after unlocking, so a woken flush() can take the mutex straight away.
    m_idle.notify_all();
}

QByteArray CrashReportClient::eventJson(const QString& eventId, const CrashReportOptions& options,
                                        const CrashReportError& error, const CrashReportScope& scope,
                                        const QString& level, const QDateTime& time) {
    // The ordered type keeps the keys in the order they are set here.
    nlohmann::ordered_json event;
    event["eventId"] = eventId.toStdString();
    const QDateTime moment = time.isValid() ? time : QDateTime::currentDateTimeUtc();
    event["timestamp"] = moment.toUTC().toString(Qt::ISODateWithMs).toStdString();
    event["level"] = level.toStdString();
    event["environment"] = options.environment.toStdString();
    event["error"] = {{"domain", error.domain.toStdString()},
                      {"code", error.code},
                      {"description", error.localizedDescription.toStdString()}};
    // Starts as an object so that a scope without tags is written as {} and not as null.
    nlohmann::ordered_json tags = nlohmann::ordered_json::object();
    for (auto it = scope.tags().cbegin(); it != scope.tags().cend(); ++it)
        tags[it.key().toStdString()] = it.value().toStdString();
    event["tags"] = tags;
    // An empty fingerprint leaves the key out altogether.
    if (!scope.fingerprint().isEmpty()) {
        nlohmann::ordered_json fingerprint = nlohmann::ordered_json::array();
        for (const QString& part : scope.fingerprint()) fingerprint.push_back(part.toStdString());
        event["fingerprint"] = fingerprint;
    }
    return QByteArray::fromStdString(event.dump());
}

} // namespace glimmerdeck::crashreport
