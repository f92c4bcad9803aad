#pragma once

#include "core/Clock.h"
#include "vectors/ChromaEmbeddingMatch.h"
#include "vectors/EmbeddingBookkeeping.h"
#include "vectors/EmbeddingCatalogSnapshot.h"
#include "vectors/EmbeddingCollections.h"

#include <QCoroTask>
#include <QHash>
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

    std::uint64_t writeGeneration(const QString& assetId) const;
    // Every write started before now reports itself stale.
    void refuseEarlierWrites(const QString& assetId);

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
    QHash<QString, std::uint64_t> m_writeGenerations;
};

} // namespace glimmerdeck
