// Every trace a screenshot leaves (ledger, retries, counters, resume and startup-lock sets) kept
// consistent when it is removed, when the Photos source is switched off and when its file is renamed.
#include "processing/ScreenshotStateMachine.h"

#include "library/PhotosAsset.h"
#include "processing/ProcessingLog.h"

#include <algorithm>
#include <functional>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

namespace {
// Swaps the old screenshot for the replacement where it stands; when the set already holds the
// replacement, the old one only leaves. True when the old one was there.
bool replaceInPlace(ScreenshotAssetSet& assets, const QString& oldId, const library::ScreenshotSource& replacement) {
    const auto position = assets.indexOf(oldId);
    if (!position) return false;
    assets.remove(oldId);
    assets.insert(replacement, *position);
    return true;
}

void rekey(QSet<QString>& ids, const QString& oldId, const QString& newId) {
    if (ids.remove(oldId)) ids.insert(newId);
}

std::int64_t lowered(std::int64_t value, std::int64_t by) { return std::max<std::int64_t>(value - by, 0); }
} // namespace

ScreenshotStateMachine::RemovalCounts ScreenshotStateMachine::countTrackedRemovals(const QSet<QString>& assetIds) const {
    const ScreenshotWorkLedger& ledger = *m_ledger;
    const ScreenshotAssetSet& networkPending = m_networkRetryController.pendingAssets();
    RemovalCounts counts;
    for (const QString& id : assetIds) {
        const bool processed = ledger.processedSessionAssetIDs.contains(id);
        const bool waitsForNetwork = networkPending.contains(id);
        counts.processed += processed;
        counts.networkPending += waitsForNetwork;
        counts.inFlight += !processed && !waitsForNetwork && ledger.pendingOrProcessingIDs.contains(id);
    }
    return counts;
}

void ScreenshotStateMachine::applyRemovalCounts(const RemovalCounts& counts) {
    const std::int64_t total = counts.processed + counts.inFlight + counts.networkPending;
    if (total <= 0) return;
    setIfChanged(m_cumulativeProcessingCount, lowered(m_cumulativeProcessingCount, total),
                 &ScreenshotStateMachine::cumulativeProcessingCountChanged);
    setIfChanged(m_sessionLoadedCount, lowered(m_sessionLoadedCount, total), &ScreenshotStateMachine::sessionLoadedCountChanged);
    setIfChanged(m_sessionCompletedCount, lowered(m_sessionCompletedCount, counts.processed),
                 &ScreenshotStateMachine::sessionCompletedCountChanged);
    setIfChanged(m_assetsActuallyProcessedThisSession, lowered(m_assetsActuallyProcessedThisSession, counts.processed),
                 &ScreenshotStateMachine::assetsActuallyProcessedThisSessionChanged);
}

void ScreenshotStateMachine::rebuildProcessedSessionAssetIDs() {
    ScreenshotWorkLedger& ledger = *m_ledger;
    ledger.processedSessionAssetIDs.clear();
    ledger.processedSessionAssetIDs.reserve(static_cast<qsizetype>(ledger.processedAssets.size()));
    for (const auto& asset : ledger.processedAssets) ledger.processedSessionAssetIDs.insert(asset.id());
}

void ScreenshotStateMachine::removeTrackedAssets(const QSet<QString>& assetIds, const RemovalCounts& counts,
                                                 bool releaseInFlight) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    ledger.pendingAssets.removeIds(assetIds);
    // The same as rebuilding the session's ids from the purged list, without walking all of it.
    if (ledger.processedAssets.removeIds(assetIds) > 0) ledger.processedSessionAssetIDs.subtract(assetIds);
    if (releaseInFlight) ledger.pendingOrProcessingIDs.subtract(assetIds);
    m_networkRetryController.forgetAssets(assetIds);
    ledger.processedAssetIDs.subtract(assetIds);
    ledger.knownEmbeddingIDs.subtract(assetIds);
    for (const QString& id : assetIds) ledger.blockedPhotosRevisions.remove(id);
    applyRemovalCounts(counts);
}

