/*
 * Runs the store's operations on one actor thread and passes them to the text records, the tile
 * records, the migration or the cloning and clearing code below. Record operations hold a shared
 * pass of the gate for their whole run, including the waits for bookkeeping rows, while the two
 * clearing operations hold an exclusive one. Generation reads, flush and the initialised check use
 * the thread without the gate. The vector engine decides whether an embedding exists; the
 * bookkeeping rows follow it and are dropped when found stale. Engine and bookkeeping failures
 * caught here become false, an early return or a log line.
 */
#include "vectors/ChromaEmbeddingStore.h"

#include "core/AsyncKit.h"
#include "library/CharacterCount.h"
#include "logging/LogPrivacyRedactor.h"
#include "vectors/EmbeddingMigration.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <type_traits>

namespace glimmerdeck {

namespace {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

// Holds the shared pass in the coroutine frame until fn's task has finished, so an exclusive
// operation cannot start while fn is suspended on a bookkeeping call. fn is taken by value for the
// same reason: a lambda coroutine reads its captures through the closure object, which must stay
// alive across each suspension.
template <typename T, typename F> QCoro::Task<T> gated(OperationGate* gate, F fn) {
    auto entering = gate->enterShared();
    auto pass = co_await std::move(entering);
    if constexpr (std::is_void_v<T>) {
        co_await fn();
    } else {
        // Awaited here and not returned as a task, because handing the task on would release the
        // pass before the work was done.
        co_return co_await fn();
    }
}

// Runs before withDefaults in the constructor's first initialiser, so a missing dependency throws
// before a default engine is made or the actor thread is started.
ChromaEmbeddingStore::Dependencies checked(ChromaEmbeddingStore::Dependencies deps) {
    if (deps.persistentPath.isEmpty()) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::persistentPath");
    if (!deps.bookkeeping) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::bookkeeping");
    if (!deps.prepareFolder) throw std::invalid_argument("ChromaEmbeddingStore needs Dependencies::prepareFolder");
    return deps;
}

// After this the engine and the clock are non-null, which the constructor relies on when it
// dereferences both to build the collections and the record types.
ChromaEmbeddingStore::Dependencies withDefaults(ChromaEmbeddingStore::Dependencies deps) {
    if (!deps.engine) deps.engine = std::make_shared<LiveVectorEngine>();
    if (!deps.clock) deps.clock = Clock::system();
    return deps;
}

} // namespace

// --- construction ---

ChromaEmbeddingStore::ChromaEmbeddingStore(Dependencies dependencies)
    : m_deps(withDefaults(checked(std::move(dependencies)))),
      m_collections(*m_deps.engine, m_deps.persistentPath, m_deps.prepareFolder, m_deps.onRepaired),
      m_text(m_collections, *m_deps.bookkeeping, *m_deps.clock),
      m_visual(m_collections, *m_deps.bookkeeping, *m_deps.clock),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("ChromaEmbeddingStore"))) {}

ChromaEmbeddingStore::~ChromaEmbeddingStore() {
    m_thread->stop(); // the work already queued runs, with the store still whole
    // Comes after the thread has stopped, so queued work still finds the engine open.
    m_deps.engine->close();
}

// Runs fn on the store's thread without a pass, so it can run between the suspension points of a
// gated operation. Use it for short reads, or for work that takes its own pass.
template <typename F> auto ChromaEmbeddingStore::onStore(F fn) { return runOn(m_thread->executor(), std::move(fn)); }

// fn must return a task: T is that task's value type, and gated awaits it. The outer lambda is not
// mutable, so its fn is const and is copied into gated's frame, which means that the closures
// given here must be copyable.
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
    // A writer reads this number before it computes the vector and hands it back as
    // expectedGeneration. A delete or an identity change in between makes the number outdated, and
    // the late write is refused.
    return onStore([this, assetId] { return m_text.writeGenerations().current(assetId); });
}

QCoro::Task<std::uint64_t> ChromaEmbeddingStore::currentVisualWriteGeneration(QString assetId) {
    return onStore([this, assetId] { return m_visual.writeGenerations().current(assetId); });
}

// --- text records ---

QCoro::Task<bool> ChromaEmbeddingStore::addEmbedding(QString assetId, std::vector<float> vector,
                                                     std::optional<QString> document, std::uint64_t expectedGeneration) {
    return gatedOnStore([this, assetId, vector = std::move(vector), document, expectedGeneration] {
        return m_text.add(assetId, vector, document, expectedGeneration);
    });
}

QCoro::Task<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::queryTextEmbeddings(std::vector<float> vector,
                                                                                         std::int64_t count) {
    return gatedOnStore([this, vector = std::move(vector), count] { return m_text.query(vector, count); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return m_text.remove(assetId, false); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteActiveEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return m_text.remove(assetId, true); });
}

QCoro::Task<bool> ChromaEmbeddingStore::hasTextEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return hasEmbeddingOnStore(EmbeddingKind::text, assetId); });
}

QCoro::Task<bool> ChromaEmbeddingStore::hasVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return hasEmbeddingOnStore(EmbeddingKind::visual, assetId); });
}

