#include "sources/FolderKey.h"

#include "library/CanonicalFileURL.h"
#include "logging/LogPrivacyRedactor.h"

namespace glimmerdeck::sources {

QUrl folderKey(const QUrl& folder) {
    QString path = library::canonicalFileURL(folder).toLocalFile();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

QString folderLogToken(const QUrl& folder) {
    return LogPrivacyRedactor::stableToken(
        folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash).path(), QStringLiteral("folder"));
}

} // namespace glimmerdeck::sources
