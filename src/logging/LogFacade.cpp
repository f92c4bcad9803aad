/*
 * Routes package log messages to whichever handler the installed factory makes. A Logger asks for
 * its handler once, on construction, so a later bootstrap does not change loggers that already
 * exist. Each log call is checked against the handler's level and then packed into an Event with
 * the logger's label and the call's location.
 */
#include "logging/LogFacade.h"

#include <cstdio>

namespace glimmerdeck::LogFacade {

namespace {

struct FactorySlot {
    std::mutex mutex;
    HandlerFactory factory;
};

FactorySlot& slot() {
    static auto* instance = new FactorySlot;
    return *instance;
}

const char* levelName(Level level) {
    switch (level) {
    case Level::trace: return "trace";
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "notice";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::critical: return "critical";
    }
    return "info";
}

} // namespace

MetadataValue MetadataValue::stringConvertible(QString description) {
    MetadataValue value;
    value.m_kind = Kind::stringConvertible;
    value.m_text = std::move(description);
    return value;
}

MetadataValue MetadataValue::array(std::vector<MetadataValue> items) {
    MetadataValue value;
    value.m_kind = Kind::array;
    // The list is held as shared const data, so copies of the value share it instead of
    // duplicating it.
    value.m_items = std::make_shared<const std::vector<MetadataValue>>(std::move(items));
    return value;
}

MetadataValue MetadataValue::dictionary(Metadata map) {
    MetadataValue value;
    value.m_kind = Kind::dictionary;
    value.m_map = std::make_shared<const Metadata>(std::move(map));
    return value;
}

const std::vector<MetadataValue>& MetadataValue::items() const {
    static const std::vector<MetadataValue> empty;
    // Kinds without a list answer a static empty one, so the returned reference is valid for them
    // too.
    return m_items ? *m_items : empty;
}

const Metadata& MetadataValue::map() const {
    static const Metadata empty;
    return m_map ? *m_map : empty;
}

std::optional<MetadataValue> Handler::metadataValue(const QString& key) const {
    const Metadata all = metadata();
    const auto it = all.find(key);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

// Reads the whole map, changes one key and stores it back; no value means the key is removed.
// Nothing here locks the sequence.
void Handler::setMetadataValue(const QString& key, std::optional<MetadataValue> value) {
    Metadata all = metadata();
    if (value) all.insert_or_assign(key, std::move(*value));
    else all.erase(key);
    setMetadata(std::move(all));
}

void bootstrap(HandlerFactory factory) {
    std::lock_guard lock(slot().mutex);
    slot().factory = std::move(factory);
}

std::unique_ptr<Handler> makeHandler(const QString& label) {
    HandlerFactory factory;
    {
        // The factory is copied under the lock and called after its release. Otherwise a factory
        // that itself creates a Logger would block on the same mutex.
        std::lock_guard lock(slot().mutex);
        factory = slot().factory;
    }
    if (factory) return factory(label);
    return std::make_unique<StandardErrorHandler>(label);
}

// The handler is made from m_label, which works because m_label is declared, and so initialized,
// first.
Logger::Logger(QString label) : m_label(std::move(label)), m_handler(makeHandler(m_label)) {}

void Logger::log(Level level, const QString& message, std::optional<Metadata> metadata,
                 std::optional<QString> errorDescription, std::source_location location) {
    // Relies on the order of the enum: with the level at info, notice passes and debug stops
    // before an Event is built.
    if (level < m_handler->logLevel()) return;
    m_handler->log(Event{level, message, std::move(errorDescription), std::move(metadata), m_label,
                         QString::fromUtf8(location.file_name()), QString::fromUtf8(location.function_name()),
                         static_cast<int>(location.line())});
}

void StandardErrorHandler::log(const Event& event) {
    QString text = event.message;
    if (event.errorDescription) text += QStringLiteral(": ") + *event.errorDescription;
    // The temporary byte arrays live until the end of the full expression, so their pointers hold
    // during the call.
    std::fprintf(stderr, "%s %s: %s\n", m_label.toUtf8().constData(), levelName(event.level), text.toUtf8().constData());
}

} // namespace glimmerdeck::LogFacade
