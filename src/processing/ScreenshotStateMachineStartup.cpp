// Startup reconciliation: once per launch, the ledger and the readiness flags are set against what the
// cache database and the vector store hold. Later in the session, the processed screenshots that still
// lack search data are admitted once more, as the models that make it become ready. Both read the
// missing vectors from the stores, so what a run left out survives a restart.
#include "processing/ScreenshotStateMachine.h"

#include "library/PhotosAsset.h"
#include "processing/ProcessingLog.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

QCoro::Task<> ScreenshotStateMachine::reconcileStartupState() { return reconcileStartup(QPointer(this)); }

bool ScreenshotStateMachine::isStartupBarrierIntact(const QUuid& savedBarrierToken) const {
    return savedBarrierToken == m_resetPersistenceBarrierTaskToken && !m_isDestructiveResetQuiescing;
}

void ScreenshotStateMachine::markLaunchPhase(LaunchPhase phase) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase);
}

QCoro::Task<> ScreenshotStateMachine::reconcileStartup(QPointer<ScreenshotStateMachine> self) {
    const QUuid savedBarrierToken = self->m_resetPersistenceBarrierTaskToken;
    // The catalog outlives this pass even if the machine does not.
    const std::shared_ptr<SearchIndexCatalogProviding> catalog = self->m_dependencies.searchIndexCatalog;
    self->loadInitialLoadComplete();
    co_await self->detectInterruptedSession();
    if (!self) co_return;
    self->markLaunchPhase(LaunchPhase::checkpointEnd);

    SearchIndexCatalogSnapshot snapshot = co_await catalog->catalogSnapshot();
    if (!self) co_return;
    self->markLaunchPhase(LaunchPhase::catalogSnapshotEnd);
    if (!self->isStartupBarrierIntact(savedBarrierToken)) co_return;
    // A screenshot that lacks only vectors whose model is not ready stays done for now: admitting it
    // again would make nothing. The backfill takes it once the model is ready.
    self->restrictToReadyModels(snapshot);

    QSet<QString> embedded = snapshot.semanticIDs;
    embedded.unite(snapshot.visualIDs);
    if (!snapshot.sqliteCatalogsAvailable) {
        self->m_ledger->knownEmbeddingIDs = embedded;
        Log::warning(QStringLiteral("StateMachine: SQLite index catalogs unavailable; startup reconciliation deferred"));
        self->finishStartupReconciliation();
        co_return;
    }
    // Searchable: recognised text and a stored embedding, or a processed document whose vectors are
    // still to come (its words find it). Only their count is wanted, and those with an embedding but
    // without query metadata, so the set itself is never built.
    qsizetype searchableCount = 0;
    QStringList withoutQueryMetadata;
    for (const QString& id : std::as_const(snapshot.ocrIDs)) {
        if (!embedded.contains(id)) continue;
        ++searchableCount;
        if (!snapshot.queryIDs.contains(id)) withoutQueryMetadata.append(id);
    }
    for (const QString& id : std::as_const(snapshot.queryIDs)) {
        if (!embedded.contains(id) && snapshot.semanticDocumentIDs.contains(id)) ++searchableCount;
    }

    const QSet<QString> withoutTextEmbedding = snapshot.documentsMissingTextEmbedding();
    if (!withoutTextEmbedding.isEmpty()) {
        Log::debug(QStringLiteral("StateMachine: %1 asset(s) have OCR text but no text embedding — re-enqueuing for "
                                  "backfill (no image decode required)")
                       .arg(withoutTextEmbedding.size()));
    }
    self->healStartupReadiness(searchableCount, snapshot.semanticCatalogAvailable && snapshot.visualCatalogAvailable);

    // The markers grow from the snapshot's own set, which nothing reads afterwards.
    QSet<QString> markers = co_await repairQueryMetadata(catalog, std::move(snapshot.queryIDs), std::move(withoutQueryMetadata));
    if (!self || !self->isStartupBarrierIntact(savedBarrierToken)) co_return;
    self->markLaunchPhase(LaunchPhase::catalogRepairEnd);

    // The snapshot's missing index data for the markers, found in one walk, each rule with its line.
    SearchIndexCatalogSnapshot::ProcessedGaps gaps = snapshot.processedGaps(markers);
    QSet<QString> backfill = std::move(gaps.missingVisualEmbedding);
    if (!backfill.isEmpty()) {
        Log::debug(QStringLiteral("StateMachine: %1 asset(s) have query metadata but no SigLIP 2 embedding — "
                                  "re-enqueuing for source-aware visual backfill")
                       .arg(backfill.size()));
    }
    if (!gaps.missingFingerprint.isEmpty()) {
        Log::debug(QStringLiteral("StateMachine: %1 asset(s) have query metadata but no durable fingerprint — "
                                  "re-enqueuing for fingerprint repair")
                       .arg(gaps.missingFingerprint.size()));
    }
    backfill.unite(gaps.missingFingerprint).unite(withoutTextEmbedding);
    // Vectors alone never make a screenshot processed: without its marker or its text (a cache
    // database lost or begun anew) it is processed again, its vectors kept where they still agree.
    if (markers.isEmpty() && snapshot.ocrIDs.isEmpty() && !embedded.isEmpty()) {
        self->beginIndexRebuild(QStringLiteral("the cache database is empty while the vector store holds %1 screenshot(s)")
                                    .arg(embedded.size()));
    }
    embedded.removeIf([&](const QString& id) { return !markers.contains(id) && !snapshot.ocrIDs.contains(id); });
    co_await applyStartupCatalog(self, snapshot, std::move(markers), std::move(embedded), std::move(backfill), gaps.withoutEmbedding,
                                 savedBarrierToken);
}

