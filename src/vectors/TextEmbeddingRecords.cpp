/*
 * Stores, searches, deletes and lists text vectors in one engine collection, keyed by plain asset
 * id, with a bookkeeping row beside each vector. Each operation first has the shared collections
 * initialise, and logs an error and gives up when that fails. The engine call then decides the
 * outcome: a bookkeeping failure only logs a warning. Writes carry a generation number that is
 * compared before the engine call and again after the row is saved, because other work can run
 * while the coroutine is suspended.
 */
#include "vectors/TextEmbeddingRecords.h"

#include "library/CharacterCount.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"

#include <algorithm>
#include <limits>

namespace glimmerdeck {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

// The collections, bookkeeping and clock are held by reference and must outlive this object. The
// engine reference is taken here, before any operation has initialised the collections.
TextEmbeddingRecords::TextEmbeddingRecords(EmbeddingCollections& collections, EmbeddingBookkeeping& bookkeeping,
                                           Clock& clock)
    : m_collections(collections), m_engine(collections.engine()), m_bookkeeping(bookkeeping), m_clock(clock) {}

// Parameters are taken by value so that the coroutine frame owns them across the suspension in the
// row save; references could dangle by then.
QCoro::Task<bool> TextEmbeddingRecords::add(QString assetId, std::vector<float> vector, std::optional<QString> document,
                                             std::uint64_t expectedGeneration) {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("addEmbedding error for %1: %2").arg(assetToken(assetId), error));
        co_return false;
    }
    // Nothing between this check and the upsert suspends, so on the store's single thread no
    // delete can slip in between them.
    if (expectedGeneration != m_writeGenerations.current(assetId)) {
        logDebug(QStringLiteral("Discarded stale text embedding write for ") + assetToken(assetId));
        co_return false;
    }
    // Without a document the asset id itself is stored as the text, and the row's character count
    // is then the length of that id.
    const QString text = document.value_or(assetId);
    EmbeddingBookkeepingRow row{assetId, static_cast<std::int64_t>(vector.size()),
                                EmbeddingBookkeepingRow::magnitudeOf(vector), m_clock.wallNow(),
                                static_cast<std::int64_t>(library::characterCount(text))};
    try {
        m_engine.upsert(Ids::textCollectionName(), {assetId}, {vector}, {text});
    } catch (...) {
        logError(QStringLiteral("addEmbedding error for %1: %2").arg(assetToken(assetId), describeCurrent()));
        co_return false;
    }
    // The vector is already stored at this point, so a failed row save does not turn the result
    // into a failure.
    try {
        co_await m_bookkeeping.saveRow(EmbeddingKind::text, row);
    } catch (...) {
        logWarning(QStringLiteral("Text embedding stored in Chroma but auxiliary metadata failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    // A delete or migration may have run while the row was saved.
    co_return expectedGeneration == m_writeGenerations.current(assetId);
}

// Returns an empty list both on failure and when nothing matches; only the log tells them apart. A
// count of -5 is sent as 0, and 5000000000 as 4294967295.
QCoro::Task<std::vector<ChromaEmbeddingMatch>> TextEmbeddingRecords::query(std::vector<float> vector, std::int64_t count) {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("Query error: ") + error);
        co_return {};
    }
    // The engine takes a 32-bit count; larger requests are clamped rather than wrapped.
    const auto clamped = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
    logDebug(QStringLiteral("Querying text embeddings with dimensions: %1, requesting %2 results")
                 .arg(vector.size())
                 .arg(clamped));
    VectorQueryResult result;
    try {
        VectorInclude include;
        include.distances = true;
        result = m_engine.query(Ids::textCollectionName(), {vector}, clamped, include);
    } catch (...) {
        logError(QStringLiteral("Query error: ") + describeCurrent());
        co_return {};
    }
    // The engine answers with one row per query vector. One vector was sent, so only the front row
    // matters, and an empty reply has no front to read.
    std::vector<QString> ids = result.ids.empty() ? std::vector<QString>{} : result.ids.front();
    std::vector<float> distances;
    if (result.distances && !result.distances->empty()) distances = result.distances->front();
    if (!distances.empty() && distances.size() == ids.size())
        logDebug(QStringLiteral("Text query returned %1 results with distance metadata").arg(ids.size()));
    else if (!distances.empty())
        logWarning(QStringLiteral("Text query returned %1 IDs but %2 distances").arg(ids.size()).arg(distances.size()));
    else
        logWarning(QStringLiteral("Text query returned IDs only (distance metadata unavailable)"));
    std::vector<ChromaEmbeddingMatch> matches;
    matches.reserve(ids.size());
    // Ids and distances are paired by position. With 5 ids and 3 distances, the last two matches
    // are kept without a distance.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ChromaEmbeddingMatch match;
        match.id = ids[i];
        if (i < distances.size()) match.distance = distances[i];
        // Text hits get no adjustment, so the ranking distance equals the raw one, unlike
        // calibrated tile hits.
        match.rankingDistance = match.distance;
        matches.push_back(std::move(match));
    }
    co_return matches;
}

QCoro::Task<bool> TextEmbeddingRecords::remove(QString assetId, bool active) {
    // Done before initialisation, so writes already in flight are refused even when the deletion
    // itself then fails.
    if (!active) m_writeGenerations.refuseEarlierWrites(assetId);
    const QString name = active ? QStringLiteral("deleteActiveEmbedding") : QStringLiteral("deleteEmbedding");
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("%1 error: %2").arg(name, error));
        co_return false;
    }
    try {
        m_engine.remove(Ids::textCollectionName(), {assetId});
    } catch (...) {
        logError(QStringLiteral("%1 error: %2").arg(name, describeCurrent()));
        co_return false;
    }
    // The vector is gone by now, so leftover bookkeeping is only worth a warning and the result
    // stays true.
    try {
        co_await m_bookkeeping.deleteRow(EmbeddingKind::text, assetId);
    } catch (...) {
        logWarning((active ? QStringLiteral("Active text vector deleted but auxiliary metadata cleanup failed for %1: %2")
                           : QStringLiteral("Text vectors deleted but auxiliary metadata cleanup failed for %1: %2"))
                       .arg(assetToken(assetId), describeCurrent()));
    }
    if (active)
        logDebug(QStringLiteral("Deleted active text embedding %1 from %2").arg(assetToken(assetId), Ids::textCollectionName()));
    else
        logDebug(QStringLiteral("Successfully deleted text embedding ") + assetToken(assetId));
    co_return true;
}

// Failure is returned as an unavailable snapshot, so that a caller can tell it from a readable
// collection that holds no records, which gives an available snapshot with no ids.
EmbeddingCatalogSnapshot TextEmbeddingRecords::existingIDs() {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("existingIDs error: ") + error);
        return EmbeddingCatalogSnapshot::unavailable();
    }
    try {
        const auto all = m_engine.get(Ids::textCollectionName(), std::nullopt, std::nullopt);
        EmbeddingCatalogSnapshot snapshot;
        snapshot.isAvailable = true;
        for (const auto& id : all.ids) snapshot.ids.insert(id);
        return snapshot;
    } catch (...) {
        logError(QStringLiteral("existingIDs error: ") + describeCurrent());
        return EmbeddingCatalogSnapshot::unavailable();
    }
}

} // namespace glimmerdeck
