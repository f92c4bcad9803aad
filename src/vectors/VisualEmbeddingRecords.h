#pragma once

#include "analysis/EmbeddingCatalogSnapshot.h"
#include "core/Clock.h"
#include "vectors/ChromaEmbeddingMatch.h"
#include "vectors/EmbeddingBookkeeping.h"
#include "vectors/EmbeddingCollections.h"
#include "vectors/EmbeddingWriteGenerations.h"
#include "vectors/TileVector.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace glimmerdeck {

// The store's tile records: up to twelve SigLIP 2 vectors per screenshot, one bookkeeping row for
// its representative tile "t0", a write generation per asset as for the text records, and the
// nearest-screenshot queries over the tiles. Touched on the store's thread only; no operation throws.
class VisualEmbeddingRecords {
public:
    VisualEmbeddingRecords(EmbeddingCollections& collections, EmbeddingBookkeeping& bookkeeping, Clock& clock);

    EmbeddingWriteGenerations& writeGenerations() { return m_writeGenerations; }

    // The screenshots with a "t0" tile; bookkeeping rows of any others are removed.
    QCoro::Task<EmbeddingCatalogSnapshot> existingIDs();
    // Replaces all of the screenshot's tiles; a failed write leaves it with none.
    QCoro::Task<bool> add(QString assetId, std::vector<TileVector> tiles, std::uint64_t expectedGeneration);
    QCoro::Task<bool> remove(QString assetId);
    // The "t0" vector; empty when there is none.
    std::vector<float> representative(const QString& assetId);
    // By asset id (its "t0" tile) or by tile record id; ids without a vector are left out.
    QHash<QString, std::vector<float>> embeddings(QStringList ids);
    // The stored tiles in suffix order.
    std::vector<TileVector> variants(const QString& assetId);
    // One ranking per query vector; all empty when any engine call fails.
    std::vector<std::vector<ChromaEmbeddingMatch>> nearestBatch(const std::vector<std::vector<float>>& vectors,
                                                                std::int64_t assetCount, bool tileCalibration);

private:
    QCoro::Task<bool> failWrite(QString assetId, QString error);
    // Stored tiles per asset; throws when the engine fails.
    QHash<QString, int> tileCounts(const QSet<QString>& assetIds);

    EmbeddingCollections& m_collections;
    EmbeddingVectorEngine& m_engine;
    EmbeddingBookkeeping& m_bookkeeping;
    Clock& m_clock;
    EmbeddingWriteGenerations m_writeGenerations;
};

} // namespace glimmerdeck
