#include "vectors/ChromaEmbeddingStore.h"

#include "core/AsyncKit.h"
#include "library/CharacterCount.h"
#include "vectors/EmbeddingCollections.h"
#include "vectors/EmbeddingMigration.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"
#include "vectors/VisualHitRanking.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace glimmerdeck {

namespace {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

template <typename T, typename F> QCoro::Task<T> gated(StoreOperationGate* gate, F fn) {
    auto entering = gate->enterShared();
    auto pass = co_await std::move(entering);
    if constexpr (std::is_void_v<T>) {
        co_await fn();
    } else {
        co_return co_await fn();
    }
}

ChromaEmbeddingStore::Dependencies checked(ChromaEmbeddingStore::Dependencies deps) {
    if (deps.persistentPath.isEmpty()) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::persistentPath");
    if (!deps.bookkeeping) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::bookkeeping");
    if (!deps.prepareFolder) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::prepareFolder");
    return deps;
}

ChromaEmbeddingStore::Dependencies withDefaults(ChromaEmbeddingStore::Dependencies deps) {
    if (!deps.engine) deps.engine = std::make_shared<LiveVectorEngine>();
    if (!deps.clock) deps.clock = Clock::system();
    return deps;
}

} // namespace

// --- bookkeeping values ---

double ChromaEmbeddingStore::magnitude(const std::vector<float>& vector) {
    double sum = 0;
    for (float v : vector) {
        const float square = v * v;
        sum += static_cast<double>(square);
    }
    return std::sqrt(sum);
}

// --- construction ---

ChromaEmbeddingStore::ChromaEmbeddingStore(Dependencies dependencies)
    : m_deps(withDefaults(checked(std::move(dependencies)))),
      m_collections(*m_deps.engine, m_deps.persistentPath, m_deps.prepareFolder),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("ChromaEmbeddingStore"))) {}

ChromaEmbeddingStore::~ChromaEmbeddingStore() {
    m_thread.reset();
    m_deps.engine->close();
}

template <typename F> auto ChromaEmbeddingStore::onStore(F fn) { return runOn(m_thread->executor(), std::move(fn)); }

template <typename F> auto ChromaEmbeddingStore::gatedOnStore(F fn) {
    using T = typename detail::TaskValue<std::invoke_result_t<F&>>::type;
    return runOn(m_thread->executor(), [gate = &m_gate, fn = std::move(fn)]() { return gated<T>(gate, fn); });
}

QCoro::Task<bool> ChromaEmbeddingStore::isInitialized() {
    return onStore([this] { return m_collections.isInitialized(); });
}

QCoro::Task<> ChromaEmbeddingStore::flush() {
    return onStore([this] { m_collections.flush(); });
}

// --- generations ---

QCoro::Task<std::uint64_t> ChromaEmbeddingStore::currentTextWriteGeneration(QString assetId) {
    return onStore([this, assetId] { return m_textWriteGenerations.value(assetId, 0); });
}

QCoro::Task<std::uint64_t> ChromaEmbeddingStore::currentVisualWriteGeneration(QString assetId) {
    return onStore([this, assetId] { return m_visualWriteGenerations.value(assetId, 0); });
}

// --- text records ---

QCoro::Task<bool> ChromaEmbeddingStore::addEmbedding(QString assetId, std::vector<float> vector,
                                                     std::optional<QString> document, std::uint64_t expectedGeneration) {
    return gatedOnStore([this, assetId, vector = std::move(vector), document, expectedGeneration] {
        return addEmbeddingOnStore(assetId, vector, document, expectedGeneration);
    });
}

