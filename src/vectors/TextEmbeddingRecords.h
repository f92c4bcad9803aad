#pragma once

#include "analysis/EmbeddingCatalogSnapshot.h"
#include "core/Clock.h"
#include "vectors/ChromaEmbeddingMatch.h"
#include "vectors/EmbeddingBookkeeping.h"
#include "vectors/EmbeddingCollections.h"
#include "vectors/EmbeddingWriteGenerations.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck {

// The store's text records: one vector per screenshot under its asset id, with its bookkeeping row,
// and a write generation per asset that lets a delete or an identity move refuse writes computed
// before it. Touched on the store's thread only; no operation throws.
class TextEmbeddingRecords {
public:
    TextEmbeddingRecords(EmbeddingCollections& collections, EmbeddingBookkeeping& bookkeeping, Clock& clock);

    EmbeddingWriteGenerations& writeGenerations() { return m_writeGenerations; }

    // True when the vector is stored and no delete or move overtook the write.
    QCoro::Task<bool> add(QString assetId, std::vector<float> vector, std::optional<QString> document,
                          std::uint64_t expectedGeneration);
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> query(std::vector<float> vector, std::int64_t count);
    // `active`: only the stored vector goes (a refresh found no text); otherwise writes in flight are
    // refused too.
    QCoro::Task<bool> remove(QString assetId, bool active);
    EmbeddingCatalogSnapshot existingIDs();

private:
    EmbeddingCollections& m_collections;
    EmbeddingVectorEngine& m_engine;
    EmbeddingBookkeeping& m_bookkeeping;
    Clock& m_clock;
    EmbeddingWriteGenerations m_writeGenerations;
};

} // namespace glimmerdeck