// Asks the engine first and treats the row as secondary. It is more than a read: when the engine
// answers that the record is absent, a leftover row is deleted, so callers such as cloneOnStore
// also clean up as they check.
QCoro::Task<bool> ChromaEmbeddingStore::hasEmbeddingOnStore(EmbeddingKind kind, QString assetId) {
    QString error;
    if (!m_collections.tryInitialize(&error)) co_return false;
    const bool text = kind == EmbeddingKind::text;
    // A screenshot's tiles are separate records, and the tile t0 stands for the whole set: asset
    // "a" is looked up as "a", the separator and "t0". A set without t0 counts as absent.
    const QString recordId = text ? assetId : assetId + Ids::recordSeparator + QStringLiteral("t0");
    try {
        const auto found = m_deps.engine->get(text ? Ids::textCollectionName() : Ids::visualCollectionName,
                                              std::vector<QString>{recordId}, VectorInclude{});
        if (std::find(found.ids.begin(), found.ids.end(), recordId) != found.ids.end()) co_return true;
    } catch (...) {
        // A failed lookup says nothing about whether the vector exists, so the row is left alone
        // here.
        co_return false;
    }
    // The vector is gone: a row left behind is stale.
    try {
        // A failure in this clean-up is swallowed, since the answer is already known to be false
        // and the next check can try again.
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
    // existingIDs gives a plain value, while gatedOnStore needs a task to await, so the lambda is
    // itself a coroutine that wraps the value. The same holds for the other lambdas here with a
    // written-out task type.
    return gatedOnStore([this]() -> QCoro::Task<EmbeddingCatalogSnapshot> { co_return m_text.existingIDs(); });
}

// --- tile records ---

QCoro::Task<EmbeddingCatalogSnapshot> ChromaEmbeddingStore::existingVisualEmbeddingIDs() {
    return gatedOnStore([this] { return m_visual.existingIDs(); });
}

QCoro::Task<bool> ChromaEmbeddingStore::addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                                   std::uint64_t expectedGeneration) {
    return gatedOnStore([this, assetId, tiles = std::move(tiles), expectedGeneration] {
        return m_visual.add(assetId, tiles, expectedGeneration);
    });
}

QCoro::Task<std::vector<float>> ChromaEmbeddingStore::getVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId]() -> QCoro::Task<std::vector<float>> { co_return m_visual.representative(assetId); });
}

QCoro::Task<QHash<QString, std::vector<float>>> ChromaEmbeddingStore::getVisualEmbeddings(QStringList ids) {
    return gatedOnStore([this, ids]() -> QCoro::Task<QHash<QString, std::vector<float>>> {
        co_return m_visual.embeddings(ids);
    });
}

QCoro::Task<std::vector<TileVector>> ChromaEmbeddingStore::visualEmbeddingVariants(QString assetId) {
    return gatedOnStore([this, assetId]() -> QCoro::Task<std::vector<TileVector>> { co_return m_visual.variants(assetId); });
}

QCoro::Task<bool> ChromaEmbeddingStore::deleteVisualEmbedding(QString assetId) {
    return gatedOnStore([this, assetId] { return m_visual.remove(assetId); });
}

// --- visual nearest-asset queries ---

QCoro::Task<std::vector<ChromaEmbeddingMatch>> ChromaEmbeddingStore::nearestVisualAssets(std::vector<float> vector,
                                                                                         std::int64_t assetCount,
                                                                                         bool tileCalibration) {
    // A single query is a batch of one, so both forms share the same ranking. No pass is taken
    // here because the batch call takes its own.
    auto batch = nearestVisualAssetsBatch({std::move(vector)}, assetCount, tileCalibration);
    auto rows = co_await std::move(batch);
    // The batch may come back without a row for the query, and front() on an empty vector would be
    // undefined.
    if (rows.empty()) co_return {};
    co_return std::move(rows.front());
}

QCoro::Task<std::vector<std::vector<ChromaEmbeddingMatch>>> ChromaEmbeddingStore::nearestVisualAssetsBatch(
    std::vector<std::vector<float>> vectors, std::int64_t assetCount, bool tileCalibration) {
    return gatedOnStore([this, vectors = std::move(vectors), assetCount, tileCalibration]()
                      -> QCoro::Task<std::vector<std::vector<ChromaEmbeddingMatch>>> {
        co_return m_visual.nearestBatch(vectors, assetCount, tileCalibration);
    });
}

// --- identity migration ---

QCoro::Task<bool> ChromaEmbeddingStore::migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId) {
    return gatedOnStore([this, oldAssetId, newAssetId]() -> QCoro::Task<bool> { co_return migrateOnStore(oldAssetId, newAssetId); });
}

