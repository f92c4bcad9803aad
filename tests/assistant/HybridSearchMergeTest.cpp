/*
 * Tests the two ways of joining search hits into one ranked list. The first blends semantic, OCR
 * and visual hits by weight, the second puts exact text matches in front of semantic hits. Both
 * suites are tables: a case gives the input lists and a limit, and expectMerged compares the
 * outcome position by position, so order counts as much as score and tier.
 */
#include "assistant/HybridSearchMerge.h"
#include "library/PhotosAsset.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

// Fills in what the merge tests look at, namely the asset id, the score and the tier. The optional
// fields stay empty and the size of 10 by 10 is the same for all hits.
ScreenshotSearchResult mergeHit(const char* id, double score, int tier) {
    return ScreenshotSearchResult{QString(), std::nullopt, std::nullopt, score, tier, std::nullopt, std::nullopt,
                                  library::PhotosAsset{QString::fromUtf8(id), std::nullopt, 10, 10}};
}

struct Expected {
    const char* id;
    double score;
    int tier;
};

// Each merged hit, in order, against what the case expects of it.
void expectMerged(const QList<ScreenshotSearchResult>& merged, const std::vector<Expected>& expected) {
    // Fatal, because the loop indexes expected with positions taken from merged and would run past
    // its end if the sizes differed.
    ASSERT_EQ(merged.size(), static_cast<qsizetype>(expected.size()));
    for (qsizetype i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].asset.id(), QStringLiteral("photos://") + QString::fromUtf8(expected[std::size_t(i)].id)) << i;
        // Allows for rounding in the last digits, since the expected values are computed products
        // and sums.
        EXPECT_DOUBLE_EQ(merged[i].score, expected[std::size_t(i)].score) << i;
        EXPECT_EQ(merged[i].lexicalTier, expected[std::size_t(i)].tier) << i;
    }
}

struct MergeCase {
    const char* name;
    QList<ScreenshotSearchResult> semantic;
    QList<ScreenshotSearchResult> ocr;
    QList<ScreenshotSearchResult> visual;
    int limit;
    std::vector<Expected> expected;
};

class HybridSearchMergeTest : public testing::TestWithParam<MergeCase> {};

TEST_P(HybridSearchMergeTest, WeighsBlendsAndOrders) {
    const MergeCase& c = GetParam();
    const QList<ScreenshotSearchResult> merged = mergeHybridResults(c.semantic, c.ocr, c.visual, c.limit);
    expectMerged(merged, c.expected);
}

