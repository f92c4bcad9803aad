#pragma once

#include <QString>

#include <system_error>

namespace glimmerdeck::platform {

// Moves `from` to `to` within one file system without ever replacing an entry at `to`: the check
// for a free name and the move are one step, so a file that appears at `to` meanwhile is never
// overwritten. Fails with EEXIST (std::errc::file_exists) when `to` is taken, or another errno.
// Where the file system refuses the exclusive rename, moveByLinking does the move.
std::error_code renameWithoutReplacing(const QString& from, const QString& to);

// The move as a hard link at `to` (which never replaces an entry either) followed by removing
// `from`. When `from` cannot be removed, the new link is taken back and the error returned.
std::error_code moveByLinking(const QString& from, const QString& to);

} // namespace glimmerdeck::platform
