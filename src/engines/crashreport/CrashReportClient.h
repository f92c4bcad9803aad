#pragma once

#include "engines/crashreport/CrashReportDsn.h"
#include "engines/crashreport/CrashReportScope.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace glimmerdeck::crashreport {

// How the client runs, set once through the callback of start().
struct CrashReportOptions {
    QString dsn;
    QString environment;
    double tracesSampleRate = 0.0;
    bool enableAutoSessionTracking = false;
    bool enableCrashHandler = false;
    int maxBreadcrumbs = 100;
    bool enableAutoBreadcrumbs = true;
    bool enableNetworkBreadcrumbs = true;
    double appHangTimeoutInterval = 2.0; // seconds
    // Where a crash is recorded until the next start sends it; empty: "CrashReports" in the app's
    // caches folder.
    QString crashDirectory;
};

// The error a report describes.
struct CrashReportError {
    QString domain;
    int code = 0;
    QString localizedDescription;
};

class CrashReportTransport;

// A small error-reporting client: start once with options, keep a global scope of tags, capture
// errors as JSON events that a background thread posts to the configured project. Without a valid
// ingestion address (DSN) it stays disabled and nothing ever leaves the process.
//
// Thread-safe. The client records no breadcrumbs, traces or sessions; the corresponding options are
// accepted and kept so that callers can state their wishes in one place. With the crash handler on,
// a fatal signal (segmentation fault, bus error, illegal instruction, arithmetic fault, abort) is
// recorded in the crash folder by an async-signal-safe handler before the process ends the way it
// would have, and the next start reports it.
class CrashReportClient {
public:
    using OptionsCallback = std::function<void(CrashReportOptions&)>;
    using ScopeCallback = std::function<void(CrashReportScope&)>;

    // The process's client, created on first use and kept until the process ends.
    static CrashReportClient& shared();

    CrashReportClient();
    ~CrashReportClient();
    CrashReportClient(const CrashReportClient&) = delete;
    CrashReportClient& operator=(const CrashReportClient&) = delete;

    // Applies the options. Returns whether the client is now enabled, which needs a DSN that parses.
    // A client that is already enabled keeps its first options and returns true.
    bool start(const OptionsCallback& configure);
    bool isEnabled() const;
    CrashReportOptions options() const;

    // Adjusts the global scope that every later report starts from.
    void configureScope(const ScopeCallback& configure);
    CrashReportScope globalScope() const;

    // Queues one report of `error` with a copy of the global scope adjusted by `configure`. Returns
    // the event id, or an empty text when the client is disabled (nothing is sent then).
    QString captureError(const CrashReportError& error, const ScopeCallback& configure = {});

    // Waits until every queued report has been delivered or has failed; false on time-out.
    bool flush(std::chrono::milliseconds timeout);

    // Delivery counts since the client was made, for diagnostics and tests.
    int deliveredCount() const;
    int failedCount() const;

    // The JSON body of one event (exposed for tests of the wire form).
    static QByteArray eventJson(const QString& eventId, const CrashReportOptions& options,
                                const CrashReportError& error, const CrashReportScope& scope,
                                const QString& level = QStringLiteral("error"), const QDateTime& time = {});

    // The record a crash leaves behind ("signal=<n>" and "time=<seconds since 1970>" lines) as the
    // error and the moment to report; none when the text is not such a record.
    static std::optional<std::pair<CrashReportError, QDateTime>> parseCrashRecord(const QByteArray& text);

private:
    friend class CrashReportTransport;
    void finishedDelivery(bool delivered);
    void post(const QByteArray& body);
    void sendPendingCrash(const QString& crashDirectory);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_enabled = false;
    CrashReportOptions m_options;
    std::optional<CrashReportDsn> m_dsn;
    CrashReportScope m_globalScope;
    int m_inFlight = 0;
    int m_delivered = 0;
    int m_failed = 0;
    std::unique_ptr<QThread> m_thread;
    CrashReportTransport* m_transport = nullptr; // lives on m_thread
};

} // namespace glimmerdeck::crashreport
