/*
 * Reads a directory through opendir and readdir, so that a failure to open it or to read on
 * partway is thrown with its errno instead of passing for a shorter list. The handle closes on
 * every way out.
 */
#include "sources/FolderListing.h"

#include "core/FileNameCodec.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>

namespace glimmerdeck::sources {

FolderListing::Error::Error(const QString& folder, int errorNumber)
    : GlimmerdeckError(QStringLiteral("The folder “%1” could not be read: %2")
                           .arg(QFileInfo(folder).fileName(), QString::fromLocal8Bit(std::strerror(errorNumber)))),
      m_errorNumber(errorNumber) {}

QStringList FolderListing::visibleEntries(const QString& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(encodeFileName(folder).constData()), ::closedir);
    if (!directory) throw Error(folder, errno);
    QStringList names;
    while (true) {
        // A null from readdir means either the end or a failure, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0) throw Error(folder, errno);
            return names;
        }
        // Covers "." and ".." too.
        if (entry->d_name[0] == '.') continue;
        names.append(decodeFileName(entry->d_name));
    }
}

} // namespace glimmerdeck::sources
