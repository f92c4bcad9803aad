#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace glimmerdeck::platform {

// The command that opens a desktop's own notification settings. Only the known commands below are
// ever run, each with its fixed arguments: nothing from outside chooses what starts.
struct NotificationSettingsCommand {
    // A program name in known(); the found path once located.
    QString program;
    QStringList arguments;

    // The commands tried, in this order: GNOME's ("gnome-control-center notifications"), KDE
    // Plasma's ("systemsettings kcm_notifications"), Xfce's ("xfce4-notifyd-config").
    static const QList<NotificationSettingsCommand>& known();
    // The first known command whose program `locate` finds (it gives a program name's path, or none),
    // with that path as its program. Calls `locate` on the calling thread.
    static std::optional<NotificationSettingsCommand> firstFound(const std::function<std::optional<QString>(const QString&)>& locate);
    // The known command run by the program at `path` (matched by its file name), with `path` as its
    // program; none when the file name is no known program.
    static std::optional<NotificationSettingsCommand> forProgramPath(const QString& path);

    // Starts the command detached from this process (it outlives the app and is never waited for);
    // false when it could not be started. Main thread.
    bool startDetached() const;

    friend bool operator==(const NotificationSettingsCommand&, const NotificationSettingsCommand&) = default;
};

} // namespace glimmerdeck::platform
