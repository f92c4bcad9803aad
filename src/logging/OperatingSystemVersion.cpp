/*
 * Turns os-release text into one display string for the system. The overload without arguments
 * reads the first of two files that opens and passes its bytes to the parsing overload, which
 * cleans each value with unquote and picks the best field found.
 */
#include "logging/OperatingSystemVersion.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace glimmerdeck {

namespace {

// Value of one os-release assignment: shell-style quotes removed, backslash escapes resolved.
QString unquote(QByteArray value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    QByteArray out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // The backslash is dropped and the next byte kept as it is, so a\"b in the file becomes
        // a"b; a lone backslash at the end stays.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out.append(value[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

QString operatingSystemVersionString(const QByteArray& osReleaseText) {
    QString prettyName, name, version;
    for (const QByteArray& line : osReleaseText.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines without "=" or with nothing before it, and comments.
        if (equals <= 0 || line.trimmed().startsWith('#')) continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = unquote(line.mid(equals + 1));
        if (key == "PRETTY_NAME") prettyName = value;
        else if (key == "NAME") name = value;
        else if (key == "VERSION") version = value;
    }
    if (!prettyName.isEmpty()) return prettyName;
    if (!name.isEmpty()) return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
    return QStringLiteral("Linux");
}

QString operatingSystemVersionString() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) return operatingSystemVersionString(file.readAll());
    }
    // Empty text has no fields, so the result is "Linux".
    return operatingSystemVersionString(QByteArray());
}

} // namespace glimmerdeck
