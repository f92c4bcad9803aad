#pragma once

#include <QtGlobal>

#include <optional>

namespace glimmerdeck {

// The launch phases marked by services below the application shell.
enum class LaunchPhase {
    checkpointEnd,
    catalogSnapshotEnd,
    catalogRepairEnd,
    catalogFingerprintsEnd,
    catalogBegin,
    catalogEnd,
    folderEnumerationEnd,
    folderValidationEnd,
    folderRegistrationEnd,
    foldersEnd,
    photosEnd,
    sharedLaunchEnd,
    startupSavedPreviewPublished,
    interactiveLeaseRequested,
    interactiveLeaseAcquired,
    coldTextPreparationBegin,
    coldTextPreparationEnd,
    coldTextPreparationApplied,
    ocrWarmFetchBegin,
    ocrWarmFetchEnd,
    ocrWarmPreparationEnd,
    textCacheWarmApplied,
};

// Where launch phases are reported: each phase is recorded once per process while launch timing is
// on, and the call is ignored otherwise. Called on the main thread; never blocks.
class LaunchTimingMarking {
public:
    virtual ~LaunchTimingMarking() = default;
    virtual void mark(LaunchPhase phase, std::optional<qint64> count) = 0;
    void mark(LaunchPhase phase) { mark(phase, std::nullopt); }
};

} // namespace glimmerdeck
