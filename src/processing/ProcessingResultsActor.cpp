/*
 * Collects the outcomes of a batch into separate sets and one failure list, from which snapshot
 * makes a combined result. One screenshot can be in several sets at once, as completion,
 * processing and missing vectors are recorded independently. Which assets are worth retrying is
 * settled only in snapshot, when all failures so far are known. A separate counter of network
 * failures in a row tells the caller when to give up on the remaining iCloud assets.
 */
#include "processing/ProcessingResultsActor.h"

#include "logging/AppLogger.h"

#include <QSet>

namespace glimmerdeck::processing {

using Kind = ScreenshotAssetProcessingOutcome::Disposition::Kind;

void ProcessingResultsActor::recordOutcome(const library::ScreenshotSource& screenshot,
                                           const ScreenshotAssetProcessingOutcome& outcome) {
    // A retryable failure makes the screenshot a retry candidate only if the outcome as a whole
    // failed; otherwise the failure is merely listed.
    const bool retryCandidate = outcome.disposition.kind == Kind::failed;
    for (const ProcessingFailure& failure : outcome.failures) {
        m_failures.append(failure);
        if (retryCandidate && failure.retryDisposition == ProcessingFailure::RetryDisposition::retryable) {
            m_retryableAssets.append(screenshot);
        }
    }
    if (outcome.coreProcessingCompleted) recordCoreCompleted(screenshot);
    if (outcome.disposition.kind == Kind::processed) recordProcessed(screenshot);
    if (outcome.missingVectors.text) m_textVectorMissingAssets.append(screenshot);
    if (outcome.missingVectors.visual) m_visualVectorMissingAssets.append(screenshot);
}

void ProcessingResultsActor::recordProcessed(const library::ScreenshotSource& screenshot) {
    m_processedAssets.append(screenshot);
}

void ProcessingResultsActor::recordCoreCompleted(const library::ScreenshotSource& screenshot) {
    m_coreCompletedAssets.append(screenshot);
}

void ProcessingResultsActor::recordNetworkFailure(const library::ScreenshotSource& screenshot,
                                                  bool countTowardConsecutiveFailure) {
    m_networkFailedAssets.append(screenshot);
    if (!countTowardConsecutiveFailure) return;
    ++m_consecutiveNetworkFailures;
    // Tested for equality so that the warning appears once as the limit is reached, not for each
    // further failure. After a reset it can appear again.
    if (m_consecutiveNetworkFailures == consecutiveNetworkFailureLimit) {
        AppLogger::warning(QStringLiteral("Reached %1 consecutive iCloud network failures in this batch — skipping "
                                          "remaining iCloud assets")
                               .arg(m_consecutiveNetworkFailures),
                           AppLogger::Category::searchIndexing);
    }
}

bool ProcessingResultsActor::shouldSkipRemainingICloudAssets() const {
    return m_consecutiveNetworkFailures >= consecutiveNetworkFailureLimit;
}

void ProcessingResultsActor::resetConsecutiveNetworkFailures() { m_consecutiveNetworkFailures = 0; }

ProcessingResultsSnapshot ProcessingResultsActor::snapshot() const {
    QSet<QString> blocked;
    for (const ProcessingFailure& failure : m_failures) {
        // One blocking failure outweighs any retryable ones of the same asset, whichever was
        // recorded first. A blocking failure without an asset id excludes no screenshot.
        if (failure.retryDisposition == ProcessingFailure::RetryDisposition::blocking && failure.assetID) {
            blocked.insert(*failure.assetID);
        }
    }
    // Filtering a copy leaves the collected set whole, so a snapshot can be taken midway and
    // recording can go on.
    ScreenshotAssetSet retryable = m_retryableAssets;
    retryable.retain([&](const library::ScreenshotSource& screenshot) { return !blocked.contains(screenshot.id()); });
    // The values are matched to the snapshot's fields by position, so their order must follow the
    // declaration there.
    return {m_processedAssets,  m_coreCompletedAssets,     m_failures,
            retryable,          m_networkFailedAssets,     m_textVectorMissingAssets,
            m_visualVectorMissingAssets};
}

} // namespace glimmerdeck::processing
