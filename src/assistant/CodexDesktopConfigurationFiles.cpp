#include "assistant/CodexDesktopConfiguration.h"

#include "assistant/ConfigurationFileBookmark.h"
#include "assistant/ConfigurationFileBytes.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <cerrno>

namespace glimmerdeck::assistant::CodexDesktop {
namespace {

void codexFileDebug(const QString& message) {
    AppLogger::debug(message, AppLogger::Category::mcp);
}

QByteArray codexReadBytes(const QString& path) {
    ConfigurationFileBytes read = ConfigurationFileBytes::read(path);
    if (read.errorNumber != 0) throw FileError(FileError::Operation::read, read.errorNumber, path);
    return std::move(read.bytes);
}

} // namespace

QString defaultConfigPath() {
    return QDir::homePath() + QStringLiteral("/.codex/") + configFileName;
}

QString readFileText(const QString& path) {
    const QByteArray bytes = codexReadBytes(path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw Error(Error::Kind::notUtf8);
    return text;
}

void writeFile(const QString& text, const QString& path) {
    errno = 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        throw FileError(FileError::Operation::createFolder, errno != 0 ? errno : EIO, path);
    }
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileError(FileError::Operation::write, errno != 0 ? errno : EIO, path);
    }
    AppLogger::info(QStringLiteral("Successfully saved the Codex configuration"), AppLogger::Category::mcp);
}

void saveBookmark(Settings& settings, const QString& path) {
    codexFileDebug(QStringLiteral("Creating a Codex security-scoped configuration bookmark"));
    settings.setData(bookmarkKey, ConfigurationFileBookmark::create(path));
}

std::optional<QString> resolveBookmark(const Settings& settings) {
    codexFileDebug(QStringLiteral("Attempting to get security-scoped Codex config URL"));
    const std::optional<QByteArray> data = settings.dataValue(bookmarkKey);
    if (!data) {
        codexFileDebug(QStringLiteral("No Codex bookmark data found in UserDefaults"));
        return std::nullopt;
    }
    const ConfigurationFileBookmark::Resolved resolved = ConfigurationFileBookmark::resolve(*data);
    if (resolved.isStale) codexFileDebug(QStringLiteral("Codex bookmark data is stale but the configuration was resolved"));
    return resolved.path;
}

std::optional<QString> readConfiguration(const Settings& settings, const QString& defaultPath) {
    std::optional<QString> bookmarked;
    try {
        bookmarked = resolveBookmark(settings);
    } catch (const std::exception&) {
    }
    if (bookmarked && QFileInfo::exists(*bookmarked)) {
        try {
            return readFileText(*bookmarked);
        } catch (const std::exception&) {
            codexFileDebug(QStringLiteral("Failed to read Codex security-scoped configuration"));
        }
    }
    if (QFileInfo::exists(defaultPath)) {
        try {
            return readFileText(defaultPath);
        } catch (const std::exception&) {
            codexFileDebug(QStringLiteral("Failed to read Codex default configuration"));
        }
    }
    return std::nullopt;
}

} // namespace glimmerdeck::assistant::CodexDesktop