// Contains no co_await, so no other store operation can run on this thread between the generation
// changes and the end of the move. Equal ids succeed at once and leave the generations as they
// are.
bool ChromaEmbeddingStore::migrateOnStore(const QString& oldAssetId, const QString& newAssetId) {
    if (oldAssetId == newAssetId) return true;
    // Both ids refuse earlier writes, for both kinds, before a record moves. Otherwise a vector
    // still being computed for the old id could bring it back after the move, and one for the new
    // id could overwrite the moved record. The refusal stays in force when the migration fails.
    m_text.writeGenerations().refuseEarlierWrites(oldAssetId);
    m_text.writeGenerations().refuseEarlierWrites(newAssetId);
    m_visual.writeGenerations().refuseEarlierWrites(oldAssetId);
    m_visual.writeGenerations().refuseEarlierWrites(newAssetId);
    try {
        QString error;
        // Thrown to reach the handler below, so a failed open is logged and answered like a failed
        // move.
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

// Copies the text vector first, then its row, then the tiles. Each caught failure is logged and
// ends the clone, and what was already written stays. Cloning an asset onto itself must return
// early, because the target's record is removed before the new one is added.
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
    // Filled inside the try block but saved after it, because co_await is not allowed in a handler
    // and the engine result it is built from goes out of scope there. It stays empty when the
    // source has no text vector, and the clone goes on to the tiles.
    std::optional<EmbeddingBookkeepingRow> row;
    try {
        VectorInclude include;
        include.embeddings = true;
        include.documents = true;
        const auto found = m_deps.engine->get(textName, std::vector<QString>{source}, include);
        if (found.embeddings && !found.embeddings->empty()) {
            const auto& vector = found.embeddings->front();
            // A source record without a document gets the target's id as its text, so the record
            // and the document length below have a value.
            QString document = target;
            if (found.documents && !found.documents->empty() && found.documents->front())
                document = *found.documents->front();
            // Clears an earlier record of the target so that the add starts from a free id.
            m_deps.engine->remove(textName, {target});
            m_deps.engine->add(textName, {target}, {vector}, {document});
            // The row describes the copy, not the source: target id, present time and values
            // worked out from the vector. For the vector {3, 4} it holds dimensions 2 and
            // magnitude 5, the root of 9 + 16.
            row = EmbeddingBookkeepingRow{target, static_cast<std::int64_t>(vector.size()),
                                          EmbeddingBookkeepingRow::magnitudeOf(vector),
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
    // Needs the source's t0 tile; without it the clone ends with the text part alone.
    if (!co_await hasEmbeddingOnStore(EmbeddingKind::visual, source)) co_return;
    std::vector<TileVector> tiles;
    try {
        VectorInclude include;
        include.embeddings = true;
        const auto found = m_deps.engine->get(Ids::visualCollectionName, Ids::toVector(Ids::visualRecordIDs(source)), include);
        if (found.embeddings) {
            // Bounded by both lists, so ids and vectors stay paired if their lengths differ. A
            // record id without a tile suffix is skipped, as it could not be rebuilt under the
            // target.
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
    // The target's former tiles go first. If it had t0 to t4 and the source has just t0 and t1,
    // the old t2 to t4 would otherwise be left to a different image.
    if (co_await hasEmbeddingOnStore(EmbeddingKind::visual, target)) co_await m_visual.remove(target);
    // Must be read after the removal, since a delete refuses writes that carry an earlier
    // generation. Read before it, the number would make the add below refuse the clone's own
    // tiles.
    const std::uint64_t generation = m_visual.writeGenerations().current(target);
    co_await m_visual.add(target, tiles, generation);
}

// --- reset and emergency clean-up ---

QCoro::Task<> ChromaEmbeddingStore::resetDatabase() {
    // Goes through onStore and not gatedOnStore: a shared pass held by this same operation would
    // keep the exclusive one from being granted. The exclusive pass lives until the lambda ends
    // and so covers the waits inside clearOnStore.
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

// Must run under the exclusive pass. The order is close, rows, folder, damaged copy; a failure
// with the rows or the folder is logged and skips the steps after it. The flag alters the log
// texts and adds the pause at the end of a reset.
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
        // The rows go before the folder, so a bookkeeping failure returns while the vectors are
        // still on disk.
        co_await m_deps.bookkeeping->deleteAllRows(EmbeddingKind::text);
        co_await m_deps.bookkeeping->deleteAllRows(EmbeddingKind::visual);
    } catch (...) {
        logError(errorPrefix + describeCurrent());
        co_return;
    }
    const QString path = m_deps.persistentPath;
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so the link itself is tested
    // as well.
    if (info.exists() || info.isSymLink()) {
        if (reset)
            logDebug(QStringLiteral("Removing entire chroma_data directory: ") +
                     LogPrivacyRedactor::stableToken(path, QStringLiteral("folder")));
        // A real directory is removed with its contents. A link or a plain file is removed as one
        // entry, so the folder that a link points to keeps its contents.
        const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (!removed) {
            logError(errorPrefix + QStringLiteral("The vector store folder could not be removed."));
            co_return;
        }
    }
    // The copy of a damaged store kept aside holds the same data, and goes with it.
    QDir(VectorDatabase::damagedCopyPath(path)).removeRecursively();
    if (reset) {
        try {
            // The exclusive pass is still held during this pause, so waiting operations start
            // after it. If the sleep throws, the error is logged although the folder is already
            // gone.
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
