#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace glimmerdeck::platform {

// The count on the app's launcher icon, told to whichever dock listens through the launcher-entry
// signal on a bus given by the caller (the session bus in the app, a private bus in tests). Without a
// listening dock nothing shows. A count shown when the badge goes is removed: the icon of an app that
// quits keeps no stale number. Main thread only.
class LauncherEntryBadge final {
public:
    // `desktopEntryID` is the file name of the app's desktop entry ("Glimmerdeck.desktop").
    LauncherEntryBadge(QDBusConnection bus, const QString& desktopEntryID);
    ~LauncherEntryBadge();
    LauncherEntryBadge(const LauncherEntryBadge&) = delete;
    LauncherEntryBadge& operator=(const LauncherEntryBadge&) = delete;

    // Shows `count` while it is above 0, else removes the badge; tells the docks only of a change.
    void setCount(std::optional<int> count);
    // None while no badge shows.
    std::optional<int> shownCount() const { return m_shown; }

    static const QString interfaceName;
    static const QString objectPath;

private:
    void send(std::optional<int> count) const;

    QDBusConnection m_bus;
    QString m_applicationURI;
    std::optional<int> m_shown;
};

} // namespace glimmerdeck::platform
