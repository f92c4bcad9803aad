#pragma once

#include "library/ScreenshotSource.h"

#include <optional>

namespace glimmerdeck::assistant {

// A screenshot found for a topic: semantic hits carry their distance (smaller is closer),
// lexical-only hits none.
struct RetrievalCandidate {
    library::ScreenshotSource asset;
    std::optional<float> distance;

    friend bool operator==(const RetrievalCandidate&, const RetrievalCandidate&) = default;
};

} // namespace glimmerdeck::assistant
