#pragma once

#include "core/LaunchTimingMarking.h"
#include "models/ModelReadinessProviding.h"
#include "platform/memorypressure/MemoryPressureSource.h"
#include "processing/NetworkConnectivityProviding.h"
#include "processing/PhotosLibraryProviding.h"
#include "processing/PhotosPersisting.h"
#include "processing/ProcessingFinishedNotifying.h"
#include "processing/ProcessingPersistenceProviding.h"
#include "processing/ProcessingResourceManaging.h"
#include "processing/ScreenshotProcessingRunner.h"
#include "processing/SearchIndexCatalogProviding.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

namespace glimmerdeck::processing {

// Screenshots a run takes: six for every screenshot the batch service processes at once, so that a run
// stays about as short on a wide machine as twelve at a width of two, and events, supersession, sleep
// and the memory brake still take effect between short runs.
constexpr std::size_t batchSizeForWidth(int concurrentAssets) { return 6 * static_cast<std::size_t>(std::max(1, concurrentAssets)); }

// Everything the state machine reaches outside its own bookkeeping. The app's composition root
// passes the live services; tests pass substitutes. Every member is required but the last three, which
// may stay empty or keep their defaults.
struct ScreenshotStateMachineDependencies {
    std::shared_ptr<models::ModelReadinessProviding> modelReadiness;
    // Filters and runs every batch; reaches the batch service through its own seam.
    std::shared_ptr<ScreenshotProcessingRunner> processingRunner;
    std::shared_ptr<PhotosLibraryProviding> photosLibrary;
    // The runner's own repository: startup reads the processed Photos screenshots' fingerprints.
    std::shared_ptr<PhotosPersisting> photosPersistence;
    // What the stores hold, read at launch to reconcile with the ledger and again for the vector
    // backfill; rebuilds the processed markers startup finds missing.
    std::shared_ptr<SearchIndexCatalogProviding> searchIndexCatalog;
    std::shared_ptr<ProcessingPersistenceProviding> persistence;
    std::shared_ptr<ProcessingResourceManaging> resources;
    std::shared_ptr<NetworkConnectivityProviding> network;
    std::shared_ptr<ProcessingFinishedNotifying> finishedNotification;
    // The shell's launch timing; none: phases are not marked.
    std::shared_ptr<LaunchTimingMarking> launchTiming = nullptr;
    // Makes the memory brake's pressure source when the brake is armed; by default the live source
    // over /proc, timed by the machine's clock.
    std::function<std::unique_ptr<platform::MemoryPressureSource>()> makeMemoryPressureSource = nullptr;
    std::size_t batchSize = batchSizeForWidth(2);
    // The photo library's folder by its own name, as the status line and notifications name it; the
    // default folder's unless set.
    QString photosLibraryName = QStringLiteral("Screenshots");
};

} // namespace glimmerdeck::processing
