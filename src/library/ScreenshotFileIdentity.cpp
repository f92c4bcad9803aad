#include "library/ScreenshotFileIdentity.h"

namespace glimmerdeck::library {

std::optional<ScreenshotFileIdentity> ScreenshotFileIdentity::of(const platform::FileAttributes& attributes) {
    if (attributes.kind != platform::FileKind::regular) return std::nullopt;
    return ScreenshotFileIdentity{attributes.device, attributes.inode, attributes.birthTime};
}

} // namespace glimmerdeck::library
