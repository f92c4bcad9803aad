#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <vector>

namespace glimmerdeck::LogFacade {

// The structured logging front end of the app's general packages (the assistant server, tokenizers
// and other facilities). Packages log through a Logger; the handler factory installed at launch
// decides where messages go.

enum class Level { trace, debug, info, notice, warning, error, critical }; // most to least verbose

class MetadataValue;
using Metadata = std::map<QString, MetadataValue>;

// A metadata value: a plain text, a value described by a text, a list or a nested map.
class MetadataValue {
public:
    enum class Kind { string, stringConvertible, array, dictionary };

    MetadataValue(QString text) : m_kind(Kind::string), m_text(std::move(text)) {} // NOLINT: implicit like a literal
    MetadataValue(const char* text) : MetadataValue(QString::fromUtf8(text)) {}   // NOLINT
    static MetadataValue stringConvertible(QString description);
    static MetadataValue array(std::vector<MetadataValue> items);
    static MetadataValue dictionary(Metadata map);

    Kind kind() const { return m_kind; }
    // The text of a string or the description of a convertible value.
    const QString& text() const { return m_text; }
    const std::vector<MetadataValue>& items() const;
    const Metadata& map() const;

private:
    MetadataValue() = default;
    Kind m_kind = Kind::string;
    QString m_text;
    std::shared_ptr<const std::vector<MetadataValue>> m_items;
    std::shared_ptr<const Metadata> m_map;
};

struct Event {
    Level level = Level::info;
    QString message;
    std::optional<QString> errorDescription; // the localized description of an attached error
    std::optional<Metadata> metadata;
    QString source;
    QString file;
    QString function;
    int line = 0;
};

class Handler {
public:
    virtual ~Handler() = default;
    virtual void log(const Event& event) = 0;

    virtual Level logLevel() const = 0;
    virtual void setLogLevel(Level level) = 0;
    virtual Metadata metadata() const = 0;
    virtual void setMetadata(Metadata metadata) = 0;
    std::optional<MetadataValue> metadataValue(const QString& key) const;
    void setMetadataValue(const QString& key, std::optional<MetadataValue> value);
};

using HandlerFactory = std::function<std::unique_ptr<Handler>(const QString& label)>;

// Installs the handler factory for loggers made from then on. Until then loggers write to standard
// error at info level and above.
void bootstrap(HandlerFactory factory);
std::unique_ptr<Handler> makeHandler(const QString& label);

class Logger {
public:
    explicit Logger(QString label);

    const QString& label() const { return m_label; }
    Handler& handler() { return *m_handler; }

    // Passes the event on when `level` is at least the handler's level.
    void log(Level level, const QString& message, std::optional<Metadata> metadata = std::nullopt,
             std::optional<QString> errorDescription = std::nullopt,
             std::source_location location = std::source_location::current());

private:
    QString m_label;
    std::unique_ptr<Handler> m_handler;
};

// The handler used before the app installs its own: one line per message on standard error.
class StandardErrorHandler final : public Handler {
public:
    explicit StandardErrorHandler(QString label) : m_label(std::move(label)) {}
    void log(const Event& event) override;
    Level logLevel() const override { return m_level; }
    void setLogLevel(Level level) override { m_level = level; }
    Metadata metadata() const override { return m_metadata; }
    void setMetadata(Metadata metadata) override { m_metadata = std::move(metadata); }

private:
    QString m_label;
    Level m_level = Level::info;
    Metadata m_metadata;
};

} // namespace glimmerdeck::LogFacade
