/*
 * Checks PostingList against plain reference containers, first through a long random run of
 * inserts and removals, then by merging two lists into one shared bitmap. Contents are read back
 * by the class's own iteration into vectors, so order and repeats count as well as membership. The
 * generator's seed is fixed, so a failure can be repeated.
 */
#include "search/PostingList.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using glimmerdeck::search::PostingList;

namespace {
std::vector<std::uint32_t> elements(const PostingList& list) {
    std::vector<std::uint32_t> out;
    list.forEach([&](std::uint32_t asset) { out.push_back(asset); });
    return out;
}
} // namespace

// Grows a list past the point where a bitmap is smaller, shrinks it back, and checks every step
// against a plain ordered set: both forms must hold exactly the same assets.
TEST(PostingListTest, BothFormsHoldTheSameAssetsAsAnOrderedSet) {
    constexpr std::uint32_t kAssetLimit = 20'000;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::uint32_t> asset(0, kAssetLimit - 1);
    PostingList list;
    std::set<std::uint32_t> model;
    bool sawBitmap = false;
    bool sawArrayAgain = false;
    auto check = [&] {
        ASSERT_EQ(list.size(), model.size());
        ASSERT_EQ(elements(list), std::vector<std::uint32_t>(model.begin(), model.end()));
    };
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t a = asset(random);
        EXPECT_EQ(list.insert(a, kAssetLimit), model.insert(a).second);
        sawBitmap = sawBitmap || list.isBitmap();
        if (i % 97 == 0) check();
    }
    check();
    EXPECT_TRUE(sawBitmap);
    for (int i = 0; !model.empty(); ++i) {
        // Every other step removes a held asset; the others mostly miss.
        std::uint32_t a = asset(random);
        if (i % 2 == 0) {
            // Takes the first held asset at or above the random one and wraps to the smallest when
            // there is none: with 5 and 90 held, 40 gives 90 and 95 gives 5. The loop condition
            // keeps the model non-empty here, so begin() can be dereferenced.
            const auto held = model.lower_bound(a);
            a = held == model.end() ? *model.begin() : *held;
        }
        EXPECT_EQ(list.remove(a, kAssetLimit), model.erase(a) == 1);
        EXPECT_EQ(list.contains(a), false);
        // An empty list is not counted, so the return to the array form must be seen while assets
        // are still held.
        sawArrayAgain = sawArrayAgain || (sawBitmap && !list.isBitmap() && !model.empty());
        if (model.size() % 89 == 0) check();
    }
    check();
    EXPECT_TRUE(sawArrayAgain);
    EXPECT_TRUE(list.isEmpty());
}

TEST(PostingListTest, AddsItsAssetsToABitmapInEitherForm) {
    constexpr std::uint32_t kAssetLimit = 1000;
    PostingList sparse;
    PostingList dense;
    // 3 and 999 are odd and come from this list alone; 64 is in both lists and must still appear
    // once in the union.
    for (std::uint32_t a : {3u, 64u, 999u}) sparse.insert(a, kAssetLimit);
    for (std::uint32_t a = 0; a < kAssetLimit; a += 2) dense.insert(a, kAssetLimit);
    ASSERT_FALSE(sparse.isBitmap());
    ASSERT_TRUE(dense.isBitmap());
    // Rounds up to whole words: 1031 / 32 gives 32 words, room for 1024 assets.
    std::vector<std::uint32_t> bitmap((kAssetLimit + 31) / 32, 0);
    sparse.addTo(bitmap);
    dense.addTo(bitmap);
    std::vector<std::uint32_t> union_;
    PostingList::forEachInBitmap(bitmap, [&](std::uint32_t a) { union_.push_back(a); });
    std::vector<std::uint32_t> expected;
    for (std::uint32_t a = 0; a < kAssetLimit; ++a)
        if (a % 2 == 0 || a == 3 || a == 999) expected.push_back(a);
    EXPECT_EQ(union_, expected);
}