QCoro::Task<bool> ChromaEmbeddingStore::addEmbeddingOnStore(QString assetId, std::vector<float> vector,
                                                            std::optional<QString> document,
                                                            std::uint64_t expectedGeneration) {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("addEmbedding error for %1: %2").arg(assetToken(assetId), error));
        co_return false;
    }
    if (expectedGeneration != m_textWriteGenerations.value(assetId, 0)) {
        logDebug(QStringLiteral("Discarded stale text embedding write for ") + assetToken(assetId));
        co_return false;
    }
    const QString text = document.value_or(assetId);
    EmbeddingBookkeepingRow row{assetId, static_cast<std::int64_t>(vector.size()), magnitude(vector),
                                m_deps.clock->wallNow(), static_cast<std::int64_t>(library::characterCount(text))};
    try {
        m_deps.engine->upsert(Ids::textCollectionName(), {assetId}, {vector}, {text});
    } catch (...) {
        logError(QStringLiteral("addEmbedding error for %1: %2").arg(assetToken(assetId), describeCurrent()));
        co_return false;
    }
    try {
        co_await m_deps.bookkeeping->saveRow(EmbeddingKind::text, row);
    } catch (...) {
        logWarning(QStringLiteral("Text embedding stored in Chroma but auxiliary metadata failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    // A delete or migration may have run while the row was saved.
    co_return expectedGeneration == m_textWriteGenerations.value(assetId, 0);
}

QCoro::Task<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::queryTextEmbeddings(std::vector<float> vector,
                                                                                         std::int64_t count) {
    return gatedOnStore([this, vector = std::move(vector), count] { return queryTextOnStore(vector, count); });
}

QCoro::Task<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::queryTextOnStore(std::vector<float> vector,
                                                                                      std::int64_t count) {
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
        result = m_deps.engine->query(Ids::textCollectionName(), {vector}, clamped, include);
    } catch (...) {
        logError(QStringLiteral("Query error: ") + describeCurrent());
        co_return {};
    }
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
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ChromaEmbeddingMatch match;
        match.id = ids[i];
        if (i < distances.size()) match.distance = distances[i];
        match.rankingDistance = match.distance;
        matches.push_back(std::move(match));
    }
    co_return matches;
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return deleteTextOnStore(assetId, false); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteActiveEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return deleteTextOnStore(assetId, true); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteTextOnStore(QString assetId, bool active) {
    if (!active) ++m_textWriteGenerations[assetId]; // wraps at 2^64
    const QString name = active ? QStringLiteral("deleteActiveEmbedding") : QStringLiteral("deleteEmbedding");
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("%1 error: %2").arg(name, error));
        co_return false;
    }
    try {
        m_deps.engine->remove(Ids::textCollectionName(), {assetId});
    } catch (...) {
        logError(QStringLiteral("%1 error: %2").arg(name, describeCurrent()));
        co_return false;
    }
    try {
        co_await m_deps.bookkeeping->deleteRow(EmbeddingKind::text, assetId);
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

QCoro::Task<bool> ChromaEmbeddingStore::hasTextEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return hasEmbeddingOnStore(EmbeddingKind::text, assetId); });
}

QCoro::Task<bool> ChromaEmbeddingStore::hasVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return hasEmbeddingOnStore(EmbeddingKind::visual, assetId); });
}

QCoro::Task<bool> ChromaEmbeddingStore::hasEmbeddingOnStore(EmbeddingKind kind, QString assetId) {
    QString error;
    if (!m_collections.tryInitialize(&error)) co_return false;
    const bool text = kind == EmbeddingKind::text;
    const QString recordId = text ? assetId : assetId + Ids::recordSeparator + QStringLiteral("t0");
    try {
        const auto found = m_deps.engine->get(text ? Ids::textCollectionName() : Ids::visualCollectionName,
                                              std::vector<QString>{recordId}, VectorInclude{});
        if (std::find(found.ids.begin(), found.ids.end(), recordId) != found.ids.end()) co_return true;
    } catch (...) {
        co_return false;
    }
    // The vector is gone: a row left behind is stale.
    try {
        if (co_await m_deps.bookkeeping->hasRow(kind, assetId)) {
            co_await m_deps.bookkeeping->deleteRow(kind, assetId);
            logWarning(text ? QStringLiteral("Removed one stale text embedding metadata row")
                            : QStringLiteral("Removed one stale SigLIP 2 embedding metadata row"));
        }
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<EmbeddingCatalogSnapshot> ChromaEmbeddingStore::existingIDs() {
    return gatedOnStore([this]() -> QCoro::Task<EmbeddingCatalogSnapshot> { co_return existingIDsOnStore(); });
}

EmbeddingCatalogSnapshot ChromaEmbeddingStore::existingIDsOnStore() {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("existingIDs error: ") + error);
        return EmbeddingCatalogSnapshot::unavailable();
    }
    try {
        const auto all = m_deps.engine->get(Ids::textCollectionName(), std::nullopt, std::nullopt);
        EmbeddingCatalogSnapshot snapshot;
        snapshot.isAvailable = true;
        for (const auto& id : all.ids) snapshot.ids.insert(id);
        return snapshot;
    } catch (...) {
        logError(QStringLiteral("existingIDs error: ") + describeCurrent());
        return EmbeddingCatalogSnapshot::unavailable();
    }
}

