#pragma once

#include "library/LibraryMaintenanceService.h"
#include "processing/LiveProcessingDependencies.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "processing/PhotosLibraryProviding.h"
#include "processing/ScreenshotStateMachineDependencies.h"
#include "processing/ScreenshotWorkLedger.h"

#include <memory>

namespace glimmerdeck::processing {

// What the state machine's live bundle is built from besides the processing services: the shared
// services of this layer and the three the app's upper layers implement.
struct LiveStateMachineServices {
    // Holds "PhotosLibraryEnabled"; the same settings as the processing services'.
    std::shared_ptr<Settings> settings;
    std::shared_ptr<models::ModelReadinessProviding> modelReadiness;
    // Records the files that cannot be read for good and answers whether to skip them.
    std::shared_ptr<PersistentCustomAssetFailureRegistry> failureRegistry;
    // Reclaims an asset id left behind by a failed identity move; retries the pending index deletions
    // before the catalog is read.
    library::LibraryMaintenanceService& maintenance;
    std::shared_ptr<ProcessingResourceManaging> resources;
    std::shared_ptr<NetworkConnectivityProviding> network;
    std::shared_ptr<ProcessingFinishedNotifying> finishedNotification;
    // The shell's launch timing; optional.
    std::shared_ptr<LaunchTimingMarking> launchTiming = nullptr;
    // The photo library's folder by its own name; the default folder's unless set.
    QString photosLibraryName = QStringLiteral("Screenshots");
};

// The checks the batch service asks before each screenshot: the ledger's skip registry (under its
// lock: the service asks from its own context), the Photos switch as `photosLibrary` reads it now,
// and the failure registry.
AssetEligibility makeLiveAssetEligibility(std::shared_ptr<AssetSkipRegistry> skippedAssets,
                                          std::shared_ptr<PhotosLibraryProviding> photosLibrary,
                                          std::shared_ptr<PersistentCustomAssetFailureRegistry> failureRegistry);

// The app's bundle: a new batch service over `processing` behind the runner, checked by
// makeLiveAssetEligibility over `ledger`, making the vectors of the kinds of search the readiness
// service says are ready. `processing.customAssetFailures` is taken from `machine.failureRegistry`
// so that one registry both records and answers. The search-index catalog and the machine read the
// fingerprints through the runner's own repository; the catalog rebuilds processed markers through
// `processing.query`. The services must outlive the bundle.
ScreenshotStateMachineDependencies makeLiveStateMachineDependencies(LiveProcessingServices processing,
                                                                    LiveStateMachineServices machine,
                                                                    const ScreenshotWorkLedger& ledger);

} // namespace glimmerdeck::processing
