#pragma once

#include "vectors/ChromaEmbeddingMatch.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck {

struct SemanticQueryVectorCacheKey {
    QString modelContract;
    QString processedQuery;
    friend bool operator==(const SemanticQueryVectorCacheKey&, const SemanticQueryVectorCacheKey&) = default;
};

inline size_t qHash(const SemanticQueryVectorCacheKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.modelContract, key.processedQuery);
}

struct SemanticQueryMatchCacheKey {
    SemanticQueryVectorCacheKey vectorKey;
    std::int64_t count = 0;
    std::uint64_t corpusGeneration = 0;
    friend bool operator==(const SemanticQueryMatchCacheKey&, const SemanticQueryMatchCacheKey&) = default;
};

inline size_t qHash(const SemanticQueryMatchCacheKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.vectorKey.modelContract, key.vectorKey.processedQuery, key.count, key.corpusGeneration);
}

// The two caches of semantic queries: query vectors by model contract and prepared query, and
// matches by that, the result count and the corpus generation. Each evicts its least recently used
// entry first; finding matches is a use of their query vector too. Not thread-safe: the service's
// thread only.
class SemanticQueryCache {
public:
    static constexpr std::int64_t matchLimit = 50;

    // A limit of zero or less keeps no vectors.
    explicit SemanticQueryCache(std::int64_t vectorLimit) : m_vectorLimit(vectorLimit < 0 ? 0 : vectorLimit) {}

    std::optional<std::vector<ChromaEmbeddingMatch>> matches(const SemanticQueryMatchCacheKey& key);
    void storeMatches(const SemanticQueryMatchCacheKey& key, std::vector<ChromaEmbeddingMatch> matches);
    // Counts a hit or a miss.
    std::optional<std::vector<float>> vector(const SemanticQueryVectorCacheKey& key);
    void storeVector(const SemanticQueryVectorCacheKey& key, std::vector<float> vector);
    // Empties both caches and starts the counts again.
    void clear();

    std::int64_t matchCount() const { return m_matches.size(); }
    std::int64_t vectorCount() const { return m_vectors.size(); }
    std::int64_t vectorHits() const { return m_vectorHits; }
    std::int64_t vectorMisses() const { return m_vectorMisses; }

private:
    void touchVector(const SemanticQueryVectorCacheKey& key);

    std::int64_t m_vectorLimit;
    QHash<SemanticQueryVectorCacheKey, std::vector<float>> m_vectors;
    QList<SemanticQueryVectorCacheKey> m_vectorOrder;
    std::int64_t m_vectorHits = 0;
    std::int64_t m_vectorMisses = 0;
    QHash<SemanticQueryMatchCacheKey, std::vector<ChromaEmbeddingMatch>> m_matches;
    QList<SemanticQueryMatchCacheKey> m_matchOrder;
};

} // namespace glimmerdeck
