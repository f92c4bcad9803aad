#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace glimmerdeck::platform {

// The applications/*.desktop files of the XDG data folders, read once: which Name a window class
// has, and whether an application of some name is installed. An entry of an earlier folder hides
// one with the same file name in a later folder, as the desktop does.
class DesktopEntries {
public:
    struct Entry {
        QString fileId; // the file name without ".desktop"
        QString name;
        QString startupWMClass;
    };

    // Reads <folder>/applications for each folder, earliest first.
    static DesktopEntries read(const QStringList& dataFolders);
    // $XDG_DATA_HOME (default ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
    static QStringList dataFoldersFromEnvironment();

    // The Name of the entry whose StartupWMClass, else whose file name, equals the class (ignoring
    // letter case).
    std::optional<QString> nameForWindowClass(const QString& windowClass) const;
    // True when an entry's Name equals the name (ignoring letter case).
    bool hasEntryNamed(const QString& name) const;

    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

} // namespace glimmerdeck::platform