// --- tile records ---

QCoro::Task<EmbeddingCatalogSnapshot> ChromaEmbeddingStore::existingVisualEmbeddingIDs() {
    return gatedOnStore([this] { return existingVisualIDsOnStore(); });
}

QCoro::Task<EmbeddingCatalogSnapshot> ChromaEmbeddingStore::existingVisualIDsOnStore() {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("existingVisualEmbeddingIDs error: ") + error);
        co_return EmbeddingCatalogSnapshot::unavailable();
    }
    EmbeddingCatalogSnapshot catalogue;
    catalogue.isAvailable = true;
    try {
        const auto all = m_deps.engine->get(Ids::visualCollectionName, std::nullopt, VectorInclude{});
        for (const auto& id : all.ids)
            if (Ids::suffix(id) == QStringLiteral("t0")) catalogue.ids.insert(Ids::assetID(id));
    } catch (...) {
        logError(QStringLiteral("existingVisualEmbeddingIDs error: ") + describeCurrent());
        co_return EmbeddingCatalogSnapshot::unavailable();
    }
    try {
        const QSet<QString> rows = co_await m_deps.bookkeeping->visualRowAssetIds();
        const QSet<QString> stale = rows - catalogue.ids;
        if (!stale.isEmpty()) {
            co_await m_deps.bookkeeping->deleteVisualRows(stale);
            logWarning(QStringLiteral("Removed %1 stale SigLIP 2 metadata row(s)").arg(stale.size()));
        }
    } catch (...) {
        logWarning(QStringLiteral("SigLIP catalog read succeeded but auxiliary metadata repair failed: ") + describeCurrent());
    }
    co_return catalogue;
}

QCoro::Task<bool> ChromaEmbeddingStore::addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                                   std::uint64_t expectedGeneration) {
    return gatedOnStore([this, assetId, tiles = std::move(tiles), expectedGeneration] {
        return addVisualOnStore(assetId, tiles, expectedGeneration);
    });
}

