#pragma once

namespace glimmerdeck {

// The launch phases marked by services below the application shell.
enum class LaunchPhase {
    checkpointEnd,
    catalogSnapshotEnd,
    catalogRepairEnd,
    catalogFingerprintsEnd,
};

// Where launch phases are reported. The application shell implements it: it records each phase once
// while launch timing is on and ignores the call otherwise. Called on the main thread; never blocks.
class LaunchTimingMarking {
public:
    virtual ~LaunchTimingMarking() = default;
    virtual void mark(LaunchPhase phase) = 0;
};

} // namespace glimmerdeck
