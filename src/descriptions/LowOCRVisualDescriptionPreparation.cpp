/*
 * Turns a screenshot into worker input, a JPEG with its hash, or withdraws its stored record when
 * its text or image size rules it out. After an await, isAssetCurrent decides whether the result
 * still counts; stale work ends without touching the queue.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "analysis/LowOCRText.h"
#include "descriptions/VisualImageGate.h"
#include "descriptions/VisualInputHash.h"
#include "descriptions/WorkerJPEG.h"

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;

QCoro::Task<std::optional<LowOCRVisualDescriptionService::PreparedInput>>
LowOCRVisualDescriptionService::prepareAsset(ScreenshotSource source, int revision, quint64 generation) {
    const QString id = source.id();
    auto fetching = m_dependencies.cachedOCR(id);
    const std::optional<QString> text = co_await std::move(fetching);
    if (!isAssetCurrent(id, revision, generation)) co_return std::nullopt;

    bool eligible = isLowOCRText(text);
    if (eligible) {
        auto loading = m_dependencies.loadImage(source, VisualSettingsFingerprint::maxLongSide);
        const std::optional<QImage> image = co_await std::move(loading);
        // A failed load is no verdict on eligibility, so the record is left as it is.
        if (!image || !isAssetCurrent(id, revision, generation)) co_return std::nullopt;
        eligible = passesVisualImageGate(image->size());
        if (eligible) {
            std::optional<QByteArray> jpeg = encodeWorkerJPEG(*image);
            if (!jpeg) co_return std::nullopt;
            const QString inputHash = computeVisualInputHash(*jpeg, m_dependencies.settings->text());
            co_return PreparedInput{std::move(*jpeg), inputHash};
        }
    }

    auto withdrawing = withdrawIneligibleAsset(id, revision, generation);
    const bool withdrawn = co_await std::move(withdrawing);
    // False means that the record could not be read or written, so a screenshot that is still
    // current goes back to reconciliation for another try.
    if (!withdrawn && isAssetCurrent(id, revision, generation)) requeueForReconciliation(source, revision, generation);
    co_return std::nullopt;
}

QCoro::Task<bool> LowOCRVisualDescriptionService::withdrawIneligibleAsset(QString assetId, int revision,
                                                                          quint64 generation) {
    auto reading = readRecord(assetId);
    const RecordRead read = co_await std::move(reading);
    if (read.failed) co_return false;
    const std::optional<Record>& record = read.record;
    // Nothing stored means nothing to withdraw. Stale work also reports success, which keeps the
    // caller from queueing it again.
    if (!record || !isAssetCurrent(assetId, revision, generation)) co_return true;
    // An already withdrawn record needs no second write, only its refresh.
    if (record->isWithdrawn()) {
        notePendingRefresh(assetId, revision);
        co_return true;
    }
    bool stored = true;
    try {
        auto storing = m_dependencies.storeRecord(assetId, Record::metadataRefreshTombstone(m_settingsHash));
        co_await std::move(storing);
    } catch (...) {
        stored = false;
    }
    if (!stored) co_return false;
    // Posted even if the screenshot changed during the write, because the stored record did
    // change.
    m_dependencies.postMetadataInvalidation({assetId});
    if (isAssetCurrent(assetId, revision, generation)) {
        if (removeScheduledRetry(assetId)) {
            rescheduleTransientRetryTimer();
            updateSearchImprovementStatus();
        }
        notePendingRefresh(assetId, revision);
    }
    co_return true;
}

} // namespace glimmerdeck::descriptions
