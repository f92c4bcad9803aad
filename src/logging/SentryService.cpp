/*
 * Starts the crash reporting client and turns logged errors into reports. installAndStart hooks
 * the shared service into the logger and then calls start; captureError sends reports only after
 * start has succeeded. One mutex guards the started flag and is held across the client calls and
 * the log lines, so nothing logged here may be an error that the logger reports: that would
 * re-enter captureError and block on the same mutex.
 */
#include "logging/SentryService.h"

#include "core/Settings.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <QLocale>

namespace glimmerdeck {

using LoggingConfig::Category;

QString rawValue(SentryModel model) {
    switch (model) {
    case SentryModel::qwen: return QStringLiteral("qwen");
    case SentryModel::siglip2: return QStringLiteral("siglip2");
    case SentryModel::describer: return QStringLiteral("describer");
    }
    return {};
}

std::optional<SentryModel> sentryModelFromRawValue(QStringView raw) {
    for (SentryModel model : {SentryModel::qwen, SentryModel::siglip2, SentryModel::describer}) {
        if (raw == rawValue(model)) return model;
    }
    return std::nullopt;
}

QString SentryService::phaseText(const IssueGroup& group) {
    return group.kind == IssueGroup::Kind::modelDownload ? QStringLiteral("download") : QStringLiteral("load");
}

QString SentryService::groupingText(const IssueGroup& group) {
    return QStringLiteral("Model ") + phaseText(group) + QStringLiteral(": ") + rawValue(group.model);
}

// Leaves the message out, so failures with different texts share one group as long as model and
// phase agree, e.g. {"model-setup", "download", "qwen"}.
QStringList SentryService::fingerprint(const IssueGroup& group) {
    return {QStringLiteral("model-setup"), phaseText(group), rawValue(group.model)};
}

// The value is passed on unchecked; start treats a missing and an empty one alike, as no address.
std::optional<QString> SentryService::configuredDsn(const Settings& settings) {
    return settings.stringValue(kDsnSettingKey);
}

// Keeps a reference, so the client has to outlive the service.
SentryService::SentryService(crashreport::CrashReportClient& client) : m_client(client) {}

std::shared_ptr<SentryService> SentryService::shared() {
    // The pointer is never deleted, so the service still exists when static objects are destroyed
    // at exit and late log lines can still reach it.
    static auto* service = new std::shared_ptr<SentryService>(std::make_shared<SentryService>());
    return *service;
}

void SentryService::installAndStart(const Settings& settings) {
    // Installed before the start, so an error logged in between gets a warning from captureError
    // instead of a report.
    AppLogger::setCrashReporter(shared());
    shared()->start(configuredDsn(settings), kTracesSampleRate);
}

bool SentryService::isStarted() const {
    std::lock_guard lock(m_mutex);
    return m_started;
}

void SentryService::start(const std::optional<QString>& dsn, double tracesSampleRate) {
    std::lock_guard lock(m_mutex);
    if (m_started) {
        AppLogger::debug(QStringLiteral("Sentry: Already initialized, skipping reconfiguration"), Category::appLifecycle);
        return;
    }
    if (!dsn || dsn->isEmpty()) {
        AppLogger::info(QStringLiteral("Sentry: No DSN provided, skipping initialization"), Category::appLifecycle);
        return;
    }
    const bool enabled = m_client.start([&](crashreport::CrashReportOptions& options) {
        options.dsn = *dsn;
        options.environment = QStringLiteral("production");
        options.tracesSampleRate = tracesSampleRate;
        options.enableAutoSessionTracking = true;
        options.enableCrashHandler = true;
        options.maxBreadcrumbs = 0;
        options.enableAutoBreadcrumbs = false;
        options.enableNetworkBreadcrumbs = false;
        options.appHangTimeoutInterval = 3.0;
    });
    if (!enabled) {
        // An address the client cannot use would otherwise look like working crash reporting.
        AppLogger::warning(QStringLiteral("Sentry: Invalid DSN, skipping initialization"), Category::appLifecycle);
        return;
    }
    m_client.configureScope([](crashreport::CrashReportScope& scope) {
        scope.setTag(QStringLiteral("build_configuration"), QStringLiteral("Release"));
    });
    // Set last: a missing or refused address leaves it false, so a later call can try again.
    m_started = true;
    AppLogger::info(QStringLiteral("Sentry: Initialized successfully (environment: production, build: Release, traces: ") +
                        QString::number(tracesSampleRate, 'g', QLocale::FloatingPointShortest) + QLatin1Char(')'),
                    Category::appLifecycle);
}

void SentryService::captureError(const QString& message, Category category, const std::optional<IssueGroup>& issueGroup,
                                 const QString& sourceFileName, int line) {
    std::lock_guard lock(m_mutex);
    if (!m_started) {
        // The logger never reports warnings, so this cannot come back here.
        AppLogger::warning(QStringLiteral("Sentry: Not initialized, cannot capture error: ") + message,
                           Category::appLifecycle);
        return;
    }
    const QString redacted = LogPrivacyRedactor::redact(message);
    // With a group the domain reads like "Model load: siglip2"; without one it is the raw name of
    // the logging category.
    const QString domain = issueGroup ? groupingText(*issueGroup) : LoggingConfig::rawValue(category);
    m_client.captureError({domain, -1, redacted}, [&](crashreport::CrashReportScope& scope) {
        // Only model-setup errors get a fingerprint and the feature, model and phase tags; the
        // tags further down go on both kinds.
        if (issueGroup) {
            scope.setFingerprint(fingerprint(*issueGroup));
            scope.setTag(QStringLiteral("feature"), QStringLiteral("model-setup"));
            scope.setTag(QStringLiteral("model"), rawValue(issueGroup->model));
            scope.setTag(QStringLiteral("phase"), phaseText(*issueGroup));
        }
        scope.setTag(QStringLiteral("category"), LoggingConfig::rawValue(category));
        scope.setTag(QStringLiteral("file"), sourceFileName);
        scope.setTag(QStringLiteral("line"), QString::number(line));
    });
}

} // namespace glimmerdeck
