#pragma once

#include "ui/actions/WorkspaceActions.h"

#include <QDBusConnection>

#include <functional>

namespace glimmerdeck::app {

// The desktop's side of the views' workspace actions. Addresses open through their default
// handlers; a reveal asks the file manager over org.freedesktop.FileManager1.ShowItems for all its
// items in one call and, when no file manager answers, opens the first item's folder instead. The
// reveal does not wait for the answer: the main thread never blocks on the bus.
class LiveWorkspaceActions {
public:
    // Whether a handler accepted the address.
    using Opener = std::function<bool(const QUrl& url)>;

    static inline const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

    // The session bus and QDesktopServices::openUrl.
    static ui::WorkspaceActions make();
    static ui::WorkspaceActions make(QDBusConnection bus, Opener opener);
};

} // namespace glimmerdeck::app
