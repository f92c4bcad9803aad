/*
 * Canonicalises before testing for the slash, so "/" stays "/" and other paths gain one when it is
 * absent.
 */
#include "sources/FolderKey.h"

#include "library/CanonicalFileURL.h"

namespace glimmerdeck::sources {

QUrl folderKey(const QUrl& folder) {
    QString path = library::canonicalFileURL(folder).toLocalFile();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

} // namespace glimmerdeck::sources
