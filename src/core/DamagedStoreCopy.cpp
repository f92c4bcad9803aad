#include "core/DamagedStoreCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdio.h>

namespace glimmerdeck {

namespace {

// Removes a file or a whole folder; true when nothing is left at `path`.
bool removeEntry(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return true;
    if (info.isDir() && !info.isSymLink()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool moveEntry(const QString& from, const QString& to) {
    if (!removeEntry(to)) return false;
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

bool keepDamagedCopy(const QString& path, const QString& aside, const QStringList& suffixes) {
    const QFileInfo main(path);
    if (main.exists() && !moveEntry(path, aside)) return false;
    for (const QString& suffix : suffixes) {
        if (QFileInfo::exists(path + suffix)) {
            moveEntry(path + suffix, aside + suffix);
        } else {
            removeEntry(aside + suffix); // belongs to the earlier copy
        }
    }
    return true;
}

} // namespace glimmerdeck
