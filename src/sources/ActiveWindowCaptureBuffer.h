#pragma once

#include "sources/ActiveWindowInfo.h"

#include <map>

namespace glimmerdeck::sources {

// The recent window captures keyed by capture time; a capture at a time already held replaces it.
struct ActiveWindowCaptureBuffer {
    std::map<QDateTime, ActiveWindowInfo> captures;

    // Stores the capture, then drops the oldest capture times beyond `limit`.
    void add(const ActiveWindowInfo& info, std::size_t limit);
    // The capture time nearest to `target` within `tolerance` seconds either way (exactly the
    // tolerance qualifies); of two equally near, the earlier.
    std::optional<QDateTime> closestCaptureTime(const QDateTime& target, double tolerance) const;

    bool operator==(const ActiveWindowCaptureBuffer&) const = default;
};

} // namespace glimmerdeck::sources