// A semantic score counts 1.2 times and a visual one 0.25 times. When semantic and OCR both have
// the hit, they are mixed 0.6 to 0.4: AllThree gives 1.44 + 0.6 + 0.2 = 2.24. With one of them
// missing, the mix does not apply, so SemanticOnly gives 1.2 * 1.5 = 1.8 and OCROnly keeps 0.7.
// The tier is the highest one found. In TiesByFirstSeen the inputs are chosen so that all four
// hits reach 0.75.
INSTANTIATE_TEST_SUITE_P(
    Table, HybridSearchMergeTest,
    testing::Values(
        MergeCase{"AllThree", {mergeHit("a", 2.0, 3)}, {mergeHit("a", 1.5, 5)}, {mergeHit("a", 0.8, 3)}, 10,
                  {{"a", 0.6 * 1.2 * 2.0 + 0.4 * 1.5 + 0.25 * 0.8, 5}}},
        MergeCase{"VisualOnlyAtTheTop", {}, {}, {mergeHit("v", 1.0, 3)}, 10, {{"v", 0.25, 3}}},
        MergeCase{"SemanticOnly", {mergeHit("s", 1.5, 4)}, {}, {}, 10, {{"s", 1.8, 4}}},
        MergeCase{"OCROnlyKeepsItsRecord", {}, {mergeHit("o", 0.7, 6)}, {}, 10, {{"o", 0.7, 6}}},
        MergeCase{"SemanticThenVisualKeepsTheSemanticRecord", {mergeHit("a", 1.0, 3)}, {}, {mergeHit("a", 1.0, 5)}, 10,
                  {{"a", 1.2 + 0.25, 5}}},
        // The higher tier first, whatever the score; then the higher score.
        MergeCase{"TierThenScore", {mergeHit("low", 9.0, 3)}, {mergeHit("high", 0.1, 6), mergeHit("mid", 0.5, 6)}, {}, 10,
                  {{"mid", 0.5, 6}, {"high", 0.1, 6}, {"low", 10.8, 3}}},
        // Equal tier and score keep the order in which the ids were first seen: semantic, OCR, visual.
        MergeCase{"TiesByFirstSeen",
                  {mergeHit("s", 0.625, 3)},
                  {mergeHit("o", 0.75, 3)},
                  {mergeHit("v", 3.0, 3), mergeHit("w", 3.0, 3)},
                  10,
                  {{"s", 0.75, 3}, {"o", 0.75, 3}, {"v", 0.75, 3}, {"w", 0.75, 3}}},
        MergeCase{"TiesByFirstSeenReversed",
                  {},
                  {mergeHit("o", 0.25, 3)},
                  {mergeHit("w", 1.0, 3), mergeHit("v", 1.0, 3)},
                  10,
                  {{"o", 0.25, 3}, {"w", 0.25, 3}, {"v", 0.25, 3}}},
        MergeCase{"CutAtTheLimit", {mergeHit("a", 3.0, 3), mergeHit("b", 2.0, 3)}, {}, {}, 1, {{"a", 3.6, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ExactLeadCase {
    const char* name;
    QList<ScreenshotSearchResult> semantic;
    QList<ScreenshotSearchResult> lexical;
    int limit;
    std::vector<Expected> expected;
};

// A fixture of its own, because a parameterised suite has a single parameter type.
class ExactTextLeadTest : public testing::TestWithParam<ExactLeadCase> {};

TEST_P(ExactTextLeadTest, ExactTextMatchesLeadTheSemanticHits) {
    const ExactLeadCase& c = GetParam();
    const QList<ScreenshotSearchResult> merged = leadWithExactTextMatches(c.semantic, c.lexical, c.limit);
    expectMerged(merged, c.expected);
}

// Tier 6 marks the exact matches here. Scores are not weighted, and the hits below that tier keep
// the semantic order: in the first case a with 1.1 stays before b with 2.1. ExactInBothListsOnce
// takes e with its semantic 2.2 and not the lexical 1.5, which puts it before x with 2.0. Lexical
// hits below tier 6 add nothing, even when the semantic list is empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ExactTextLeadTest,
    testing::Values(
        ExactLeadCase{"NoExactMatchKeepsTheRankOrder", {mergeHit("a", 1.1, 3), mergeHit("b", 2.1, 5)},
                      {mergeHit("b", 1.1, 5)}, 10, {{"a", 1.1, 3}, {"b", 2.1, 5}}},
        ExactLeadCase{"LexicalExactJoinsFirst", {mergeHit("a", 2.1, 5), mergeHit("b", 0.7, 3)},
                      {mergeHit("x", 1.5, 6), mergeHit("a", 1.1, 5)}, 10,
                      {{"x", 1.5, 6}, {"a", 2.1, 5}, {"b", 0.7, 3}}},
        // A screenshot in both lists keeps its semantic record; exact ones order by score.
        ExactLeadCase{"ExactInBothListsOnce", {mergeHit("a", 2.1, 5), mergeHit("e", 1.5 + 0.7, 6)},
                      {mergeHit("e", 1.5, 6), mergeHit("x", 2.0, 6)}, 10,
                      {{"e", 2.2, 6}, {"x", 2.0, 6}, {"a", 2.1, 5}}},
        ExactLeadCase{"ExactOnesSurviveTheCut", {mergeHit("a", 2.1, 5), mergeHit("b", 1.8, 5)},
                      {mergeHit("x", 1.5, 6)}, 1, {{"x", 1.5, 6}}},
        ExactLeadCase{"LexicalPartialsStayOut", {}, {mergeHit("p", 1.1, 5), mergeHit("q", 0.45, 3)}, 10, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace glimmerdeck::assistant
