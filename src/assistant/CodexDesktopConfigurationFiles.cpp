/*
 * Supplies the flow with what is particular to Codex: the wording, the panel settings and two
 * callbacks that turn a file's bytes into text and hand it to requireToml() or
 * mergedConfiguration(). Both go through decodedText(), so bytes that are not UTF-8 raise Error
 * before any TOML is parsed. readConfiguration() is the separate way in for reading alone, and it
 * turns that same error into none.
 */
#include "assistant/CodexDesktopConfiguration.h"

#include "assistant/ConfigurationFile.h"

#include <QDir>
#include <QStringDecoder>

namespace glimmerdeck::assistant::CodexDesktop {

QString defaultConfigPath() {
    return QDir::homePath() + QStringLiteral("/.codex/") + configFileName;
}

QString decodedText(const QByteArray& bytes) {
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would keep it back for a next call. The result has to become a QString before hasError() is
    // asked, since the conversion happens only on that assignment.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw Error(Error::Kind::notUtf8);
    return text;
}

const ClientConfigurationFormat& configurationFormat() {
    // Built on the first call and shared from then on, so the returned reference stays valid. The
    // outer values go by position and must follow the field order of ClientConfigurationFormat;
    // many neighbouring fields are strings, so a swap would still compile. Log lines not named
    // here stay empty and are not logged.
    static const ClientConfigurationFormat format{
        QStringLiteral("Codex"),
        bookmarkKey,
        configFileName,
        QStringLiteral("TOML (*.toml)"),
        QStringLiteral("Set Up Glimmerdeck for Codex"),
        [](bool updates, const QString& location, const QString&) {
            return QStringLiteral("This will ") + (updates ? QStringLiteral("update") : QStringLiteral("create")) +
                   QStringLiteral(" the Glimmerdeck MCP server entry in Codex's shared configuration.\n\nLocation: ") +
                   location + QStringLiteral("\n\nYour other Codex MCP servers won't be affected.");
        },
        QStringLiteral("\n2. Try again, or manually add the Glimmerdeck MCP server configuration"),
        QStringLiteral("Choose where to save the Glimmerdeck Codex configuration."),
        true,
        {
            .cancelled = QStringLiteral("User cancelled Codex configuration update"),
            .confirmed = QStringLiteral("User confirmed Codex configuration update"),
            .updated = QStringLiteral("Codex configuration updated successfully"),
            .loadingBookmarked = QStringLiteral("Attempting to load the Codex security-scoped configuration"),
            .bookmarkedLoadFailed = QStringLiteral("Failed to load the Codex security-scoped configuration"),
            .loadingDefault = QStringLiteral("Attempting to load the Codex default configuration"),
            .defaultLoadFailed = QStringLiteral("Failed to load the Codex default configuration"),
            .bookmarkedWriteFailed = QStringLiteral("Failed to write the Codex security-scoped configuration"),
            .defaultWriteFailed = QStringLiteral("Failed to write the Codex default configuration"),
            .selectedWriteFailed = QStringLiteral("Failed to write the selected Codex configuration"),
            .noLocation = QStringLiteral("No location selected to save Codex configuration"),
            .saved = QStringLiteral("Successfully saved the Codex configuration"),
        },
        {
            .creatingBookmark = QStringLiteral("Creating a Codex security-scoped configuration bookmark"),
            .resolvingBookmark = QStringLiteral("Attempting to get security-scoped Codex config URL"),
            .noBookmark = QStringLiteral("No Codex bookmark data found in UserDefaults"),
            .staleBookmark = QStringLiteral("Codex bookmark data is stale but the configuration was resolved"),
            .bookmarkedReadFailed = QStringLiteral("Failed to read Codex security-scoped configuration"),
            .defaultReadFailed = QStringLiteral("Failed to read Codex default configuration"),
        },
        [](const QByteArray& bytes) { requireToml(decodedText(bytes)); },
        [](const std::optional<QByteArray>& existing, const QString& launcherPath) {
            // No existing file counts as an empty text, for which the result is the server table
            // alone and a final line feed.
            return mergedConfiguration(existing ? decodedText(*existing) : QString(), launcherPath).toUtf8();
        }};
    return format;
}

std::optional<QString> readConfiguration(const Settings& settings, const QString& defaultPath) {
    const std::optional<QByteArray> bytes = ConfigurationFile::readBookmarkedOrDefault(settings, bookmarkKey, defaultPath,
                                                                                       configurationFormat().fileLog);
    if (!bytes) return std::nullopt;
    try {
        // Only the encoding is checked here: text that is not TOML is still returned, and
        // configuredCommand() gives none for it.
        return decodedText(*bytes);
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace glimmerdeck::assistant::CodexDesktop
