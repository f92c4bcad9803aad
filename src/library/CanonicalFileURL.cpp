/*
 * Brings URLs and paths to one comparable form. File URLs are made absolute and resolved through
 * the platform's canonicalPath, while other URLs get a purely textual removal of dot segments.
 * canonicalFilePath wraps a plain path as a file URL, runs it through the same code and strips the
 * trailing slash.
 */
#include "library/CanonicalFileURL.h"

#include "platform/fileattributes/FileAttributes.h"

#include <QDir>

namespace glimmerdeck::library {

namespace {

// RFC 3986 remove_dot_segments; empty segments stay as they are.
QString removeDotSegments(QString input) {
    QString output;
    const auto dropLastSegment = [&output] {
        const qsizetype slash = output.lastIndexOf(QLatin1Char('/'));
        output.truncate(slash < 0 ? 0 : slash);
    };
    // Each pass takes a piece off the front of the input. For "/a/b/../c" the output grows to
    // "/a/b", the "/.." step cuts it back to "/a", and the last pass makes it "/a/c".
    while (!input.isEmpty()) {
        if (input.startsWith(QLatin1String("../"))) input.remove(0, 3);
        else if (input.startsWith(QLatin1String("./"))) input.remove(0, 2);
        else if (input.startsWith(QLatin1String("/./"))) input.remove(0, 2);
        else if (input == QLatin1String("/.")) input = QStringLiteral("/");
        else if (input.startsWith(QLatin1String("/../"))) {
            input.remove(0, 3);
            dropLastSegment();
        } else if (input == QLatin1String("/..")) {
            input = QStringLiteral("/");
            dropLastSegment();
        } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
            input.clear();
        } else {
            // The search starts after a leading slash, so that a segment moves together with the
            // slash before it. Starting at 0 would find that slash, move nothing and loop forever.
            const qsizetype next = input.indexOf(QLatin1Char('/'), input.startsWith(QLatin1Char('/')) ? 1 : 0);
            const qsizetype end = next < 0 ? input.size() : next;
            output += input.left(end);
            input.remove(0, end);
        }
    }
    return output;
}

} // namespace

QUrl canonicalFileURL(const QUrl& url) {
    if (!url.isLocalFile()) {
        QUrl standardized = url;
        // Working on the encoded path keeps an escaped slash, %2F, from being taken for a
        // separator.
        standardized.setPath(removeDotSegments(url.path(QUrl::FullyEncoded)), QUrl::TolerantMode);
        return standardized;
    }
    QString path = url.toLocalFile();
    const bool isDirectory = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/'))) path = QDir::current().absoluteFilePath(path);
    const QString canonical = platform::canonicalPath(path);
    // The slash is put back from what the input said, except for the root, which would become
    // "//".
    return QUrl::fromLocalFile(isDirectory && canonical != QLatin1String("/") ? canonical + QLatin1Char('/')
                                                                              : canonical);
}

QString canonicalFilePath(const QString& path) {
    QString result = canonicalFileURL(QUrl::fromLocalFile(path)).toLocalFile();
    if (result.size() > 1 && result.endsWith(QLatin1Char('/'))) result.chop(1);
    return result;
}

} // namespace glimmerdeck::library
