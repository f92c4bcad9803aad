#pragma once

#include "analysis/EmbeddingCatalogSnapshot.h"
#include "core/ActorThread.h"
#include "core/Clock.h"
#include "core/OperationGate.h"
#include "vectors/ChromaEmbeddingMatch.h"
#include "vectors/EmbeddingBookkeeping.h"
#include "vectors/EmbeddingCollections.h"
#include "vectors/EmbeddingVectorEngine.h"
#include "vectors/TextEmbeddingRecords.h"
#include "vectors/TileVector.h"
#include "vectors/VisualEmbeddingRecords.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck {

// The app's store of vectors: every screenshot's text vector and its SigLIP 2 tile vectors, kept in
// the embedded vector database under "chroma_data", with one bookkeeping row per asset and kind in
// the cache database and a write generation per asset and kind that lets deletes and identity
// changes refuse writes computed before them. The text and tile records, the opening of the
// database and the identity move live in their own types; the store serialises them and adds the
// cloning, the reset and the emergency clean-up.
//
// A serialised object on its own thread. Operations interleave only while they wait for the
// bookkeeping rows; the database reset and the emergency clean-up run alone. No operation throws.
class ChromaEmbeddingStore {
public:
    // The first three are required: the constructor throws std::invalid_argument naming a missing one.
    struct Dependencies {
        QString persistentPath; // the "chroma_data" folder
        std::shared_ptr<EmbeddingBookkeeping> bookkeeping;
        // Creates the folder and excludes it from backups; throws when it cannot.
        std::function<void(const QString& folder)> prepareFolder;
        std::shared_ptr<EmbeddingVectorEngine> engine; // default: a live vector database of its own
        std::shared_ptr<Clock> clock;                  // default: the system clock
        // Told on the store's thread each time opening found the database damaged and repaired it.
        std::function<void(const QString& repair)> onRepaired;
    };

    explicit ChromaEmbeddingStore(Dependencies dependencies);
    ~ChromaEmbeddingStore(); // saves the index and closes the database
    ChromaEmbeddingStore(const ChromaEmbeddingStore&) = delete;
    ChromaEmbeddingStore& operator=(const ChromaEmbeddingStore&) = delete;

    QCoro::Task<std::uint64_t> currentTextWriteGeneration(QString assetId);
    QCoro::Task<std::uint64_t> currentVisualWriteGeneration(QString assetId);

    QCoro::Task<bool> addEmbedding(QString assetId, std::vector<float> vector, std::optional<QString> document,
                                   std::uint64_t expectedGeneration);
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> queryTextEmbeddings(std::vector<float> vector, std::int64_t count);
    QCoro::Task<bool> deleteEmbedding(QString assetId);
    QCoro::Task<bool> deleteActiveEmbedding(QString assetId);
    QCoro::Task<bool> hasTextEmbedding(QString assetId);
    QCoro::Task<EmbeddingCatalogSnapshot> existingIDs();

    QCoro::Task<bool> addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                 std::uint64_t expectedGeneration);
    QCoro::Task<bool> hasVisualEmbedding(QString assetId);
    QCoro::Task<std::vector<float>> getVisualEmbedding(QString assetId);
    QCoro::Task<QHash<QString, std::vector<float>>> getVisualEmbeddings(QStringList ids);
    QCoro::Task<std::vector<TileVector>> visualEmbeddingVariants(QString assetId);
    QCoro::Task<bool> deleteVisualEmbedding(QString assetId);
    QCoro::Task<EmbeddingCatalogSnapshot> existingVisualEmbeddingIDs();

    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float> vector,
                                                                       std::int64_t assetCount, bool tileCalibration);
    QCoro::Task<std::vector<std::vector<ChromaEmbeddingMatch>>> nearestVisualAssetsBatch(
        std::vector<std::vector<float>> vectors, std::int64_t assetCount, bool tileCalibration);

    QCoro::Task<bool> migrateEmbeddingIdentity(QString oldAssetId, QString newAssetId);
    QCoro::Task<> cloneEmbeddings(QString sourceAssetId, QString targetAssetId);
    QCoro::Task<> resetDatabase();
    QCoro::Task<> emergencyCleanup();

    // Saves unsaved index changes (at quit).
    QCoro::Task<> flush();
    QCoro::Task<bool> isInitialized();

private:
    template <typename F> auto onStore(F fn);
    template <typename F> auto gatedOnStore(F fn);

    QCoro::Task<bool> hasEmbeddingOnStore(EmbeddingKind kind, QString assetId);
    bool migrateOnStore(const QString& oldAssetId, const QString& newAssetId);
    QCoro::Task<> cloneOnStore(QString sourceAssetId, QString targetAssetId);
    QCoro::Task<> clearOnStore(bool reset);

    Dependencies m_deps;
    EmbeddingCollections m_collections;
    TextEmbeddingRecords m_text;
    VisualEmbeddingRecords m_visual;
    std::unique_ptr<ActorThread> m_thread;
    OperationGate m_gate;
};

} // namespace glimmerdeck
