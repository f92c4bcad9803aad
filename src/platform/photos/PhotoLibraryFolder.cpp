/*
 * Finds the library folder from a setting or the default place, and tells how other paths lie to
 * it. The path is kept as given: name() and place() clean only its text, while contains() and
 * overlaps() resolve both paths on disk at each call. Their answers can therefore change as
 * folders and links come and go.
 */
#include "platform/photos/PhotoLibraryFolder.h"

#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace glimmerdeck::platform {

namespace {

// The canonical form when the path exists, else the cleaned absolute path.
QString comparablePath(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a missing path; without the fallback all missing paths
    // would compare equal.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

PhotoLibraryFolder::PhotoLibraryFolder(QString path) : m_path(std::move(path)) {}

PhotoLibraryFolder PhotoLibraryFolder::fromSettings(const Settings& settings) {
    return fromSettingValue(settingValue(settings));
}

std::optional<QString> PhotoLibraryFolder::settingValue(const Settings& settings) {
    return settings.stringValue(settingKey);
}

PhotoLibraryFolder PhotoLibraryFolder::fromSettingValue(const std::optional<QString>& value) {
    return PhotoLibraryFolder(value && !value->isEmpty() ? *value : defaultPath());
}

QString PhotoLibraryFolder::defaultPath() {
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty()) pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return pictures + QStringLiteral("/Screenshots");
}

QString PhotoLibraryFolder::name() const {
    const QString cleaned = QDir::cleanPath(m_path);
    const QString name = QFileInfo(cleaned).fileName();
    // The root folder has no file name, so it is shown as "/".
    return name.isEmpty() ? cleaned : name;
}

QString PhotoLibraryFolder::place() const {
    const QString cleaned = QDir::cleanPath(m_path);
    const QString home = QDir::cleanPath(QDir::homePath());
    // The added slash keeps "/home/user2" from counting as inside "/home/user";
    // "/home/user/Pictures" becomes "~/Pictures".
    if (home != QStringLiteral("/") && (cleaned == home || cleaned.startsWith(home + QLatin1Char('/'))))
        return QStringLiteral("~") + cleaned.mid(home.size());
    return cleaned;
}

bool PhotoLibraryFolder::contains(const QString& candidate) const {
    const QString folder = comparablePath(m_path);
    const QString other = comparablePath(candidate);
    // The separator keeps "/a/Shots2" out of "/a/Shots". The root already ends in one, and a
    // second would make "//", which no resolved path starts with.
    return other == folder || other.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

bool PhotoLibraryFolder::overlaps(const QString& candidate) const {
    return contains(candidate) || PhotoLibraryFolder(candidate).contains(m_path);
}

} // namespace glimmerdeck::platform
