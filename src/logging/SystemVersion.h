#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck {

// "<short version> (<build>)"; a missing short version reads "unknown", a missing build "0".
QString appVersionDisplayString(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
// The running app's version text, from the version and build number it was built with.
QString appVersionDisplayString();

// The human-readable operating system version: PRETTY_NAME of os-release text, else NAME and
// VERSION, else "Linux".
QString operatingSystemVersionString(const QByteArray& osReleaseText);
// From /etc/os-release, else /usr/lib/os-release.
QString operatingSystemVersionString();

} // namespace glimmerdeck
