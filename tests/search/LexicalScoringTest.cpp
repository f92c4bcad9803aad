/*
 * Fixes the tier and score that a query earns from a screenshot's recognised text and its
 * description. The first test goes through scoreLexicalMatch with raw strings, the second checks
 * the table row chosen by the kind of text match, and the third the normalised record that scoring
 * reads. A matching description adds 0.5 to the row's score and can lift the tier of a row that
 * would otherwise be 0.
 */
#include "search/LexicalScoring.h"

#include <gtest/gtest.h>

using namespace glimmerdeck::search;

TEST(LexicalScoringTest, TiersAndScoresFollowTheRecognisedTextAndTheDescription) {
    struct Case {
        const char* query;
        std::optional<QString> ocrText;
        std::optional<QString> description;
        LexicalScore expected;
    };
    // An exact text match gives 1.5, and 2.0 with a matching description; a prefix match gives
    // 0.45, and 0.95 with one. The blank query scores nothing although both texts are present.
    const Case cases[] = {
        {"invoice", QStringLiteral("Invoice #7"), std::nullopt, {6, 1.5}},
        {"invoice", QStringLiteral("Invoice #7"), QStringLiteral("an invoice"), {6, 2.0}},
        {"invoice", QStringLiteral("two invoices"), std::nullopt, {5, 1.1}},
        {"invo", QStringLiteral("invoices"), std::nullopt, {3, 0.45}},
        // Recognised text without a match, description exact: tier 2, score 0.5.
        {"invoice", QStringLiteral("receipt"), QStringLiteral("Invoice"), {2, 0.5}},
        // Recognised text by a beginning, description by words: tier 3, score 0.95.
        {"invo paid", QStringLiteral("invoices paid"), QStringLiteral("paid invo list"), {3, 0.95}},
        // No recognised text at all, description partial.
        {"invoice", std::nullopt, QStringLiteral("invoices"), {2, 0.5}},
        {"invoice", std::nullopt, std::nullopt, {0, 0.0}},
        {"invoice", QStringLiteral("receipt"), QStringLiteral("receipt"), {0, 0.0}},
        {"  ", QStringLiteral("anything"), QStringLiteral("anything"), {0, 0.0}},
    };
    for (const auto& c : cases) {
        const LexicalScore score = scoreLexicalMatch(QString::fromUtf8(c.query), c.ocrText, c.description);
        EXPECT_EQ(score.tier, c.expected.tier) << c.query;
        // Compared with a tolerance for rounding, since sums such as 0.45 + 0.5 need not be exact
        // in binary.
        EXPECT_DOUBLE_EQ(score.score, c.expected.score) << c.query;
    }
}

TEST(LexicalScoringTest, TableRowsByRecognisedTextMatch) {
    using enum TextMatchType;
    struct Case { std::optional<TextMatchType> match; int tier; int tierWithDescription; double score; };
    // The description changes the tier only in rows that start at 0. A fuzzy match is worth no
    // more here than no match or no text.
    const Case cases[] = {{exact, 6, 6, 1.5},   {partial, 5, 5, 1.1}, {prefix, 3, 3, 0.45},
                          {fuzzy, 0, 2, 0.0},   {noMatch, 0, 2, 0.0}, {std::nullopt, 0, 2, 0.0}};
    for (const auto& c : cases) {
        const LexicalScoreRow row = lexicalScoreRow(c.match);
        EXPECT_EQ(row.tier, c.tier);
        EXPECT_EQ(row.tierWithDescription, c.tierWithDescription);
        EXPECT_DOUBLE_EQ(row.score, c.score);
    }
}

TEST(LexicalScoringTest, HaystackKeepsAbsentTextsAbsent) {
    // The outer blanks go, the tab becomes a single space and the capitals are lowered, so phrases
    // can be compared as plain strings.
    const SearchLexicalHaystack haystack = makeLexicalHaystack(QStringLiteral("  Total\tDUE "), std::nullopt);
    EXPECT_EQ(haystack.normalizedOCRText, QStringLiteral("total due"));
    EXPECT_EQ(haystack.ocrTokens, (QSet<QString>{QStringLiteral("total"), QStringLiteral("due")}));
    // Must stay nullopt and not become an empty string, so that a missing description remains
    // distinguishable from a blank one.
    EXPECT_EQ(haystack.normalizedDescription, std::nullopt);
    EXPECT_TRUE(haystack.descriptionTokens.isEmpty());
    // The empty record never scores.
    EXPECT_EQ(scoreLexicalRecord(makeLexicalQueryContext(QStringLiteral("total")), SearchLexicalHaystack()),
              (LexicalScore{0, 0.0}));
}
