#pragma once

#include "processing/ProcessingFailure.h"
#include "processing/ScreenshotAssetSet.h"

#include <QList>

namespace glimmerdeck::processing {

// What one batch's collector gathered, read once after every asset has finished. Every set is in the
// order the screenshots finished.
struct ProcessingResultsSnapshot {
    ScreenshotAssetSet processedAssets;
    ScreenshotAssetSet coreCompletedAssets;
    QList<ProcessingFailure> failures;
    // Screenshots that failed with a retryable failure and have no blocking one.
    ScreenshotAssetSet retryableAssets;
    ScreenshotAssetSet networkFailedAssets;
    // Screenshots with a processed marker that lack their text vector, or their tile vectors.
    ScreenshotAssetSet textVectorMissingAssets;
    ScreenshotAssetSet visualVectorMissingAssets;
};

} // namespace glimmerdeck::processing
