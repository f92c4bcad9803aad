/*
 * Keeps several tile vectors per asset in one engine collection, under record ids made of the
 * asset id, a separator and a tile suffix. The "t0" tile stands for the whole asset in the
 * catalogue and in lookups by plain asset id. A write clears every tile id of the asset before
 * inserting, and a write that fails goes through a shared cleanup that removes tiles and row.
 * Nearest queries run in chunks, and their raw tile hits are folded into one ranking of assets per
 * query vector.
 */
#include "vectors/VisualEmbeddingRecords.h"

#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"
#include "vectors/VisualHitRanking.h"

#include <algorithm>

namespace glimmerdeck {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

VisualEmbeddingRecords::VisualEmbeddingRecords(EmbeddingCollections& collections, EmbeddingBookkeeping& bookkeeping,
                                               Clock& clock)
    : m_collections(collections), m_engine(collections.engine()), m_bookkeeping(bookkeeping), m_clock(clock) {}

// Works in two phases: the engine's records give the catalogue, then bookkeeping rows are compared
// with it. A failure in the second phase is logged and the catalogue is still returned.
QCoro::Task<EmbeddingCatalogSnapshot> VisualEmbeddingRecords::existingIDs() {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("existingVisualEmbeddingIDs error: ") + error);
        co_return EmbeddingCatalogSnapshot::unavailable();
    }
    EmbeddingCatalogSnapshot catalogue;
    catalogue.isAvailable = true;
    try {
        const auto all = m_engine.get(Ids::visualCollectionName, std::nullopt, VectorInclude{});
        // With tiles "t0" and "t1" stored for asset a and only "t3" for asset b, the catalogue
        // holds just a.
        for (const auto& id : all.ids)
            if (Ids::suffix(id) == QStringLiteral("t0")) catalogue.ids.insert(Ids::assetID(id));
    } catch (...) {
        logError(QStringLiteral("existingVisualEmbeddingIDs error: ") + describeCurrent());
        co_return EmbeddingCatalogSnapshot::unavailable();
    }
    // Reached only after a successful engine read. Had a failed read continued with an empty
    // catalogue, every row would look stale and be deleted. Rows for a, b and c against a
    // catalogue of a and b leave c to remove.
    try {
        const QSet<QString> rows = co_await m_bookkeeping.visualRowAssetIds();
        const QSet<QString> stale = rows - catalogue.ids;
        if (!stale.isEmpty()) {
            co_await m_bookkeeping.deleteVisualRows(stale);
            logWarning(QStringLiteral("Removed %1 stale SigLIP 2 metadata row(s)").arg(stale.size()));
        }
    } catch (...) {
        logWarning(QStringLiteral("SigLIP catalog read succeeded but auxiliary metadata repair failed: ") + describeCurrent());
    }
    co_return catalogue;
}

