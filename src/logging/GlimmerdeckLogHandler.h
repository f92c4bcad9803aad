#pragma once

#include "logging/LogFacade.h"
#include "logging/LoggingConfig.h"

namespace glimmerdeck {

// The facade handler the app installs at launch: every package message becomes an AppLogger message
// in the category named by the "category" metadata (appLifecycle when absent or unknown). It passes
// every level on; filtering happens in AppLogger.
class GlimmerdeckLogHandler final : public LogFacade::Handler {
public:
    explicit GlimmerdeckLogHandler(QString label);
    static std::unique_ptr<LogFacade::Handler> make(const QString& label);

    void log(const LogFacade::Event& event) override;
    LogFacade::Level logLevel() const override { return m_logLevel; }
    void setLogLevel(LogFacade::Level level) override { m_logLevel = level; }
    LogFacade::Metadata metadata() const override { return m_metadata; }
    void setMetadata(LogFacade::Metadata metadata) override { m_metadata = std::move(metadata); }

    const QString& label() const { return m_label; }

    // The event's metadata laid over the handler's; a plain-text "category" that parses, else appLifecycle.
    static LoggingConfig::Category resolveCategory(const std::optional<LogFacade::Metadata>& eventMetadata,
                                                   const LogFacade::Metadata& handlerMetadata);

private:
    QString m_label;
    LogFacade::Level m_logLevel = LogFacade::Level::trace;
    LogFacade::Metadata m_metadata;
};

} // namespace glimmerdeck