void ScreenshotStateMachine::healStartupReadiness(qsizetype searchableCount, bool vectorCatalogsAvailable) {
    if (searchableCount > 0) {
        if (!m_isInitialLoadComplete) {
            Log::debug(QStringLiteral("StateMachine: Healing startup readiness from %1 cached searchable assets").arg(searchableCount));
            setInitialLoadComplete(true);
        } else if (!m_isSearchIndexReady) {
            Log::debug(QStringLiteral("StateMachine: Healing stale startup search readiness from %1 cached searchable assets")
                           .arg(searchableCount));
            setSearchIndexReady(true);
        }
        return;
    }
    // With a vector catalogue unreadable, nothing searchable is no proof of an empty library.
    if (vectorCatalogsAvailable && (m_isInitialLoadComplete || m_isSearchIndexReady)) {
        Log::warning(QStringLiteral("StateMachine: Clearing stale startup readiness flags with empty processed cache"));
        setInitialLoadComplete(false);
    }
}

QCoro::Task<QSet<QString>> ScreenshotStateMachine::repairQueryMetadata(std::shared_ptr<SearchIndexCatalogProviding> catalog,
                                                                       QSet<QString> queryIDs, QStringList missing) {
    if (missing.isEmpty()) co_return queryIDs;
    Log::debug(QStringLiteral("StateMachine: Repairing cached query metadata for %1 startup asset(s)").arg(missing.size()));
    const QSet<QString> rebuilt = co_await catalog->rebuildProcessingMarkers(std::move(missing));
    co_return queryIDs.unite(rebuilt);
}

QCoro::Task<> ScreenshotStateMachine::applyStartupCatalog(QPointer<ScreenshotStateMachine> self, SearchIndexCatalogSnapshot snapshot,
                                                          QSet<QString> markers, QSet<QString> embedded, QSet<QString> backfill,
                                                          qsizetype withoutEmbedding, QUuid savedBarrierToken) {
    const qsizetype markerCount = markers.size();
    QSet<QString> processed = std::move(markers);
    processed.subtract(backfill);
    ScreenshotWorkLedger& ledger = *self->m_ledger;
    ledger.knownEmbeddingIDs = embedded.subtract(backfill);
    ledger.processedAssetIDs = processed;

    const std::shared_ptr<PhotosPersisting> photos = self->m_dependencies.photosPersistence;
    QSet<QString> fingerprints = co_await photos->photosMetadataFingerprints(processed);
    if (!self || !self->isStartupBarrierIntact(savedBarrierToken)) co_return;
    self->markLaunchPhase(LaunchPhase::catalogFingerprintsEnd);
    ledger.knownMetadataFingerprints = std::move(fingerprints);

    Log::debug(QStringLiteral("StateMachine: Loaded %1 processed assets (query: %2, semantic: %3, siglip2: %4, fingerprints: %5, "
                              "no embedding: %6)")
                   .arg(processed.size())
                   .arg(markerCount)
                   .arg(snapshot.semanticIDs.size())
                   .arg(snapshot.visualIDs.size())
                   .arg(snapshot.fingerprintIDs.size())
                   .arg(withoutEmbedding));
    Log::debug(QStringLiteral("StateMachine: Loaded %1 metadata fingerprints for processed iCloud assets")
                   .arg(ledger.knownMetadataFingerprints.size()));
    if (withoutEmbedding > 0) Log::debug(QStringLiteral("StateMachine: %1 processed assets have no stored embedding").arg(withoutEmbedding));
    const qsizetype photosCount = std::count_if(processed.cbegin(), processed.cend(), [](const QString& id) {
        return id.startsWith(library::PhotosAsset::idPrefix);
    });
    Log::debug(QStringLiteral("StateMachine: %1 of %2 processed IDs are Photos library assets").arg(photosCount).arg(processed.size()));
    self->finishStartupReconciliation();
}

