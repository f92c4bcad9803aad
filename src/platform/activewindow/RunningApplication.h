#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace glimmerdeck::platform {

// An application as seen through one of its top-level windows at one moment. On X11 there is no
// application object: the window's _NET_WM_PID, WM_CLASS and title stand for it.
struct RunningApplication {
    quint32 window = 0;
    std::optional<qint32> pid; // absent when the window does not name its process
    // The Name of the application's desktop entry, else its WM_CLASS class.
    std::optional<QString> localizedName;
    // The WM_CLASS class, as the window sets it (letter case kept).
    std::optional<QString> bundleIdentifier;
    // _NET_WM_NAME, else WM_NAME; empty when the window has neither.
    QString windowTitle;

    bool operator==(const RunningApplication&) const = default;
};

} // namespace glimmerdeck::platform
