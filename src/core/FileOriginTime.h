#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace glimmerdeck {

// When a file's content was made, as far as its times tell, in milliseconds since 1970: the earlier
// of its birth and its last modification. A copy (a folder restored from a backup, say) is born when
// copied but keeps its modification time; a file written again after it was made keeps its birth.
// The modification time alone where the file system keeps no birth time.
inline std::int64_t fileOriginMSecs(std::optional<std::int64_t> birthMSecs, std::int64_t modifiedMSecs) {
    return birthMSecs ? std::min(*birthMSecs, modifiedMSecs) : modifiedMSecs;
}

} // namespace glimmerdeck