ScreenshotStateMachine::TrackingCountsSnapshot ScreenshotStateMachine::trackingCountsSnapshot() const {
    const ScreenshotWorkLedger& ledger = *m_ledger;
    return {ledger.processedAssetIDs.size(),
            ledger.knownEmbeddingIDs.size(),
            static_cast<std::int64_t>(ledger.pendingAssets.size()),
            static_cast<std::int64_t>(ledger.processedAssets.size()),
            ledger.pendingOrProcessingIDs.size(),
            m_networkRetryController.pendingCount(),
            m_cumulativeProcessingCount,
            m_sessionLoadedCount,
            m_sessionCompletedCount};
}

void ScreenshotStateMachine::clearPhotosProcessingState() {
    const QString& prefix = library::PhotosAsset::idPrefix;
    const auto isPhotos = [&prefix](const QString& id) { return id.startsWith(prefix); };
    const auto isPhotosAsset = [&isPhotos](const library::ScreenshotSource& asset) { return isPhotos(asset.id()); };
    ScreenshotWorkLedger& ledger = *m_ledger;

    QSet<QString> retried;
    for (auto it = m_processingRetryController->entries().cbegin(); it != m_processingRetryController->entries().cend(); ++it) {
        if (isPhotos(it.key())) retried.insert(it.key());
    }
    for (const QString& id : m_processingRetryController->exhaustedAssetIDs()) {
        if (isPhotos(id)) retried.insert(id);
    }
    if (!retried.isEmpty()) dropProcessingRetries(retried, QStringLiteral("processing retry source was removed"));

    const TrackingCountsSnapshot before = trackingCountsSnapshot();
    QSet<QString> tracked;
    for (const auto& asset : ledger.processedAssets) {
        if (isPhotosAsset(asset)) tracked.insert(asset.id());
    }
    for (const QString& id : ledger.pendingOrProcessingIDs) {
        if (isPhotos(id)) tracked.insert(id);
    }
    for (const auto& asset : m_networkRetryController.pendingAssets()) {
        if (isPhotosAsset(asset)) tracked.insert(asset.id());
    }
    const RemovalCounts counts = countTrackedRemovals(tracked);

    ledger.processedAssetIDs.removeIf(isPhotos);
    ledger.knownEmbeddingIDs.removeIf(isPhotos);
    ledger.pendingAssets.retain(std::not_fn(isPhotosAsset));
    ledger.processedAssets.retain(std::not_fn(isPhotosAsset));
    rebuildProcessedSessionAssetIDs();
    ledger.pendingOrProcessingIDs.removeIf(isPhotos);
    ledger.knownMetadataFingerprints.clear();
    ledger.blockedPhotosRevisions.clear();
    m_networkRetryController.forgetAssetsWithIdPrefix(prefix);
    applyRemovalCounts(counts);

    if (m_activeProcessingSources.remove(iCloudSource)) Q_EMIT activeProcessingSourcesChanged();
    if (m_currentProcessingFolderName == iCloudSource) {
        setIfChanged(m_currentProcessingFolderName, QString(), &ScreenshotStateMachine::currentProcessingFolderNameChanged);
    }
    setTotalExpectedSourceCount(0);
    setSessionFetchedSourceCount(0);
    if (ledger.pendingAssets.isEmpty() && ledger.pendingOrProcessingIDs.isEmpty() &&
        m_networkRetryController.pendingAssets().isEmpty()) {
        setIfChanged(m_cumulativeProcessingCount, std::int64_t{0}, &ScreenshotStateMachine::cumulativeProcessingCountChanged);
        setIfChanged(m_sessionLoadedCount, std::int64_t{0}, &ScreenshotStateMachine::sessionLoadedCountChanged);
        setIfChanged(m_sessionCompletedCount, std::int64_t{0}, &ScreenshotStateMachine::sessionCompletedCountChanged);
        applySourceLoadingChange(SourceLoadingChange::finishFetchingKeepingWindows);
    }
    refreshLoadingProgress();

    const TrackingCountsSnapshot after = trackingCountsSnapshot();
    Log::debug(QStringLiteral("StateMachine: Cleared Photos processing state - removed %1 processed IDs, %2 embedding IDs, "
                              "%3 pending assets, %4 processed-batch assets, %5 in-flight IDs, %6 network-pending; "
                              "counts %7->%8, loaded %9->%10, completed %11->%12")
                   .arg(before.processedIDs - after.processedIDs)
                   .arg(before.embeddingIDs - after.embeddingIDs)
                   .arg(before.pendingAssets - after.pendingAssets)
                   .arg(before.processedAssets - after.processedAssets)
                   .arg(before.inFlightIDs - after.inFlightIDs)
                   .arg(before.networkPending - after.networkPending)
                   .arg(before.cumulativeProcessingCount)
                   .arg(after.cumulativeProcessingCount)
                   .arg(before.sessionLoadedCount)
                   .arg(after.sessionLoadedCount)
                   .arg(before.sessionCompletedCount)
                   .arg(after.sessionCompletedCount));
}

