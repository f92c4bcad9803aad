/*
 * Bridges the logging facade to AppLogger: each event handed to the handler is given a category, a
 * single text and one of four app levels, then goes to the shared logger with its source file and
 * line. The handler's stored metadata acts as the fallback when an event carries no category.
 */
#include "logging/GlimmerdeckLogHandler.h"

#include "logging/AppLogger.h"

namespace glimmerdeck {

GlimmerdeckLogHandler::GlimmerdeckLogHandler(QString label) : m_label(std::move(label)) {}

std::unique_ptr<LogFacade::Handler> GlimmerdeckLogHandler::make(const QString& label) {
    return std::make_unique<GlimmerdeckLogHandler>(label);
}

// The event's entry wins as soon as the key exists, before its value is checked. An event
// "category" that is a list or does not parse therefore gives appLifecycle, even if the handler's
// own metadata holds a valid one.
LoggingConfig::Category GlimmerdeckLogHandler::resolveCategory(const std::optional<LogFacade::Metadata>& eventMetadata,
                                                               const LogFacade::Metadata& handlerMetadata) {
    const QString key = QStringLiteral("category");
    const LogFacade::MetadataValue* value = nullptr;
    if (eventMetadata) {
        if (auto it = eventMetadata->find(key); it != eventMetadata->end()) value = &it->second;
    }
    if (!value) {
        if (auto it = handlerMetadata.find(key); it != handlerMetadata.end()) value = &it->second;
    }
    if (value && value->kind() == LogFacade::MetadataValue::Kind::string) {
        if (auto category = LoggingConfig::parseCategory(value->text())) return *category;
    }
    return LoggingConfig::Category::appLifecycle;
}

void GlimmerdeckLogHandler::log(const LogFacade::Event& event) {
    using LogFacade::Level;
    const auto category = resolveCategory(event.metadata, m_metadata);
    QString text = event.message;
    if (event.errorDescription) text += QStringLiteral(": ") + *event.errorDescription;

    // Seven facade levels fold into four: notice becomes info and critical becomes error.
    LoggingConfig::LogLevel level = LoggingConfig::LogLevel::error;
    switch (event.level) {
    case Level::trace:
    case Level::debug: level = LoggingConfig::LogLevel::debug; break;
    case Level::info:
    case Level::notice: level = LoggingConfig::LogLevel::info; break;
    case Level::warning: level = LoggingConfig::LogLevel::warning; break;
    case Level::error:
    case Level::critical: level = LoggingConfig::LogLevel::error; break;
    }
    AppLogger::sharedLogger()->log(level, text, category, /*reportToCrashReporting=*/true, std::nullopt, event.file,
                                   event.line);
}

} // namespace glimmerdeck
