#pragma once

#include <QString>
#include <QStringList>

namespace glimmerdeck::app {

// What the command line asks of a start: links to open (the desktop entry passes deep links), and
// "--background", which starts the app in the tray with its window hidden, as a start at login wants.
struct LaunchArguments {
    static inline const QString backgroundSwitch = QStringLiteral("--background");

    bool startsInBackground = false;
    QStringList urls;

    // `arguments` without the program's own name.
    static LaunchArguments parse(const QStringList& arguments) {
        LaunchArguments parsed;
        for (const QString& argument : arguments) {
            if (argument == backgroundSwitch) {
                parsed.startsInBackground = true;
            } else {
                parsed.urls.append(argument);
            }
        }
        return parsed;
    }
};

} // namespace glimmerdeck::app
