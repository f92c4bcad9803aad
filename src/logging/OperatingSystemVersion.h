#pragma once

#include <QByteArray>
#include <QString>

namespace glimmerdeck {

// The human-readable operating system version: PRETTY_NAME of os-release text, else NAME and
// VERSION, else "Linux".
QString operatingSystemVersionString(const QByteArray& osReleaseText);
// From /etc/os-release, else /usr/lib/os-release.
QString operatingSystemVersionString();

} // namespace glimmerdeck
