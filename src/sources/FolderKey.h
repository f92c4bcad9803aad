#pragma once

#include <QString>
#include <QUrl>

namespace glimmerdeck::sources {

// The key of a watched folder: its canonical file URL as a folder URL (ending in "/"), so that every
// spelling of one folder (through a link, with dot segments, with or without the slash) is one key.
QUrl folderKey(const QUrl& folder);

} // namespace glimmerdeck::sources
