#pragma once

#include <QtGlobal>

#include <optional>

namespace glimmerdeck {

// The launch phases, in their declared order; a phase's name is its identifier (LaunchTiming::phaseName).
enum class LaunchPhase {
    dependenciesBegin,
    dependenciesEnd,
    earlySetupEnd,
    rootTask,
    catalogBegin,
    catalogEnd,
    foldersEnd,
    photosEnd,
    sharedLaunchEnd,
    checkpointEnd,
    catalogSnapshotEnd,
    catalogRepairEnd,
    catalogFingerprintsEnd,
    folderEnumerationEnd,
    folderValidationEnd,
    folderRegistrationEnd,
    photosAuthorizationEnd,
    photosCacheReadEnd,
    photosSanitizationEnd,
    photosCacheApplyEnd,
    gridHoldReleased,
    startupSavedPreviewPublished,
    startupPreviewStorePublished,
    startupPreviewHandoff,
    thumbnailViewImageAssigned,
    ocrWarmFetchBegin,
    ocrWarmFetchEnd,
    ocrWarmPreparationEnd,
    firstRunLoopIdle,
    firstKeyEventReceived,
    searchFieldTextChanged,
    fastStagePublished,
    semanticStagePublished,
    interactiveLeaseRequested,
    interactiveLeaseAcquired,
    firstRankedGridPublish,
    initialGridPublishEnd,
    textCacheWarmApplied,
    folderWatchInitialCountBegin,
    folderWatchInitialCountEnd,
    coldTextPreparationBegin,
    coldTextPreparationEnd,
    coldTextPreparationApplied,
    sceneLaunchEnd,
    searchReadinessFlag,
    qwenPreloadEnd,
    siglipPreloadEnd,
};
inline constexpr int launchPhaseCount = 47;

// Where launch phases are reported: each phase is recorded once per process while launch timing is
// on, and the call is ignored otherwise. Called on the main thread; never blocks.
class LaunchTimingMarking {
public:
    virtual ~LaunchTimingMarking() = default;
    virtual void mark(LaunchPhase phase, std::optional<qint64> count) = 0;
    void mark(LaunchPhase phase) { mark(phase, std::nullopt); }
};

} // namespace glimmerdeck
