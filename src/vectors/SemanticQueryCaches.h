/*
 * Defines the keys for semantic query results and a bounded cache of query vectors. The cache
 * pairs a hash with a list of its keys, oldest use first; finding or inserting moves a key to the
 * end, and inserting past the limit removes from the front. Both containers must hold the same
 * keys, each key once in the list.
 */
#pragma once

#include "vectors/ChromaEmbeddingStore.h"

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

// Count and generation are part of equality, so matches fetched for 20 results do not answer a
// request for 50, nor one made after the generation has moved on.
struct SemanticQueryMatchCacheKey {
    SemanticQueryVectorCacheKey vectorKey;
    std::int64_t count = 0;
    std::uint64_t corpusGeneration = 0;
    friend bool operator==(const SemanticQueryMatchCacheKey&, const SemanticQueryMatchCacheKey&) = default;
};

inline size_t qHash(const SemanticQueryMatchCacheKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.vectorKey.modelContract, key.vectorKey.processedQuery, key.count, key.corpusGeneration);
}

// Query vectors by model contract and prepared query, least recently used evicted first.
class SemanticQueryVectorCache {
public:
    explicit SemanticQueryVectorCache(std::int64_t limit) : m_limit(limit < 0 ? 0 : limit) {}

    // Finds and touches.
    std::optional<std::vector<float>> vector(const SemanticQueryVectorCacheKey& key) {
        const auto it = m_vectors.constFind(key);
        if (it == m_vectors.constEnd()) return std::nullopt;
        auto found = *it;
        touch(key);
        return found;
    }
    void touch(const SemanticQueryVectorCacheKey& key) {
        // An unknown key must not enter the order list, or it would take up a place there without
        // having a vector.
        if (!m_vectors.contains(key)) return;
        m_order.removeOne(key);
        m_order.append(key);
    }
    void insert(const SemanticQueryVectorCacheKey& key, std::vector<float> vector) {
        // With a limit of zero nothing is stored, and a negative limit was raised to zero by the
        // constructor.
        if (m_limit <= 0) return;
        m_vectors.insert(key, std::move(vector));
        touch(key);
        while (m_order.size() > m_limit) m_vectors.remove(m_order.takeFirst());
    }
    void removeAll() {
        m_vectors.clear();
        m_order.clear();
    }
    std::int64_t count() const { return m_vectors.size(); }
    std::int64_t limit() const { return m_limit; }

private:
    std::int64_t m_limit;
    QHash<SemanticQueryVectorCacheKey, std::vector<float>> m_vectors;
    QList<SemanticQueryVectorCacheKey> m_order;
};

} // namespace glimmerdeck
