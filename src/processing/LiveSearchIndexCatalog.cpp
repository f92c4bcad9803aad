/*
 * Builds one picture of which assets each search index already holds. Pending deletions are
 * retried first, then the catalogs are read side by side, and ids still waiting for deletion are
 * taken out of every set. Failures are reported through availability flags next to the sets, so a
 * reader must look at the flags before taking an absent id as missing work.
 */
#include "processing/LiveSearchIndexCatalog.h"

#include "core/CancellationToken.h"
#include "processing/ProcessingLog.h"

#include <exception>

namespace glimmerdeck::processing {

QCoro::Task<library::PersistentIDCatalogSnapshot> LiveSearchIndexCatalog::fingerprintCatalogSnapshot() {
    bool failed = false;
    QSet<QString> ids;
    try {
        ids = co_await fingerprintPersistence->fingerprintCatalog();
    } catch (const CancellationError&) {
        // Cancellation travels on to the caller instead of being reported as an unavailable
        // catalog.
        throw;
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed) {
        ProcessingLog::warning(QStringLiteral("SQLite: Fingerprint asset catalog unavailable; startup reconciliation deferred"));
        // Marked unavailable rather than returned as an empty set, which would read as no asset
        // having a fingerprint.
        co_return library::PersistentIDCatalogSnapshot::unavailable();
    }
    co_return library::PersistentIDCatalogSnapshot{std::move(ids), true};
}

QCoro::Task<std::pair<EmbeddingCatalogSnapshot, EmbeddingCatalogSnapshot>> LiveSearchIndexCatalog::recognisedTextCatalogs() {
    EmbeddingCatalogSnapshot all = co_await m_services.ocr.cachedTextCatalog();
    // The second read works on the result of the first, so these two cannot overlap. `all` is
    // moved only after both are done.
    EmbeddingCatalogSnapshot useful = co_await m_services.ocr.usefulTextAssetIDs(all);
    co_return std::pair{std::move(all), std::move(useful)};
}

QCoro::Task<SearchIndexCatalogSnapshot> LiveSearchIndexCatalog::catalogSnapshot() {
    // Done before the reads start, so the catalogs are read after the retry and `waiting` below
    // covers what it left over.
    const std::optional<QSet<QString>> pendingDeletion = co_await m_services.maintenance.retryPendingIndexDeletions();

    // The reads reach separate serialised services, so they all run at once.
    auto textRead = m_services.embeddingStore.existingIDs();
    auto visualRead = m_services.embeddingStore.existingVisualEmbeddingIDs();
    auto recognisedRead = recognisedTextCatalogs();
    auto describedRead = m_services.query.usefulVisualDescriptionAssetIDs();
    auto processedRead = m_services.query.getProcessedAssetIDs();
    auto fingerprintRead = fingerprintCatalogSnapshot();
    auto semanticDisabledRead = m_services.semanticSearch.isLoadingDisabled();

    SearchIndexCatalogSnapshot snapshot;
    snapshot.canProcessVisualEmbeddings = m_services.siglipArtifactsResolve();

    // A QCoro task starts when it is called, so these awaits only collect results; their order
    // does not make the reads sequential.
    const EmbeddingCatalogSnapshot text = co_await std::move(textRead);
    const EmbeddingCatalogSnapshot visual = co_await std::move(visualRead);
    const auto [recognised, usefulText] = co_await std::move(recognisedRead);
    const library::PersistentIDCatalogSnapshot described = co_await std::move(describedRead);
    const library::PersistentIDCatalogSnapshot processed = co_await std::move(processedRead);
    const library::PersistentIDCatalogSnapshot fingerprints = co_await std::move(fingerprintRead);

    // Without a value nothing is subtracted, but the flag below then turns false.
    const QSet<QString> waiting = pendingDeletion.value_or(QSet<QString>());
    // One failed part makes the whole group unavailable. The sets are filled in all the same.
    snapshot.sqliteCatalogsAvailable = pendingDeletion.has_value() && recognised.isAvailable && usefulText.isAvailable &&
                                       described.isAvailable && processed.isAvailable && fingerprints.isAvailable;
    snapshot.semanticIDs = text.ids - waiting;
    snapshot.visualIDs = visual.ids - waiting;
    snapshot.ocrIDs = recognised.ids - waiting;
    // An asset has text to embed if either its recognised text or its description is useful. With
    // useful text {a, b}, descriptions {c} and a waiting, this gives {b, c}.
    snapshot.semanticDocumentIDs = (usefulText.ids | described.ids) - waiting;
    snapshot.queryIDs = processed.ids - waiting;
    snapshot.fingerprintIDs = fingerprints.ids - waiting;

    snapshot.canProcessSemanticEmbeddings = !(co_await std::move(semanticDisabledRead));
    // The two vector catalogs keep flags of their own, so a failure there leaves the SQLite flag
    // as it is.
    snapshot.semanticCatalogAvailable = text.isAvailable;
    snapshot.visualCatalogAvailable = visual.isAvailable;
    co_return snapshot;
}

} // namespace glimmerdeck::processing
