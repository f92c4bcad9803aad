#pragma once

#include "library/ScreenshotFileIdentity.h"
#include "platform/fileattributes/ExclusiveRename.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <system_error>

namespace glimmerdeck::naming {

// Every rename of a screenshot file, and every undo of one, goes through these two operations. They
// rename only a file that is still the file the caller identified, never onto an existing entry, and
// they are synchronous (the callers run them on the main thread between their awaits).

// How the no-replace move is made: the kernel's exclusive rename, which falls back to linking where
// the file system refuses it (platform::renameWithoutReplacing), or linking alone.
using NoReplaceMove = std::error_code (*)(const QString& from, const QString& to, const platform::MovedFileCheck&);

// Moves `source` to `destination` when `source` is still the regular file `identity` names. Throws
// ScreenshotRenameError: noSuchFile when it is not (nothing renamed), posix with the errno otherwise
// (EEXIST when `destination` is taken, which is never replaced).
void renameExclusively(const QUrl& source, const QUrl& destination, const library::ScreenshotFileIdentity& identity,
                       NoReplaceMove move = &platform::renameWithoutReplacing);

// Names the file after `title`, a clean title, in its folder, keeping its extension exactly: the
// first of "title", "title (2)", … "title (1000)" that is free. Returns the new URL, or nothing when
// the file already bears the candidate reached first (candidates are compared with its name before
// each is tried). A file whose old name was a default screenshot name gets the renamed-screenshot
// marker. Throws ScreenshotRenameError: invalidFileName for an empty or unclean title, fileExists
// when all 1000 names are taken, and what renameExclusively throws for any other refusal.
std::optional<QUrl> renameScreenshotFile(const QUrl& file, const QString& title,
                                         const library::ScreenshotFileIdentity& identity);

// The last path component without its extension ("a.b.png" gives "a.b"; ".png" and "a" have none).
QString screenshotBaseName(const QUrl& file);

// Names compared as text is read: case counts, canonically equivalent forms are the same.
bool isSameName(const QString& a, const QString& b);

} // namespace glimmerdeck::naming
