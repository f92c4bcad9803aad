/*
 * Wires the state machine's bundle from the processing services and the shared ones. Repositories
 * and the catalog come first, then the batch service, then the runner around it, and last the
 * bundle that holds them. Several parts share one object on purpose, such as the failure registry
 * and the fingerprint repository. Since the inputs are moved from along the way, the order of the
 * statements matters: whatever a later step needs is taken out before its source is moved.
 */
#include "processing/LiveStateMachineDependencies.h"

#include "processing/LiveEmbeddingIndexMigrator.h"
#include "processing/LiveOrphanedAssetReclaimer.h"
#include "processing/LivePhotosLibraryProvider.h"
#include "processing/LivePhotosPersister.h"
#include "processing/LiveProcessingPersistence.h"
#include "processing/LiveScreenshotProcessingProvider.h"
#include "processing/LiveSearchAssetMigrator.h"
#include "processing/LiveSearchIndexCatalog.h"

#include <functional>

namespace glimmerdeck::processing {

AssetEligibility makeLiveAssetEligibility(std::shared_ptr<AssetSkipRegistry> skippedAssets,
                                          std::shared_ptr<PhotosLibraryProviding> photosLibrary,
                                          std::shared_ptr<PersistentCustomAssetFailureRegistry> failureRegistry) {
    // Each check owns a share of what it asks, so the checks stay usable after the caller lets go.
    // They ask at the time of the call: a Photos switch turned off between two screenshots is seen
    // at the second one.
    return AssetEligibility{
        [skippedAssets = std::move(skippedAssets)](const QString& assetId) { return skippedAssets->contains(assetId); },
        [photosLibrary = std::move(photosLibrary)] { return photosLibrary->isPhotosLibraryEnabled(); },
        [failureRegistry = std::move(failureRegistry)](library::CustomAsset asset) {
            return failureRegistry->isKnownPermanentFailure(std::move(asset));
        },
    };
}

ScreenshotStateMachineDependencies makeLiveStateMachineDependencies(LiveProcessingServices processing,
                                                                    LiveStateMachineServices machine,
                                                                    const ScreenshotWorkLedger& ledger) {
    auto photosLibrary = std::make_shared<LivePhotosLibraryProvider>(machine.settings);
    // Replaces whatever registry the caller had set, and must come before `processing` is moved
    // into the batch service's dependencies.
    processing.customAssetFailures = machine.failureRegistry;
    // Taken out while `processing` is still whole. The image loading context and the lifecycle are
    // copies, because the runner needs them as well as the batch service.
    library::SQLiteCacheService& cache = processing.cache;
    ChromaEmbeddingStore& embeddingStore = processing.embeddingStore;
    SemanticSearchService& semanticSearch = processing.semanticSearch;
    library::ImageLoadingContext imageLoading = processing.imageLoading;
    std::shared_ptr<CoreProcessingLifecycle> coreProcessingLifecycle = processing.coreProcessingLifecycle;
    // One repository: the catalog reads the fingerprints the runner persists.
    auto photosPersistence = std::make_shared<LivePhotosPersister>(cache);
    auto searchIndexCatalog = std::make_shared<LiveSearchIndexCatalog>(
        photosPersistence, LiveSearchIndexCatalog::Services{machine.maintenance, embeddingStore, processing.ocr, processing.query,
                                                            semanticSearch, processing.siglipArtifactsResolve});

    // The eligibility checks get the same Photos provider and failure registry as the bundle, so
    // both sides work from one state. The readiness lambda holds its own share of the service,
    // since `machine.modelReadiness` is moved into the bundle later, and asks it anew on each
    // call.
    ScreenshotProcessingDependencies serviceDependencies = makeLiveProcessingDependencies(
        std::move(processing), makeLiveAssetEligibility(ledger.skippedAssets, photosLibrary, machine.failureRegistry),
        [readiness = machine.modelReadiness] { return readiness->searchModelReadiness(); });
    // Read before the dependencies are moved into the service. The machine's batch size thus
    // follows from the number of assets the service works on at once.
    const std::size_t batchSize = batchSizeForWidth(serviceDependencies.concurrentAssets);
    auto service = std::make_shared<ScreenshotProcessingService>(std::move(serviceDependencies));
    // Asks the same Photos service the fingerprint thumbnails come from.
    auto photosAssetExists = std::bind_front(&ScreenshotProcessingRunner::photosLibraryHasAsset, imageLoading.photos);
    // The batch service is moved into its provider, which keeps it alive for the runner.
    // `photosPersistence` is copied here because the bundle takes it too. The existence check
    // already holds its own copy of the Photos service, so moving `imageLoading` does not affect
    // it.
    auto runner = std::make_shared<ScreenshotProcessingRunner>(ScreenshotProcessingRunner::Dependencies{
        std::make_shared<LiveScreenshotProcessingProvider>(std::move(service)), std::move(coreProcessingLifecycle),
        photosPersistence, std::make_shared<LiveEmbeddingIndexMigrator>(embeddingStore),
        std::make_shared<LiveOrphanedAssetReclaimer>(machine.maintenance),
        std::make_shared<LiveSearchAssetMigrator>(semanticSearch), std::move(imageLoading), std::move(photosAssetExists)});
    // The last use of most locals, hence the moves. The failure registry is copied, so the
    // persistence object shares the one that the eligibility checks ask.
    ScreenshotStateMachineDependencies dependencies{std::move(machine.modelReadiness),
                                                    std::move(runner),
                                                    std::move(photosLibrary),
                                                    std::move(photosPersistence),
                                                    std::move(searchIndexCatalog),
                                                    std::make_shared<LiveProcessingPersistence>(cache, machine.failureRegistry),
                                                    std::move(machine.resources),
                                                    std::move(machine.network),
                                                    std::move(machine.finishedNotification),
                                                    std::move(machine.launchTiming)};
    dependencies.batchSize = batchSize;
    dependencies.photosLibraryName = std::move(machine.photosLibraryName);
    return dependencies;
}

} // namespace glimmerdeck::processing