QCoro::Task<bool> ChromaEmbeddingStore::addVisualOnStore(QString assetId, std::vector<TileVector> tiles,
                                                         std::uint64_t expectedGeneration) {
    if (tiles.empty()) {
        logWarning(QStringLiteral("No SigLIP 2 variants supplied for %1; nothing stored").arg(assetToken(assetId)));
        co_return false;
    }
    QString error;
    if (!m_collections.tryInitialize(&error)) co_return co_await failVisualWrite(assetId, error);
    if (expectedGeneration != m_visualWriteGenerations.value(assetId, 0)) {
        logDebug(QStringLiteral("Discarded stale SigLIP 2 embedding write for ") + assetToken(assetId));
        co_return false;
    }
    std::vector<QString> ids;
    std::vector<std::vector<float>> vectors;
    for (const auto& tile : tiles) {
        ids.push_back(assetId + Ids::recordSeparator + tile.suffix);
        vectors.push_back(tile.embedding);
    }
    bool written = false;
    try {
        // All twelve tile ids are replaced in one step with no wait in between, so an asset never
        // holds tiles of two different images.
        m_deps.engine->remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
        m_deps.engine->upsert(Ids::visualCollectionName, ids, vectors, ids);
        written = true;
    } catch (...) {
        error = describeCurrent();
    }
    if (!written) co_return co_await failVisualWrite(assetId, error);

    const auto representative = std::find_if(tiles.begin(), tiles.end(), [](const TileVector& t) { return t.suffix == QStringLiteral("t0"); });
    const auto& chosen = representative != tiles.end() ? *representative : tiles.front();
    EmbeddingBookkeepingRow row{assetId, static_cast<std::int64_t>(chosen.embedding.size()), magnitude(chosen.embedding),
                                m_deps.clock->wallNow(), 0};
    try {
        co_await m_deps.bookkeeping->saveRow(EmbeddingKind::visual, row);
    } catch (...) {
        logWarning(QStringLiteral("SigLIP 2 vectors stored in Chroma but auxiliary metadata failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    co_return expectedGeneration == m_visualWriteGenerations.value(assetId, 0);
}

QCoro::Task<bool> ChromaEmbeddingStore::failVisualWrite(QString assetId, QString error) {
    logError(QStringLiteral("addVisualEmbeddingVariants error for %1: %2").arg(assetToken(assetId), error));
    try {
        m_deps.engine->remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
    } catch (...) {
    }
    try {
        co_await m_deps.bookkeeping->deleteRow(EmbeddingKind::visual, assetId);
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<std::vector<float>> ChromaEmbeddingStore::getVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId]() -> QCoro::Task<std::vector<float>> { co_return getVisualEmbeddingOnStore(assetId); });
}

std::vector<float> ChromaEmbeddingStore::getVisualEmbeddingOnStore(const QString& assetId) {
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("getVisualEmbedding error for %1: %2").arg(assetToken(assetId), error));
        return {};
    }
    try {
        VectorInclude include;
        include.embeddings = true;
        const auto found = m_deps.engine->get(Ids::visualCollectionName,
                                              std::vector<QString>{assetId + Ids::recordSeparator + QStringLiteral("t0")}, include);
        if (found.embeddings && !found.embeddings->empty()) return found.embeddings->front();
        return {};
    } catch (...) {
        logError(QStringLiteral("getVisualEmbedding error for %1: %2").arg(assetToken(assetId), describeCurrent()));
        return {};
    }
}

QCoro::Task<QHash<QString, std::vector<float>>> ChromaEmbeddingStore::getVisualEmbeddings(QStringList ids) {
    return gatedOnStore([this, ids]() -> QCoro::Task<QHash<QString, std::vector<float>>> {
        co_return getVisualEmbeddingsOnStore(ids);
    });
}

QHash<QString, std::vector<float>> ChromaEmbeddingStore::getVisualEmbeddingsOnStore(QStringList ids) {
    ids.removeDuplicates();
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) return {};
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("getVisualEmbeddings error: ") + error);
        return {};
    }
    auto recordFor = [](const QString& id) {
        return id.contains(Ids::recordSeparator) ? id : id + Ids::recordSeparator + QStringLiteral("t0");
    };
    QStringList records;
    for (const auto& id : ids) records << recordFor(id);
    records.removeDuplicates();
    std::sort(records.begin(), records.end());
    VectorGetResult found;
    try {
        VectorInclude include;
        include.embeddings = true;
        found = m_deps.engine->get(Ids::visualCollectionName, Ids::toVector(records), include);
    } catch (...) {
        logError(QStringLiteral("getVisualEmbeddings error: ") + describeCurrent());
        return {};
    }
    if (!found.embeddings) return {};
    QHash<QString, std::vector<float>> byRecord;
    for (std::size_t i = 0; i < found.ids.size() && i < found.embeddings->size(); ++i)
        byRecord.insert(found.ids[i], (*found.embeddings)[i]);
    QHash<QString, std::vector<float>> result;
    for (const auto& id : ids) {
        const auto it = byRecord.constFind(recordFor(id));
        if (it != byRecord.constEnd()) result.insert(id, *it);
    }
    return result;
}

