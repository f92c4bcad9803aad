#pragma once

#include "platform/fileattributes/FileAttributes.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace glimmerdeck::platform {

// Extended attributes by their full name ("user.…"). A file system without them (ENOTSUP) reads as
// if no file had any.

// The attribute's value; nullopt when it is absent or cannot be read whole.
std::optional<QByteArray> readExtendedAttribute(const QString& path, const char* name, LinkHandling links);

// Creates or replaces the attribute on an open descriptor, so that it lands on the file that was
// opened even if its name has been taken over since. False on any failure.
bool writeExtendedAttribute(int descriptor, const char* name, const QByteArray& value);

} // namespace glimmerdeck::platform
