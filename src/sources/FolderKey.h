#pragma once

#include <QString>
#include <QUrl>

namespace glimmerdeck::sources {

// The key of a watched folder: its canonical file URL as a folder URL (ending in "/"), so that every
// spelling of one folder (through a link, with dot segments, with or without the slash) is one key.
QUrl folderKey(const QUrl& folder);

// The folder's standardised path as a log token ("folder#1a2b3c4d"): log lines never show the path.
QString folderLogToken(const QUrl& folder);

} // namespace glimmerdeck::sources
