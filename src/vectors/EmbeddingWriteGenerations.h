#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace glimmerdeck {

// A write generation per asset: a write computed at one generation is stale once a delete or an
// identity move has raised it. Touched on the store's thread only.
class EmbeddingWriteGenerations {
public:
    std::uint64_t current(const QString& assetId) const { return m_generations.value(assetId, 0); }
    // Every write started before now reports itself stale.
    void refuseEarlierWrites(const QString& assetId) { ++m_generations[assetId]; } // wraps at 2^64

private:
    QHash<QString, std::uint64_t> m_generations;
};

} // namespace glimmerdeck
