#pragma once

#include "library/ScreenshotSource.h"
#include "processing/ProcessingResultsSnapshot.h"
#include "processing/ScreenshotAssetProcessingOutcome.h"

#include <cstdint>

namespace glimmerdeck::processing {

// Gathers the outcomes of one batch, in the order its screenshots finish, and counts consecutive
// iCloud network failures so that the batch stops downloading after five in a row. One per batch;
// nothing is kept beyond it.
//
// Lives on the batch's thread (the main thread) and is touched only there; the batch's tasks run
// there too, so each call is atomic with respect to the others.
class ProcessingResultsActor {
public:
    static constexpr std::int64_t consecutiveNetworkFailureLimit = 5;

    // Files one finished screenshot: its failures in order; the screenshot as retryable when it
    // failed with a retryable failure; as core-completed, processed and lacking vectors as its
    // outcome says. The network bookkeeping comes through recordNetworkFailure.
    void recordOutcome(const library::ScreenshotSource& screenshot, const ScreenshotAssetProcessingOutcome& outcome);
    void recordProcessed(const library::ScreenshotSource& screenshot);
    void recordCoreCompleted(const library::ScreenshotSource& screenshot);
    // Adds the screenshot to the network-failed set; a counted failure also advances the
    // consecutive-failure count (warning once when it reaches the limit).
    void recordNetworkFailure(const library::ScreenshotSource& screenshot, bool countTowardConsecutiveFailure);
    // After five counted network failures in a row.
    bool shouldSkipRemainingICloudAssets() const;
    void resetConsecutiveNetworkFailures();

    // The retryable set leaves out every screenshot that also has a blocking failure.
    ProcessingResultsSnapshot snapshot() const;

private:
    ScreenshotAssetSet m_processedAssets;
    ScreenshotAssetSet m_coreCompletedAssets;
    QList<ProcessingFailure> m_failures;
    ScreenshotAssetSet m_retryableAssets;
    ScreenshotAssetSet m_networkFailedAssets;
    ScreenshotAssetSet m_textVectorMissingAssets;
    ScreenshotAssetSet m_visualVectorMissingAssets;
    std::int64_t m_consecutiveNetworkFailures = 0;
};

} // namespace glimmerdeck::processing
