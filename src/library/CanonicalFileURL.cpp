#include "library/CanonicalFileURL.h"

#include "platform/fileattributes/FileAttributes.h"

#include <QDir>

namespace glimmerdeck::library {

QUrl canonicalFileURL(const QUrl& url) {
    if (!url.isLocalFile()) return url.adjusted(QUrl::NormalizePathSegments);
    QString path = url.toLocalFile();
    const bool isDirectory = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/'))) path = QDir::current().absoluteFilePath(path);
    const QString canonical = platform::canonicalPath(path);
    return QUrl::fromLocalFile(isDirectory && canonical != QLatin1String("/") ? canonical + QLatin1Char('/')
                                                                              : canonical);
}

QString canonicalFilePath(const QString& path) {
    QString result = canonicalFileURL(QUrl::fromLocalFile(path)).toLocalFile();
    if (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

} // namespace glimmerdeck::library