QCoro::Task<std::vector<TileVector>> ChromaEmbeddingStore::visualEmbeddingVariants(QString assetId) {
    return gatedOnStore([this, assetId]() -> QCoro::Task<std::vector<TileVector>> {
        const auto vectors = getVisualEmbeddingsOnStore(Ids::visualRecordIDs(assetId));
        std::vector<TileVector> tiles;
        for (const auto& s : Ids::visualVariantSuffixes()) {
            const auto it = vectors.constFind(assetId + Ids::recordSeparator + s);
            if (it != vectors.constEnd()) tiles.push_back({s, *it});
        }
        co_return tiles;
    });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return deleteVisualOnStore(assetId); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteVisualOnStore(QString assetId) {
    ++m_visualWriteGenerations[assetId];
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("deleteVisualEmbedding error: ") + error);
        co_return false;
    }
    try {
        m_deps.engine->remove(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(assetId)));
    } catch (...) {
        logError(QStringLiteral("deleteVisualEmbedding error: ") + describeCurrent());
        co_return false;
    }
    try {
        co_await m_deps.bookkeeping->deleteRow(EmbeddingKind::visual, assetId);
    } catch (...) {
        logWarning(QStringLiteral("SigLIP vectors deleted but auxiliary metadata cleanup failed for %1: %2")
                       .arg(assetToken(assetId), describeCurrent()));
    }
    logDebug(QStringLiteral("Successfully deleted SigLIP 2 embedding ") + assetToken(assetId));
    co_return true;
}

// --- visual nearest-asset queries ---

QCoro::Task<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::nearestVisualAssets(std::vector<float> vector,
                                                                                         std::int64_t assetCount,
                                                                                         bool tileCalibration) {
    auto batch = nearestVisualAssetsBatch({std::move(vector)}, assetCount, tileCalibration);
    auto rows = co_await std::move(batch);
    if (rows.empty()) co_return {};
    co_return std::move(rows.front());
}

QCoro::Task<std::vector<std::vector<ChromaEmbeddingMatch>>> ChromaEmbeddingStore::nearestVisualAssetsBatch(
    std::vector<std::vector<float>> vectors, std::int64_t assetCount, bool tileCalibration) {
    return gatedOnStore([this, vectors = std::move(vectors), assetCount, tileCalibration]()
                      -> QCoro::Task<std::vector<std::vector<ChromaEmbeddingMatch>>> {
        co_return nearestBatchOnStore(vectors, assetCount, tileCalibration);
    });
}