void ScreenshotStateMachine::forgetAssets(const QSet<QString>& assetIds) {
    if (assetIds.isEmpty()) return;
    dropProcessingRetries(assetIds, QStringLiteral("processing retry assets were removed"));
    for (const QString& assetId : assetIds) {
        m_ledger->processedAssetIDs.remove(assetId);
        m_ledger->knownEmbeddingIDs.remove(assetId);
        m_ledger->blockedPhotosRevisions.remove(assetId);
    }
}

QCoro::Task<> ScreenshotStateMachine::trackFileRename(QString oldId, library::ScreenshotSource replacement,
                                                      FileRenameOperation rename) {
    // The run whose batch holds the old screenshot must end before its file moves.
    const bool held = m_ledger->inFlightBatchAssets.contains(oldId);
    const std::shared_ptr<TaskHandle> holdingRun = held ? m_processingTask : nullptr;
    const auto pending = m_fileRenames.begin(oldId, replacement, held ? m_activeProcessingTaskToken : QUuid());
    const QPointer<ScreenshotStateMachine> self(this);
    std::exception_ptr error;
    try {
        if (holdingRun) co_await TaskHandle::finished(holdingRun);
        co_await rename();
        if (self) self->applyFileRename(oldId, replacement);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        self->m_fileRenames.end(pending);
        self->replanProcessingRetries(QStringLiteral("file rename finished"));
    }
    // Runs waiting for this rename wake up with its outcome, even when the machine is gone.
    if (error) {
        pending->outcome.setError(error);
        std::rethrow_exception(error);
    }
    pending->outcome.setValue();
}

void ScreenshotStateMachine::applyFileRename(const QString& oldId, const library::ScreenshotSource& replacement) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    const QString newId = replacement.id();
    rekey(ledger.processedAssetIDs, oldId, newId);
    rekey(ledger.knownEmbeddingIDs, oldId, newId);
    m_processingRetryController->migrateAsset(oldId, replacement);
    moveStartupAndResumeTracking(oldId, newId);
    if (replaceInPlace(ledger.processedAssets, oldId, replacement)) rebuildProcessedSessionAssetIDs();
    replaceInPlace(ledger.pendingAssets, oldId, replacement);
    ledger.pendingOrProcessingIDs.remove(oldId);
}

QCoro::Task<ScreenshotAssetSet> ScreenshotStateMachine::resolvePendingFileRename(ScreenshotAssetSet batch, QUuid runToken,
                                                                                 CancellationToken cancel) {
    const QPointer<ScreenshotStateMachine> self(this);
    std::vector<std::shared_ptr<FileRenameTracker::Rename>> waited;
    // One rename at a time, looking again after each: a renamed screenshot may be the old one of another rename.
    for (;;) {
        const auto concerning = m_fileRenames.concerning(batch, runToken, waited);
        if (concerning.empty()) co_return batch;
        const std::shared_ptr<FileRenameTracker::Rename> rename = concerning.front();
        waited.push_back(rename);
        bool succeeded = true;
        try {
            co_await rename->outcome.result(cancel);
        } catch (...) {
            succeeded = false;
        }
        if (!self || cancel.isCancelled()) co_return batch;
        if (succeeded) batch = FileRenameTracker::renamed(batch, *rename);
    }
}

} // namespace glimmerdeck::processing
