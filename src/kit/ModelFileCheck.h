#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace glimmerdeck {

// The one test of an installed GGUF model file, shared by the code that picks the folder in use and
// the code that decides whether a model is installed, so that both always agree.
struct ModelFileCheck {
    // A regular file (a symbolic link is refused), not empty, of `expectedSize` bytes when that is
    // known, whose GGUF header and metadata read. Never throws.
    static bool isUsableGguf(const QString& path, std::optional<std::int64_t> expectedSize = std::nullopt);
};

} // namespace glimmerdeck