QCoro::Task<bool> VisualEmbeddingRecords::add(QString assetId, std::vector<TileVector> tiles,
                                               std::uint64_t expectedGeneration) {
    // Returns before the engine is touched, so tiles stored earlier stay in place; the same holds
    // for a stale write below.
    if (tiles.empty()) {
        logWarning(QStringLiteral("No SigLIP 2 variants supplied for %1; nothing stored").arg(assetToken(assetId)));
        co_return false;
    }
    QString error;
    if (!m_collections.tryInitialize(&error)) co_return co_await failWrite(assetId, error);
    if (expectedGeneration != m_writeGenerations.current(assetId)) {
        logDebug(QStringLiteral("Discarded stale SigLIP 2 embedding write for ") + assetToken(assetId));
        co_return false;
    }
    std::vector<QString> ids;
    std::vector<std::vector<float>> vectors;
    // The two lists are parallel: the id at a position names the vector at the same position.
    for (const auto& tile : tiles) {
        ids.push_back(assetId + Ids::recordSeparator + tile.suffix);
        vectors.push_back(tile.embedding);
    }
    // C++ does not allow co_await inside a catch handler, so the handler only records the error
    // and the cleanup is awaited after it.
    bool written = false;
    try {
        // All twelve tile ids are replaced in one step with no wait in between, so an asset never
        // holds tiles of two different images.
        m_engine.remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
        // The record ids also fill the fourth argument, where text records pass their document.
        m_engine.upsert(Ids::visualCollectionName, ids, vectors, ids);
        written = true;
    } catch (...) {
        error = describeCurrent();
    }
    if (!written) co_return co_await failWrite(assetId, error);

    // The row describes "t0" if it was supplied, otherwise the first tile: for "t3" and "t5" it
    // takes the size and magnitude of "t3". The check for empty input above guarantees that there
    // is a first tile.
    const auto representative = std::find_if(tiles.begin(), tiles.end(), [](const TileVector& t) { return t.suffix == QStringLiteral("t0"); });
    const auto& chosen = representative != tiles.end() ? *representative : tiles.front();
    // The last field holds the character count for text records and is 0 for tiles.
    EmbeddingBookkeepingRow row{assetId, static_cast<std::int64_t>(chosen.embedding.size()), EmbeddingBookkeepingRow::magnitudeOf(chosen.embedding),
                                m_clock.wallNow(), 0};
    try {
        co_await m_bookkeeping.saveRow(EmbeddingKind::visual, row);
    } catch (...) {
        logWarning(QStringLiteral("SigLIP 2 vectors stored in Chroma but auxiliary metadata failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    // A delete during the row save changes the outcome to false, even though the upsert itself
    // succeeded.
    co_return expectedGeneration == m_writeGenerations.current(assetId);
}

// Shared ending for a failed add; the result is false in every case. All tile ids are removed
// because the failure may have come after part of the write. The two cleanups have separate try
// blocks, so the row deletion is attempted even when the engine throws again, and errors from
// either are dropped since the original one is already logged.
QCoro::Task<bool> VisualEmbeddingRecords::failWrite(QString assetId, QString error) {
    logError(QStringLiteral("addVisualEmbeddingVariants error for %1: %2").arg(assetToken(assetId), error));
    try {
        m_engine.remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
    } catch (...) {
    }
    try {
        co_await m_bookkeeping.deleteRow(EmbeddingKind::visual, assetId);
    } catch (...) {
    }
    co_return false;
}

// Fetches a single record by its exact id. A missing tile and a failed read both give an empty
// vector, but only the failure is logged.
std::vector<float> VisualEmbeddingRecords::representative(const QString& assetId) {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("getVisualEmbedding error for %1: %2").arg(assetToken(assetId), error));
        return {};
    }
    try {
        VectorInclude include;
        include.embeddings = true;
        const auto found = m_engine.get(Ids::visualCollectionName,
                                              std::vector<QString>{assetId + Ids::recordSeparator + QStringLiteral("t0")}, include);
        if (found.embeddings && !found.embeddings->empty()) return found.embeddings->front();
        return {};
    } catch (...) {
        logError(QStringLiteral("getVisualEmbedding error for %1: %2").arg(assetToken(assetId), describeCurrent()));
        return {};
    }
}

// Accepts asset ids and tile record ids in one list. Each is translated to a record id, the
// records are fetched in one engine call, and the vectors are handed back under the ids the caller
// used.
QHash<QString, std::vector<float>> VisualEmbeddingRecords::embeddings(QStringList ids) {
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) return {};
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("getVisualEmbeddings error: ") + error);
        return {};
    }
    // The separator alone decides which kind of id this is, so an asset id containing it would be
    // taken for a tile record id.
    auto recordFor = [](const QString& id) {
        return id.contains(Ids::recordSeparator) ? id : id + Ids::recordSeparator + QStringLiteral("t0");
    };
    QStringList records;
    for (const auto& id : ids) records << recordFor(id);
    // Deduplicating again is needed after translation: asset a and the record id of its "t0" tile
    // are different inputs but name the same record.
    records.removeDuplicates();
    std::sort(records.begin(), records.end());
    VectorGetResult found;
    try {
        VectorInclude include;
        include.embeddings = true;
        found = m_engine.get(Ids::visualCollectionName, Ids::toVector(records), include);
    } catch (...) {
        logError(QStringLiteral("getVisualEmbeddings error: ") + describeCurrent());
        return {};
    }
    if (!found.embeddings) return {};
    // Vectors are looked up by the ids in the reply, so the result does not depend on the order in
    // which the engine returns them. The loop stops at the shorter list.
    QHash<QString, std::vector<float>> byRecord;
    for (std::size_t i = 0; i < found.ids.size() && i < found.embeddings->size(); ++i)
        byRecord.insert(found.ids[i], (*found.embeddings)[i]);
    // If both asset a and its "t0" record id were requested, each gets its own entry with the same
    // vector.
    QHash<QString, std::vector<float>> result;
    for (const auto& id : ids) {
        const auto it = byRecord.constFind(recordFor(id));
        if (it != byRecord.constEnd()) result.insert(id, *it);
    }
    return result;
}

// Passes full record ids, so the hash is keyed by them. Walking the suffix list afterwards
// restores a fixed order that the hash does not have, and skips tiles that are not stored.
std::vector<TileVector> VisualEmbeddingRecords::variants(const QString& assetId) {
    const auto found = embeddings(Ids::visualRecordIDs(assetId));
    std::vector<TileVector> tiles;
    for (const auto& s : Ids::visualVariantSuffixes()) {
        const auto it = found.constFind(assetId + Ids::recordSeparator + s);
        if (it != found.constEnd()) tiles.push_back({s, *it});
    }
    return tiles;
}

