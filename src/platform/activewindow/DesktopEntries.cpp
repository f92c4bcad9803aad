#include "platform/activewindow/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <algorithm>

namespace glimmerdeck::platform {

namespace {

// The Name and StartupWMClass of the [Desktop Entry] group; localised keys (Name[de]) are not Name.
std::optional<DesktopEntries::Entry> readEntry(const QString& path, const QString& fileId) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    DesktopEntries::Entry entry{fileId, {}, {}};
    bool inMainGroup = false;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name")) entry.name = value;
        else if (key == QLatin1String("StartupWMClass")) entry.startupWMClass = value;
    }
    if (entry.name.isEmpty()) return std::nullopt;
    return entry;
}

} // namespace

DesktopEntries DesktopEntries::read(const QStringList& dataFolders) {
    DesktopEntries result;
    QSet<QString> seen;
    for (const QString& folder : dataFolders) {
        const QDir applications(folder + QStringLiteral("/applications"));
        const QStringList files = applications.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& fileName : files) {
            const QString fileId = fileName.chopped(int(sizeof(".desktop") - 1));
            if (seen.contains(fileId)) continue;
            seen.insert(fileId);
            if (auto entry = readEntry(applications.filePath(fileName), fileId)) result.m_entries.push_back(*entry);
        }
    }
    return result;
}

QStringList DesktopEntries::dataFoldersFromEnvironment() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty()) dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{home};
    folders.append(dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return folders;
}

std::optional<QString> DesktopEntries::nameForWindowClass(const QString& windowClass) const {
    if (windowClass.isEmpty()) return std::nullopt;
    for (const Entry& entry : m_entries) {
        if (entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0) return entry.name;
    }
    for (const Entry& entry : m_entries) {
        if (entry.fileId.compare(windowClass, Qt::CaseInsensitive) == 0) return entry.name;
    }
    return std::nullopt;
}

bool DesktopEntries::hasEntryNamed(const QString& name) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& entry) { return entry.name.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace glimmerdeck::platform
