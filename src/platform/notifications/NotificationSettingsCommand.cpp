/*
 * Finds and starts a desktop's notification settings from a fixed table of commands. Both lookups
 * return a copy of a table entry with its bare program name replaced by a path, and
 * startDetached() then runs that copy.
 */
#include "platform/notifications/NotificationSettingsCommand.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace glimmerdeck::platform {

const QList<NotificationSettingsCommand>& NotificationSettingsCommand::known() {
    static const QList<NotificationSettingsCommand> commands{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_notifications")}},
        {QStringLiteral("xfce4-notifyd-config"), {}},
    };
    return commands;
}

std::optional<NotificationSettingsCommand> NotificationSettingsCommand::firstFound(
    const std::function<std::optional<QString>(const QString&)>& locate) {
    // Copies the entry, so writing the path into it leaves the shared table with the bare names
    // that later lookups compare against.
    for (NotificationSettingsCommand command : known()) {
        if (const std::optional<QString> path = locate(command.program)) {
            command.program = *path;
            return command;
        }
    }
    return std::nullopt;
}

std::optional<NotificationSettingsCommand> NotificationSettingsCommand::forProgramPath(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    for (NotificationSettingsCommand command : known()) {
        // The match is exact: "/usr/bin/systemsettings" yields the entry "systemsettings" with its
        // arguments.
        if (command.program != name) continue;
        command.program = path;
        return command;
    }
    return std::nullopt;
}

bool NotificationSettingsCommand::startDetached() const {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Not the app's working folder: a settings window has no business with it.
    process.setWorkingDirectory(QDir::homePath());
    // Without these the detached program would inherit the app's own standard streams and could
    // write into its terminal or log.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace glimmerdeck::platform
