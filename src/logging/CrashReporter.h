#pragma once

#include "logging/LoggingConfig.h"

#include <QString>

#include <optional>

namespace glimmerdeck {

// The model a model-setup error belongs to.
enum class SentryModel { qwen, siglip2, describer };

// Optional grouping of model-setup errors in crash reporting (the crash-reporting service names it
// its IssueGroup).
struct SentryIssueGroup {
    enum class Kind { modelDownload, modelLoad };
    Kind kind;
    SentryModel model;

    static SentryIssueGroup modelDownload(SentryModel model) { return {Kind::modelDownload, model}; }
    static SentryIssueGroup modelLoad(SentryModel model) { return {Kind::modelLoad, model}; }
    bool operator==(const SentryIssueGroup&) const = default;
};

// What the logger needs of crash reporting: one call per error that its caller marked for
// reporting. The logger calls it on the logging thread, with no lock held, after redaction; an
// implementation may log through AppLogger itself (e.g. a warning when reporting has not started).
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // `message` is already redacted; `sourceFileName` is the file name without folders.
    virtual void captureError(const QString& message, LoggingConfig::Category category,
                              const std::optional<SentryIssueGroup>& issueGroup, const QString& sourceFileName,
                              int line) = 0;
};

} // namespace glimmerdeck