QCoro::Task<bool> VisualEmbeddingRecords::remove(QString assetId) {
    // Comes before anything that can fail, so an add still computing its tiles is refused even if
    // this deletion does not go through.
    m_writeGenerations.refuseEarlierWrites(assetId);
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("deleteVisualEmbedding error: ") + error);
        co_return false;
    }
    try {
        m_engine.remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
    } catch (...) {
        logError(QStringLiteral("deleteVisualEmbedding error: ") + describeCurrent());
        co_return false;
    }
    // The tiles are already deleted, so a row that cannot be removed gives a warning and the
    // result is still true; existingIDs later clears such rows.
    try {
        co_await m_bookkeeping.deleteRow(EmbeddingKind::visual, assetId);
    } catch (...) {
        logWarning(QStringLiteral("SigLIP vectors deleted but auxiliary metadata cleanup failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    logDebug(QStringLiteral("Successfully deleted SigLIP 2 embedding ") + assetToken(assetId));
    co_return true;
}

// Result rows line up with the query vectors. No vectors or a count below one gives no rows at
// all, whereas a failure gives one empty row per vector. A failing chunk also discards the
// rankings of earlier chunks, so a caller never gets a partly filled batch.
std::vector<std::vector<ChromaEmbeddingMatch>> VisualEmbeddingRecords::nearestBatch(
    const std::vector<std::vector<float>>& vectors, std::int64_t assetCount, bool tileCalibration) {
    if (assetCount <= 0 || vectors.empty()) return {};
    const std::vector<std::vector<ChromaEmbeddingMatch>> failed(vectors.size());
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("SigLIP 2 nearest-asset batch query error: ") + error);
        return failed;
    }
    // Hits are tiles rather than assets, and several may belong to one asset, so more hits than
    // assets are requested.
    const std::uint32_t hits = VisualHitRanking::hitsPerVector(assetCount, tileCalibration);
    const std::size_t perCall = VisualHitRanking::vectorsPerCall(hits, vectors.size());
    logDebug(QStringLiteral("Batch querying %1 SigLIP 2 vectors in chunks of %2, requesting %3 assets over %4 vector hits each")
                 .arg(vectors.size())
                 .arg(perCall)
                 .arg(assetCount)
                 .arg(hits));
    std::vector<std::vector<ChromaEmbeddingMatch>> results;
    results.reserve(vectors.size());
    // Ten vectors with four per call are sent as 4, 4 and 2. The step is at least one, so the loop
    // advances.
    for (std::size_t start = 0; start < vectors.size(); start += perCall) {
        const std::size_t end = std::min(vectors.size(), start + perCall);
        const std::vector<std::vector<float>> chunk(vectors.begin() + static_cast<std::ptrdiff_t>(start),
                                                    vectors.begin() + static_cast<std::ptrdiff_t>(end));
        VectorQueryResult reply;
        try {
            VectorInclude include;
            include.distances = true;
            reply = m_engine.query(Ids::visualCollectionName, chunk, hits, include);
        } catch (...) {
            logError(QStringLiteral("SigLIP 2 nearest-asset batch query error: ") + describeCurrent());
            return failed;
        }
        // Loops over the vectors sent, not the rows received: a missing reply row still adds a
        // ranking, an empty one, and later rows keep their positions.
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::vector<QString> ids = i < reply.ids.size() ? reply.ids[i] : std::vector<QString>{};
            std::vector<float> distances;
            if (reply.distances && i < reply.distances->size()) distances = (*reply.distances)[i];
            QHash<QString, int> counts;
            if (tileCalibration) {
                QSet<QString> candidates;
                for (const auto& id : ids) candidates.insert(Ids::assetID(id));
                // Calibration is optional here. If the counts cannot be read, clearing them makes
                // each correction zero, which leaves the raw distance order instead of failing the
                // batch.
                try {
                    counts = tileCounts(candidates);
                } catch (...) {
                    logWarning(QStringLiteral("SigLIP 2 tile-count lookup failed for %1 candidates; using raw ordering")
                                   .arg(candidates.size()));
                    counts.clear();
                }
            }
            results.push_back(VisualHitRanking::rank(ids, distances, assetCount, tileCalibration, counts));
        }
    }
    logDebug(QStringLiteral("SigLIP 2 batch query produced %1 aggregated result rows").arg(results.size()));
    return results;
}

// Counts stored records by asking for every possible tile id of each asset and tallying those that
// come back. An asset with none gets no entry rather than a zero.
QHash<QString, int> VisualEmbeddingRecords::tileCounts(const QSet<QString>& assetIds) {
    QHash<QString, int> counts;
    if (assetIds.isEmpty()) return counts;
    QStringList sorted(assetIds.begin(), assetIds.end());
    std::sort(sorted.begin(), sorted.end());
    // Limits the size of each engine call: 130 assets are looked up as 64, 64 and 2.
    constexpr int chunkSize = 64;
    for (qsizetype start = 0; start < sorted.size(); start += chunkSize) {
        std::vector<QString> ids;
        for (qsizetype i = start; i < std::min<qsizetype>(sorted.size(), start + chunkSize); ++i)
            for (const auto& id : Ids::visualRecordIDs(sorted[i])) ids.push_back(id);
        const auto found = m_engine.get(Ids::visualCollectionName, ids, VectorInclude{});
        for (const auto& id : found.ids) ++counts[Ids::assetID(id)];
    }
    return counts;
}

} // namespace glimmerdeck
