/*
 * Tests the file's type and size with one lstat before the costlier metadata read, and turns
 * whatever that read throws into false.
 */
#include "kit/ModelFileCheck.h"

#include "engines/inference/GgufFile.h"

#include <QFile>

#include <sys/stat.h>

namespace glimmerdeck {

bool ModelFileCheck::isUsableGguf(const QString& path, std::optional<std::int64_t> expectedSize) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_size < 1 || (expectedSize && status.st_size != *expectedSize)) return false;
    try {
        // Only whether this throws matters; the result is dropped.
        inference::GgufFile::openMetadata(QFile::encodeName(path).toStdString());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace glimmerdeck
