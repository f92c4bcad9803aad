#pragma once

#include <QString>
#include <QStringList>

namespace glimmerdeck {

// Moves a damaged store aside instead of deleting it, so that a support report can still carry it.
// Exactly one copy is kept: `aside` (and each `aside + suffix`) replaces whatever an earlier damage
// left there. `path` may be a file or a folder; `suffixes` name companion files moved with it
// ("-wal", "-shm"), an earlier copy's companion being removed when the new damage has none.
// Returns false, leaving everything in place, when `path` exists but cannot be moved.
bool keepDamagedCopy(const QString& path, const QString& aside, const QStringList& suffixes = {});

} // namespace glimmerdeck
