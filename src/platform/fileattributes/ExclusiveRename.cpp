/*
 * Moves a file without overwriting an existing destination. The kernel's exclusive rename is tried
 * first, and a hard link followed by removal of the old name stands in where that is unsupported.
 */
#include "platform/fileattributes/ExclusiveRename.h"

#include "core/FileNameCodec.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace glimmerdeck::platform {

namespace {
// Must run right after the failed call, before another one changes errno.
std::error_code lastError() { return {errno, std::generic_category()}; }
} // namespace

std::error_code renameWithoutReplacing(const QString& from, const QString& to, const MovedFileCheck& isExpectedFile) {
    const QByteArray source = encodeFileName(from);
    const QByteArray destination = encodeFileName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0) return {};
    // EINVAL can mean the file system lacks the flag, ENOSYS that the kernel lacks the call. Other
    // errors, such as EEXIST, go to the caller.
    if (errno == EINVAL || errno == ENOSYS) return moveByLinking(from, to, isExpectedFile);
    return lastError();
}

std::error_code moveByLinking(const QString& from, const QString& to, const MovedFileCheck& isExpectedFile) {
    const QByteArray source = encodeFileName(from);
    const QByteArray destination = encodeFileName(to);
    // link fails when the destination exists, which is what prevents replacement here.
    if (::link(source.constData(), destination.constData()) != 0) return lastError();
    if (isExpectedFile) {
        // Checks the file through its new name, before the old one is removed.
        const auto linked = readFileAttributes(to, LinkHandling::noFollow);
        if (!linked || !isExpectedFile(*linked)) {
            ::unlink(destination.constData());
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
    }
    if (::unlink(source.constData()) != 0) {
        // Saved first, because the cleanup unlink may overwrite errno.
        const std::error_code error = lastError();
        ::unlink(destination.constData());
        return error;
    }
    return {};
}

} // namespace glimmerdeck::platform
