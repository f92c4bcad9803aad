/*
 * Keeps query vectors and match lists in two hashes, each paired with a list of its keys running
 * from least to most recently used. Finding or storing an entry moves its key to the end of the
 * list and eviction takes from the front, so hash and list must hold the same keys.
 */
#include "vectors/SemanticQueryCache.h"

#include <utility>

namespace glimmerdeck {

std::optional<std::vector<ChromaEmbeddingMatch>> SemanticQueryCache::matches(const SemanticQueryMatchCacheKey& key) {
    const auto it = m_matches.constFind(key);
    if (it == m_matches.cend()) return std::nullopt;
    m_matchOrder.removeOne(key);
    m_matchOrder.append(key);
    // A query answered from its matches also renews its vector, if that is still cached, without
    // changing the hit and miss counts.
    touchVector(key.vectorKey);
    return *it;
}

void SemanticQueryCache::storeMatches(const SemanticQueryMatchCacheKey& key, std::vector<ChromaEmbeddingMatch> matches) {
    m_matches.insert(key, std::move(matches));
    m_matchOrder.removeOne(key);
    // The key has just left the order list, so replacing an entry in a full cache evicts nothing:
    // 50 keys drop to 49 and the append makes 50 again.
    if (m_matchOrder.size() >= matchLimit) {
        m_matchOrder.append(key);
        m_matches.remove(m_matchOrder.takeFirst());
    } else {
        m_matchOrder.append(key);
    }
}

std::optional<std::vector<float>> SemanticQueryCache::vector(const SemanticQueryVectorCacheKey& key) {
    const auto it = m_vectors.constFind(key);
    if (it == m_vectors.constEnd()) {
        ++m_vectorMisses;
        return std::nullopt;
    }
    auto found = *it;
    touchVector(key);
    ++m_vectorHits;
    return found;
}

void SemanticQueryCache::storeVector(const SemanticQueryVectorCacheKey& key, std::vector<float> vector) {
    if (m_vectorLimit <= 0) return;
    m_vectors.insert(key, std::move(vector));
    touchVector(key);
    while (m_vectorOrder.size() > m_vectorLimit) m_vectors.remove(m_vectorOrder.takeFirst());
}

void SemanticQueryCache::clear() {
    m_matches.clear();
    m_matchOrder.clear();
    m_vectors.clear();
    m_vectorOrder.clear();
    m_vectorHits = 0;
    m_vectorMisses = 0;
}

void SemanticQueryCache::touchVector(const SemanticQueryVectorCacheKey& key) {
    if (!m_vectors.contains(key)) return;
    m_vectorOrder.removeOne(key);
    m_vectorOrder.append(key);
}

} // namespace glimmerdeck