std::vector<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::nearestBatchOnStore(
    const std::vector<std::vector<float>>& vectors, std::int64_t assetCount, bool tileCalibration) {
    if (assetCount <= 0 || vectors.empty()) return {};
    const std::vector<std::vector<ChromaEmbeddingMatch>> failed(vectors.size());
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        logError(QStringLiteral("SigLIP 2 nearest-asset batch query error: ") + error);
        return failed;
    }
    const std::uint32_t hits = VisualHitRanking::hitsPerVector(assetCount, tileCalibration);
    const std::size_t perCall = VisualHitRanking::vectorsPerCall(hits, vectors.size());
    logDebug(QStringLiteral("Batch querying %1 SigLIP 2 vectors in chunks of %2, requesting %3 assets over %4 vector hits each")
                 .arg(vectors.size())
                 .arg(perCall)
                 .arg(assetCount)
                 .arg(hits));
    std::vector<std::vector<ChromaEmbeddingMatch>> results;
    results.reserve(vectors.size());
    for (std::size_t start = 0; start < vectors.size(); start += perCall) {
        const std::size_t end = std::min(vectors.size(), start + perCall);
        const std::vector<std::vector<float>> chunk(vectors.begin() + static_cast<std::ptrdiff_t>(start),
                                                    vectors.begin() + static_cast<std::ptrdiff_t>(end));
        VectorQueryResult reply;
        try {
            VectorInclude include;
            include.distances = true;
            reply = m_deps.engine->query(Ids::visualCollectionName, chunk, hits, include);
        } catch (...) {
            logError(QStringLiteral("SigLIP 2 nearest-asset batch query error: ") + describeCurrent());
            return failed;
        }
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            const std::vector<QString> ids = i < reply.ids.size() ? reply.ids[i] : std::vector<QString>{};
            std::vector<float> distances;
            if (reply.distances && i < reply.distances->size()) distances = (*reply.distances)[i];
            QHash<QString, int> counts;
            if (tileCalibration) {
                QSet<QString> candidates;
                for (const auto& id : ids) candidates.insert(Ids::assetID(id));
                try {
                    counts = visualTileCountsOnStore(candidates);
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

QHash<QString, int> ChromaEmbeddingStore::visualTileCountsOnStore(const QSet<QString>& assetIds) {
    QHash<QString, int> counts;
    if (assetIds.isEmpty()) return counts;
    QStringList sorted(assetIds.begin(), assetIds.end());
    std::sort(sorted.begin(), sorted.end());
    constexpr int chunkSize = 64;
    for (qsizetype start = 0; start < sorted.size(); start += chunkSize) {
        std::vector<QString> ids;
        for (qsizetype i = start; i < std::min<qsizetype>(sorted.size(), start + chunkSize); ++i)
            for (const auto& id : Ids::visualRecordIDs(sorted[i])) ids.push_back(id);
        const auto found = m_deps.engine->get(Ids::visualCollectionName, ids, VectorInclude{});
        for (const auto& id : found.ids) ++counts[Ids::assetID(id)];
    }
    return counts;
}

// --- identity migration ---

QCoro::Task<bool> ChromaEmbeddingStore::migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId) {
    return gatedOnStore([this, oldAssetId, newAssetId]() -> QCoro::Task<bool> { co_return migrateOnStore(oldAssetId, newAssetId); });
}

bool ChromaEmbeddingStore::migrateOnStore(const QString& oldAssetId, const QString& newAssetId) {
    if (oldAssetId == newAssetId) return true;
    ++m_textWriteGenerations[oldAssetId];
    ++m_textWriteGenerations[newAssetId];
    ++m_visualWriteGenerations[oldAssetId];
    ++m_visualWriteGenerations[newAssetId];
    try {
        QString error;
        if (!m_collections.tryInitialize(&error)) throw GlimmerdeckError(error);
        EmbeddingMigration(*m_deps.engine).run(oldAssetId, newAssetId);
        return true;
    } catch (...) {
        logError(QStringLiteral("Embedding identity migration failed"));
        return false;
    }
}

// --- cloning ---

QCoro::Task<> ChromaEmbeddingStore::cloneEmbeddings(QString sourceAssetId, QString targetAssetId) {
    return gatedOnStore([this, sourceAssetId, targetAssetId] { return cloneOnStore(sourceAssetId, targetAssetId); });
}

QCoro::Task<> ChromaEmbeddingStore::cloneOnStore(QString source, QString target) {
    if (source == target) co_return;
    auto fail = [](const QString& error) { logError(QStringLiteral("cloneEmbeddings error: ") + error); };
    QString error;
    if (!m_collections.tryInitialize(&error)) {
        fail(error);
        co_return;
    }
    logDebug(QStringLiteral("Cloning embeddings from '%1' to '%2'").arg(assetToken(source), assetToken(target)));
    const QString textName = Ids::textCollectionName();
    std::optional<EmbeddingBookkeepingRow> row;
    try {
        VectorInclude include;
        include.embeddings = true;
        include.documents = true;
        const auto found = m_deps.engine->get(textName, std::vector<QString>{source}, include);
        if (found.embeddings && !found.embeddings->empty()) {
            const auto& vector = found.embeddings->front();
            QString document = target;
            if (found.documents && !found.documents->empty() && found.documents->front())
                document = *found.documents->front();
            m_deps.engine->remove(textName, {target});
            m_deps.engine->add(textName, {target}, {vector}, {document});
            row = EmbeddingBookkeepingRow{target, static_cast<std::int64_t>(vector.size()), magnitude(vector),
                                          m_deps.clock->wallNow(),
                                          static_cast<std::int64_t>(library::characterCount(document))};
        }
    } catch (...) {
        fail(describeCurrent());
        co_return;
    }
    if (row) {
        try {
            co_await m_deps.bookkeeping->saveRow(EmbeddingKind::text, *row);
        } catch (...) {
            fail(describeCurrent());
            co_return;
        }
    }
    if (!co_await hasEmbeddingOnStore(EmbeddingKind::visual, source)) co_return;
    std::vector<TileVector> tiles;
    try {
        VectorInclude include;
        include.embeddings = true;
        const auto found = m_deps.engine->get(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(source)), include);
        if (found.embeddings) {
            for (std::size_t i = 0; i < found.ids.size() && i < found.embeddings->size(); ++i) {
                const auto s = Ids::suffix(found.ids[i]);
                if (s) tiles.push_back({*s, (*found.embeddings)[i]});
            }
        }
    } catch (...) {
        fail(describeCurrent());
        co_return;
    }
    if (tiles.empty()) co_return;
    if (co_await hasEmbeddingOnStore(EmbeddingKind::visual, target)) co_await deleteVisualOnStore(target);
    const std::uint64_t generation = m_visualWriteGenerations.value(target, 0);
    co_await addVisualOnStore(target, tiles, generation);
}

// --- reset and emergency clean-up ---

QCoro::Task<> ChromaEmbeddingStore::resetDatabase() {
    return onStore([this]() -> QCoro::Task<> {
        auto entering = m_gate.enterExclusive();
        auto pass = co_await std::move(entering);
        co_await clearOnStore(true);
    });
}

QCoro::Task<> ChromaEmbeddingStore::emergencyCleanup() {
    return onStore([this]() -> QCoro::Task<> {
        auto entering = m_gate.enterExclusive();
        auto pass = co_await std::move(entering);
        co_await clearOnStore(false);
    });
}

QCoro::Task<> ChromaEmbeddingStore::clearOnStore(bool reset) {
    const QString errorPrefix = reset ? QStringLiteral("Reset error: ") : QStringLiteral("Failed to delete database folder: ");
    if (reset) logDebug(QStringLiteral("Starting complete database reset"));
    else logWarning(QStringLiteral("Emergency database cleanup"));
    // No other store operation runs until this one ends (exclusive pass), so nothing can reopen the
    // database between the close and the removal of its folder. Whatever happens, the store is left
    // uninitialised; the flag changes only at the end, after the folder is gone.
    struct Uninitialise {
        EmbeddingCollections* collections;
        ~Uninitialise() { collections->markUninitialized(); }
    } uninitialise{&m_collections};
    m_deps.engine->close();
    try {
        co_await m_deps.bookkeeping->deleteAllRows(EmbeddingKind::text);
        co_await m_deps.bookkeeping->deleteAllRows(EmbeddingKind::visual);
    } catch (...) {
        logError(errorPrefix + describeCurrent());
        co_return;
    }
    const QString path = m_deps.persistentPath;
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        if (reset)
            logDebug(QStringLiteral("Removing entire chroma_data directory: ") +
                     LogPrivacyRedactor::stableToken(path, QStringLiteral("folder")));
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            logError(errorPrefix + QStringLiteral("The vector store folder could not be removed."));
            co_return;
        }
    }
    if (reset) {
        try {
            co_await m_deps.clock->sleep(std::chrono::milliseconds(200));
        } catch (...) {
            logError(errorPrefix + describeCurrent());
            co_return;
        }
        logDebug(QStringLiteral("Database folder completely removed"));
    } else {
        logDebug(QStringLiteral("Database folder deleted"));
    }
}

} // namespace glimmerdeck
