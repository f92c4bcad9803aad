#include "library/ScreenshotFileRevision.h"

namespace glimmerdeck::library {

std::optional<ScreenshotFileRevision> ScreenshotFileRevision::read(const QString& path) {
    const auto a = platform::readFileAttributes(path, platform::LinkHandling::noFollow);
    if (!a || a->kind != platform::FileKind::regular) return std::nullopt;
    return ScreenshotFileRevision{a->device, a->inode, a->birthTime, a->size, a->modificationTime};
}

} // namespace glimmerdeck::library
