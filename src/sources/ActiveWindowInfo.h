#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace glimmerdeck::sources {

// One window capture: what was in front at captureTime.
struct ActiveWindowInfo {
    // A browser's page title; for any other application its name.
    std::optional<QString> windowTitle;
    std::optional<QString> applicationName;
    // The window class, letter case kept.
    std::optional<QString> bundleIdentifier;
    // A browser's page address, without user name and password; absent for other applications.
    std::optional<QString> url;
    QDateTime captureTime;
    // Absent when no application was found or its window does not name its process.
    std::optional<qint32> pid;

    bool operator==(const ActiveWindowInfo&) const = default;
};

} // namespace glimmerdeck::sources
