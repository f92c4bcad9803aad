#pragma once

#include <QString>
#include <QUrl>

namespace glimmerdeck::library {

// The canonical form of a location, from which file ids are made and with which folder locations
// are compared. A file URL comes back absolute, with dot and dot-dot segments removed and symbolic
// links resolved, keeping whether it named a folder (a trailing "/"); any other URL comes back only
// with its dot segments removed.
QUrl canonicalFileURL(const QUrl& url);

// The path of canonicalFileURL for a local path, without a trailing "/".
QString canonicalFilePath(const QString& path);

} // namespace glimmerdeck::library
