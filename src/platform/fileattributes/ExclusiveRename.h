#pragma once

#include "platform/fileattributes/FileAttributes.h"

#include <QString>

#include <functional>
#include <system_error>

namespace glimmerdeck::platform {

// Moves `from` to `to` within one file system without ever replacing an entry at `to`: the check
// for a free name and the move are one step, so a file that appears at `to` meanwhile is never
// overwritten. Fails with EEXIST (std::errc::file_exists) when `to` is taken, or another errno.
// Where the file system refuses the exclusive rename, moveByLinking does the move.
//
// `isExpectedFile`, when given, is asked about the new link on the linking road: a caller that
// checked which file `from` held before the move learns there whether another file took that name
// in between (the kernel's rename needs no such check: it moves what it finds, in one step).
using MovedFileCheck = std::function<bool(const FileAttributes&)>;
std::error_code renameWithoutReplacing(const QString& from, const QString& to, const MovedFileCheck& isExpectedFile = {});

// The move as a hard link at `to` (which never replaces an entry either) followed by removing
// `from`. When the new link is not the expected file (ENOENT) or `from` cannot be removed, the new
// link is taken back and the error returned.
std::error_code moveByLinking(const QString& from, const QString& to, const MovedFileCheck& isExpectedFile = {});

} // namespace glimmerdeck::platform