void ScreenshotStateMachine::finishStartupReconciliation() {
    m_isStartupReconciled = true;
    startVectorBackfillIfReady();
}

void ScreenshotStateMachine::restrictToReadyModels(SearchIndexCatalogSnapshot& snapshot) const {
    const models::SearchModelReadiness models = m_dependencies.modelReadiness->searchModelReadiness();
    snapshot.canProcessSemanticEmbeddings = snapshot.canProcessSemanticEmbeddings && models.semantic.isReady();
    snapshot.canProcessVisualEmbeddings = snapshot.canProcessVisualEmbeddings && models.visual.isReady();
}

void ScreenshotStateMachine::startVectorBackfillIfReady() {
    if (!m_isStartupReconciled) return;
    // Without a ready model there is only the fingerprint rule, and startup reconciliation has just
    // admitted those screenshots again.
    const models::SearchModelReadiness models = m_dependencies.modelReadiness->searchModelReadiness();
    if (!models.semantic.isReady() && !models.visual.isReady()) return;
    TaskHandle::start([self = QPointer(this)](CancellationToken) { return backfillMissingVectors(self); });
}

QCoro::Task<QSet<QString>> ScreenshotStateMachine::vectorsAwaitingBackfill(QPointer<ScreenshotStateMachine> self,
                                                                           QSet<QString> processed) {
    if (!self) co_return {};
    const std::shared_ptr<SearchIndexCatalogProviding> catalog = self->m_dependencies.searchIndexCatalog;
    SearchIndexCatalogSnapshot snapshot = co_await catalog->catalogSnapshot();
    if (!self) co_return {};
    self->restrictToReadyModels(snapshot);
    const SearchIndexCatalogSnapshot::IndexDataGaps gaps = snapshot.indexDataGaps(processed);
    const BackfillAdmissions& admitted = self->m_vectorBackfilled;
    co_return (gaps.textEmbedding - admitted.textEmbedding) | (gaps.visualEmbedding - admitted.visualEmbedding);
}

QCoro::Task<> ScreenshotStateMachine::backfillMissingVectors(QPointer<ScreenshotStateMachine> self) {
    if (!self) co_return;
    const QUuid savedBarrierToken = self->m_resetPersistenceBarrierTaskToken;
    const std::shared_ptr<SearchIndexCatalogProviding> catalog = self->m_dependencies.searchIndexCatalog;
    // Only what was processed before the stores were read: a screenshot that finishes meanwhile may
    // have its vectors written after its catalogue was read.
    const QSet<QString> processedBefore = self->m_ledger->processedAssetIDs;
    SearchIndexCatalogSnapshot snapshot = co_await catalog->catalogSnapshot();
    if (!self || !self->isStartupBarrierIntact(savedBarrierToken) || self->m_isTerminationQuiescing) co_return;
    self->restrictToReadyModels(snapshot);

    // Each lack admits a screenshot once: one whose vector cannot be made is not taken again and again.
    const ScreenshotWorkLedger& ledger = *self->m_ledger;
    const SearchIndexCatalogSnapshot::IndexDataGaps gaps = snapshot.indexDataGaps(processedBefore);
    BackfillAdmissions& admitted = self->m_vectorBackfilled;
    QSet<QString> chosen;
    const auto take = [&](const QSet<QString>& gap, QSet<QString>& admittedFor) {
        for (const QString& id : gap) {
            if (!processedBefore.contains(id) || !ledger.processedAssetIDs.contains(id) || admittedFor.contains(id)) continue;
            admittedFor.insert(id);
            chosen.insert(id);
        }
    };
    take(gaps.textEmbedding, admitted.textEmbedding);
    take(gaps.visualEmbedding, admitted.visualEmbedding);
    take(gaps.fingerprint, admitted.fingerprint);
    QStringList missing(chosen.cbegin(), chosen.cend());
    missing.sort();
    ScreenshotAssetSet requeued;
    for (const QString& id : std::as_const(missing)) {
        // A file that is gone stays as it is; its removal reaches the ledger as a library event.
        if (const std::optional<library::ScreenshotSource> source = library::ScreenshotSource::fromAssetId(id)) {
            requeued.append(*source);
        }
    }
    const qsizetype added = self->readmitProcessedAssets(requeued);
    if (added < 1) co_return;
    Log::debug(QStringLiteral("StateMachine: Re-queued %1 processed asset(s) with incomplete search data for backfill").arg(added));
    if (self->m_currentState.kind == State::Case::ready || self->m_currentState.kind == State::Case::idle) {
        self->processAnyPendingAssets();
    }
}

} // namespace glimmerdeck::processing
