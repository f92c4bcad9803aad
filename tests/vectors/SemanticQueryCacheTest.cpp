/*
 * Checks a cache with two linked parts: query vectors, bounded by a limit and dropped least
 * recently used first, and match lists whose key wraps a vector key. Reading either kind refreshes
 * the vector's place in the queue, so the outcome of each test hangs on the order of its stores
 * and reads.
 */
#include "vectors/SemanticQueryCache.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {

SemanticQueryVectorCacheKey vectorKey(const char* query) { return {QStringLiteral("model"), QString::fromLatin1(query)}; }

SemanticQueryMatchCacheKey matchKey(const char* query, std::uint64_t generation = 0) {
    // Passing 1 as generation gives a key that differs from the default one in that field alone.
    return {vectorKey(query), 5, generation};
}

TEST(SemanticQueryCache, VectorsAreEvictedLeastRecentlyUsedFirst) {
    SemanticQueryCache cache(2);
    cache.storeVector(vectorKey("a"), {1});
    cache.storeVector(vectorKey("b"), {2});
    EXPECT_EQ(cache.vector(vectorKey("a")), std::vector<float>{1}); // a is now the most recent
    // A third vector exceeds the limit of 2; b goes because a was read after b was stored.
    cache.storeVector(vectorKey("c"), {3});
    EXPECT_FALSE(cache.vector(vectorKey("b")));
    EXPECT_EQ(cache.vector(vectorKey("a")), std::vector<float>{1});
    EXPECT_EQ(cache.vector(vectorKey("c")), std::vector<float>{3});
    EXPECT_EQ(cache.vectorCount(), 2);
    // Two reads of a and one of c hit; the read of the evicted b is the single miss.
    EXPECT_EQ(cache.vectorHits(), 3);
    EXPECT_EQ(cache.vectorMisses(), 1);

    cache.storeMatches(matchKey("a"), {ChromaEmbeddingMatch{QStringLiteral("photos://x"), 0.1f, 0.1f, {}, {}}});
    cache.clear();
    EXPECT_EQ(cache.vectorCount(), 0);
    EXPECT_EQ(cache.matchCount(), 0);
    EXPECT_EQ(cache.vectorHits(), 0);
    EXPECT_EQ(cache.vectorMisses(), 0);
}

TEST(SemanticQueryCache, ALimitOfZeroOrLessKeepsNoVectors) {
    for (const std::int64_t limit : {0, -1}) {
        SemanticQueryCache cache(limit);
        cache.storeVector(vectorKey("a"), {1});
        EXPECT_EQ(cache.vectorCount(), 0) << limit;
        EXPECT_FALSE(cache.vector(vectorKey("a"))) << limit;
    }
}

// Found matches keep their query vector from eviction; another corpus generation is another entry.
TEST(SemanticQueryCache, FoundMatchesAreAUseOfTheirVector) {
    SemanticQueryCache cache(2);
    cache.storeVector(vectorKey("a"), {1});
    cache.storeVector(vectorKey("b"), {2});
    cache.storeMatches(matchKey("a"), {ChromaEmbeddingMatch{QStringLiteral("photos://x"), 0.1f, 0.1f, {}, {}}});
    ASSERT_TRUE(cache.matches(matchKey("a")));
    EXPECT_FALSE(cache.matches(matchKey("a", 1)));
    // The lookup above refreshed a, so b is now the oldest vector and makes room for c.
    cache.storeVector(vectorKey("c"), {3});
    EXPECT_TRUE(cache.vector(vectorKey("a")));
    EXPECT_FALSE(cache.vector(vectorKey("b")));
    EXPECT_EQ(cache.vectorHits(), 1); // finding matches counts no vector hit
}

} // namespace
