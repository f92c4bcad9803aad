/*
 * Builds a revision from a single attribute read, so identity, size and modification time belong
 * together; a missing file, symbolic link or directory gives nothing.
 */
#include "library/ScreenshotFileRevision.h"

namespace glimmerdeck::library {

std::optional<ScreenshotFileRevision> ScreenshotFileRevision::read(const QString& path) {
    const auto a = platform::readFileAttributes(path, platform::LinkHandling::noFollow);
    const auto identity = a ? ScreenshotFileIdentity::of(*a) : std::nullopt;
    if (!identity) return std::nullopt;
    return ScreenshotFileRevision{*identity, a->size, a->modificationTime};
}

} // namespace glimmerdeck::library
