#pragma once

#include "core/LaunchTimingMarking.h"

#include <optional>
#include <vector>

namespace glimmerdeck::test {

// Records every launch phase marked, in order, with its count.
class RecordingLaunchTiming final : public LaunchTimingMarking {
public:
    using LaunchTimingMarking::mark;
    void mark(LaunchPhase phase, std::optional<qint64> count) override {
        phases.push_back(phase);
        counts.push_back(count);
    }
    std::vector<LaunchPhase> phases;
    std::vector<std::optional<qint64>> counts;
};

} // namespace glimmerdeck::test
