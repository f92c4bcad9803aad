/*
 * One process-wide table, guarded by its mutex, holds the number of open starts for each path.
 */
#include "platform/folderwatch/SecurityScopedAccess.h"

#include <QHash>

#include <mutex>

namespace glimmerdeck::platform {

namespace {

struct Counts {
    std::mutex mutex;
    QHash<QString, int> byPath;
};

Counts& counts() {
    static Counts shared;
    return shared;
}

} // namespace

bool SecurityScopedAccess::start(const QString& path) {
    Counts& c = counts();
    const std::lock_guard lock(c.mutex);
    // A new path enters at 0 before the increment. Paths count as exact strings, so "/a" and "/a/"
    // are separate entries.
    ++c.byPath[path];
    return true;
}

void SecurityScopedAccess::stop(const QString& path) {
    Counts& c = counts();
    const std::lock_guard lock(c.mutex);
    const auto it = c.byPath.find(path);
    if (it == c.byPath.end()) return;
    // Dropping the entry at 0 keeps the table to paths still held.
    if (--*it == 0) c.byPath.erase(it);
}

int SecurityScopedAccess::activeCount(const QString& path) {
    Counts& c = counts();
    const std::lock_guard lock(c.mutex);
    return c.byPath.value(path);
}

} // namespace glimmerdeck::platform
