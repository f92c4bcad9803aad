/*
 * Judges the worker's answers for one batch and leaves a stored description or a recorded failure
 * behind for each screenshot that is still current. applyWorkerResults pairs answers with the
 * prepared screenshots and handles them one after another; applyWorkerResult picks the outcome,
 * storeAcceptedDescription writes an accepted text, and the remaining outcomes go to
 * recordFailure. Because each wait lets other operations change the service's state, revision and
 * work generation are tested again after a write, and an outdated screenshot ends as neither
 * accepted nor failed.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "descriptions/VisualDescriptionAcceptance.h"
#include "logging/AppLogger.h"

#include <array>

namespace glimmerdeck::descriptions {

using library::allLowOCRVisualDescriptionFailureReasons;
using AppLogger::Category;

namespace {

// A failure count of 0 and no retry time wipe the failure history of the record this one replaces.
// The refresh is marked pending because search has not yet taken in the new text.
LowOCRVisualDescriptionService::Dependencies::Record acceptedRecord(const QString& text, const QString& inputHash,
                                                                    const QDateTime& now) {
    library::LowOCRVisualDescriptionRecord record;
    record.description = text;
    record.modelID = library::LowOCRVisualDescriptionRecord::currentModelID;
    record.inputHash = inputHash;
    record.generatedAt = now;
    record.failureCount = 0;
    record.metadataRefreshPending = true;
    return record;
}

} // namespace

QCoro::Task<> LowOCRVisualDescriptionService::applyWorkerResults(QList<LowOCRVisualWorkerResponse::Result> results,
                                                                 QList<PreparedAsset> prepared, CancellationToken token) {
    // The first answer for an id wins and later duplicates are dropped. The loop below walks the
    // prepared screenshots, not the answers, so an answer with an unknown id is never applied and
    // a screenshot without an answer is still handled.
    QHash<QString, LowOCRVisualWorkerResponse::Result> byId;
    for (const auto& result : results)
        if (!byId.contains(result.id)) byId.insert(result.id, result);

    int accepted = 0;
    // Indexed by the numeric value of the reason and read back through
    // allLowOCRVisualDescriptionFailureReasons, so that array must list the reasons in the order
    // of their values, starting at 0.
    std::array<int, allLowOCRVisualDescriptionFailureReasons.size()> counts{};
    for (const PreparedAsset& asset : prepared) {
        // Cancellation takes effect between screenshots: results already applied stay stored, and
        // the rest are left without a record.
        token.throwIfCancelled();
        const auto found = byId.constFind(asset.assetId);
        std::optional<LowOCRVisualWorkerResponse::Result> result;
        if (found != byId.cend()) result = *found;
        auto applying = applyWorkerResult(std::move(result), asset);
        const WorkerResultOutcome outcome = co_await std::move(applying);
        if (outcome.accepted) ++accepted;
        else if (outcome.failure) ++counts[std::size_t(*outcome.failure)];
    }

    QStringList reasons;
    for (std::size_t index = 0; index < counts.size(); ++index)
        if (counts[index] > 0)
            reasons.append(rawValue(allLowOCRVisualDescriptionFailureReasons[index]) + QLatin1Char('=') +
                           QString::number(counts[index]));
    // A batch without recorded failures is not logged, even when screenshots were skipped as
    // outdated.
    if (reasons.isEmpty()) co_return;
    AppLogger::warning(QStringLiteral("Low-OCR visual batch completed: accepted=%1, %2")
                           .arg(accepted)
                           .arg(reasons.join(QStringLiteral(", "))),
                       Category::searchIndexing);
}

QCoro::Task<LowOCRVisualDescriptionService::WorkerResultOutcome>
LowOCRVisualDescriptionService::applyWorkerResult(std::optional<LowOCRVisualWorkerResponse::Result> result,
                                                  PreparedAsset prepared) {
    if (!isPreparedAssetCurrent(prepared)) co_return WorkerResultOutcome{};

    // The order matters: an answer carrying an error counts as generationError even if it also has
    // a text.
    std::optional<FailureReason> failure;
    if (!result) failure = FailureReason::missingResult;
    else if (result->error) failure = FailureReason::generationError;
    else if (!result->rawDescription) failure = FailureReason::emptyOutput;

    if (!failure) {
        const VisualDescriptionAcceptance verdict = acceptVisualDescription(*result->rawDescription);
        if (const auto* rejected = std::get_if<FailureReason>(&verdict)) {
            failure = *rejected;
        } else {
            auto storing = storeAcceptedDescription(std::get<QString>(verdict), prepared);
            const StoreAcceptedOutcome stored = co_await std::move(storing);
            switch (stored) {
            case StoreAcceptedOutcome::stored:
                // An earlier failure may have left a retry waiting. The timer may be set for
                // exactly that entry, so it is set anew once the entry is gone.
                if (removeScheduledRetry(prepared.assetId)) {
                    rescheduleTransientRetryTimer();
                    updateSearchImprovementStatus();
                }
                if (isPreparedAssetCurrent(prepared)) notePendingRefresh(prepared.assetId, prepared.revision);
                co_return WorkerResultOutcome{.accepted = true, .failure = {}};
            case StoreAcceptedOutcome::superseded: co_return WorkerResultOutcome{};
            // The break leaves only the switch, so a failed write goes on to recordFailure below
            // like a rejected text.
            case StoreAcceptedOutcome::writeFailed: failure = FailureReason::workerFailure; break;
            }
        }
    }
    auto recording = recordFailure(prepared, *failure);
    co_await std::move(recording);
    co_return WorkerResultOutcome{.accepted = false, .failure = failure};
}

QCoro::Task<LowOCRVisualDescriptionService::StoreAcceptedOutcome>
LowOCRVisualDescriptionService::storeAcceptedDescription(QString text, PreparedAsset prepared) {
    bool stored = true;
    try {
        auto storing = m_dependencies.storeRecord(prepared.assetId,
                                                  acceptedRecord(text, prepared.inputHash, m_dependencies.now()));
        co_await std::move(storing);
    } catch (...) {
        stored = false;
    }
    if (!stored) co_return StoreAcceptedOutcome::writeFailed;
    // Sent as soon as the write has succeeded, before it is known whether the record may stay.
    m_dependencies.postMetadataInvalidation({prepared.assetId});
    // The screenshot may have changed during the write. Its new record then describes an outdated
    // image and is taken out again.
    if (isPreparedAssetCurrent(prepared)) co_return StoreAcceptedOutcome::stored;
    try {
        auto removing = m_dependencies.removeRecord(prepared.assetId);
        co_await std::move(removing);
    } catch (...) {
        // The record of an outdated image stays only if it cannot be removed either.
    }
    co_return StoreAcceptedOutcome::superseded;
}

// Screenshots that are no longer current are passed over inside recordFailure.
QCoro::Task<> LowOCRVisualDescriptionService::recordWorkerFailureForBatch(QList<PreparedAsset> prepared) {
    for (const PreparedAsset& asset : prepared) {
        auto recording = recordFailure(asset, FailureReason::workerFailure);
        co_await std::move(recording);
    }
    AppLogger::warning(QStringLiteral("Low-OCR visual worker failed for %1 asset(s)").arg(prepared.size()),
                       Category::searchIndexing);
}

} // namespace glimmerdeck::descriptions
