#pragma once

#include "engines/crashreport/CrashReportClient.h"
#include "logging/CrashReporter.h"
#include "logging/LoggingConfig.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <mutex>
#include <optional>

namespace glimmerdeck {

class Settings;

QString rawValue(SentryModel model);
std::optional<SentryModel> sentryModelFromRawValue(QStringView raw); // exactly "qwen", "siglip2", "describer"
inline size_t qHash(SentryModel model, size_t seed = 0) noexcept { return ::qHash(rawValue(model), seed); }

// Crash and error reporting: starts the reporting client once at launch and turns the errors that
// the logger marks for reporting into reports, grouped per model and phase for model-setup errors
// and per logging category otherwise. Breadcrumbs are off, so reports carry no trail.
// Start and capture may be called from any thread; one lock serialises them.
class SentryService final : public CrashReporter {
public:
    using IssueGroup = SentryIssueGroup;

    // "download" or "load".
    static QString phaseText(const IssueGroup& group);
    // "Model " + phase + ": " + model, e.g. "Model download: qwen".
    static QString groupingText(const IssueGroup& group);
    // {"model-setup", phase, model}.
    static QStringList fingerprint(const IssueGroup& group);

    // The rate of traced transactions the app asks for at launch.
    static constexpr double kTracesSampleRate = 0.1;
    // The setting that holds the ingestion address; without one crash reporting stays off.
    static inline const QString kDsnSettingKey = QStringLiteral("crashReportingDSN");
    static std::optional<QString> configuredDsn(const Settings& settings);

    explicit SentryService(crashreport::CrashReportClient& client = crashreport::CrashReportClient::shared());

    // The process's service, created on first use; the logger reports to it once the app installs it.
    static std::shared_ptr<SentryService> shared();
    // Launch, right after the logging bootstrap: makes the shared service the logger's crash reporter
    // and starts it with the configured address and the app's sample rate.
    static void installAndStart(const Settings& settings);

    // Starts the client once; a second call only logs. Never fails.
    void start(const std::optional<QString>& dsn, double tracesSampleRate);
    bool isStarted() const;

    // Sends one report of an already redacted message (redacted again here). Never fails; before
    // the start it only logs a warning.
    void captureError(const QString& message, LoggingConfig::Category category,
                      const std::optional<IssueGroup>& issueGroup, const QString& sourceFileName, int line) override;

private:
    crashreport::CrashReportClient& m_client;
    mutable std::mutex m_mutex;
    bool m_started = false;
};

} // namespace glimmerdeck
