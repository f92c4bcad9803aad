/*
 * Derives a file's identity from attributes already read, without touching the disk, and hashes it
 * consistently with its equality.
 */
#include "library/ScreenshotFileIdentity.h"

#include <QHashFunctions>

namespace glimmerdeck::library {

std::optional<ScreenshotFileIdentity> ScreenshotFileIdentity::of(const platform::FileAttributes& attributes) {
    if (attributes.kind != platform::FileKind::regular) return std::nullopt;
    return ScreenshotFileIdentity{attributes.device, attributes.inode, attributes.birthTime};
}

// Whether a birth time exists is hashed separately, so a missing one does not feed the hash the
// same input as a default timestamp that is present.
size_t qHash(const ScreenshotFileIdentity& identity, size_t seed) noexcept {
    const auto birth = identity.birthTime.value_or(platform::FileTimestamp{});
    return qHashMulti(seed, identity.device, identity.inode, identity.birthTime.has_value(), birth.seconds,
                      birth.nanoseconds);
}

} // namespace glimmerdeck::library
