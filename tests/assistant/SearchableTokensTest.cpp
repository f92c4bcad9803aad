/*
 * Checks how a topic is cut into search tokens and how such tokens are then looked up in the texts
 * that belong to a screenshot. The first half feeds topics through a table and compares whole
 * token lists, so order and repeats matter. The second half calls findWordOverlap, mostly with
 * hand-made tokens, and looks at its two result lists: the tokens found at all, and the prominent
 * ones. The last test chains both functions, to show that the tokens one produces are matched by
 * the other even when the text spells its accents differently.
 */
#include "assistant/SearchableTokens.h"
#include "assistant/WordOverlap.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

struct TokenCase {
    const char16_t* topic;
    QStringList tokens;
};

class SearchableTokensTest : public testing::TestWithParam<TokenCase> {};

// Comparing complete lists means that duplicates are part of the contract: "Error error code"
// gives "error" twice, in lower case, and nothing merges them at this stage.
TEST_P(SearchableTokensTest, KeepsLongWordsThatAreNoStopWordsInTopicOrder) {
    EXPECT_EQ(searchableTokens(QString::fromUtf16(GetParam().topic)), GetParam().tokens);
}

// A hyphen splits words, so "e-mail" leaves "mail", and the single "e" falls below the
// three-character minimum. The row with two marks on one letter guards the count: "ȩ́x" is three
// code units even when composed, so counting code units would wrongly keep it.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchableTokensTest,
    testing::Values(TokenCase{u"the AI and it", {}}, TokenCase{u"", {}},
                    TokenCase{u"e-mail", {QStringLiteral("mail")}},
                    TokenCase{u"Error error code",
                              {QStringLiteral("error"), QStringLiteral("error"), QStringLiteral("code")}},
                    // Exactly three characters stay; two are dropped.
                    TokenCase{u"api db", {QStringLiteral("api")}},
                    // Letters with marks are alphanumeric, composed or not; tokens come out composed.
                    TokenCase{u"naïve café", {QStringLiteral("naïve"), QStringLiteral("café")}},
                    TokenCase{u"nai\u0308ve cafe\u0301", {QStringLiteral("naïve"), QStringLiteral("café")}},
                    // Combining marks count with their letter: "ȩ́x" is two characters, "ȩ́xy" three.
                    TokenCase{u"e\u0327\u0301x e\u0327\u0301xy", {QString::fromUtf16(u"\u0229\u0301xy")}},
                    TokenCase{u"Invoice #4417 from ACME", {QStringLiteral("invoice"), QStringLiteral("4417"),
                                                           QStringLiteral("acme")}}));

// Builds tokens as findWordOverlap expects them, already in lower case, without passing through
// searchableTokens and its filters.
QStringList tokens(std::initializer_list<const char*> words) {
    QStringList list;
    for (const char* word : words) list.append(QString::fromUtf8(word));
    return list;
}

// "login" and "blog" both contain "log", yet neither counts. Brackets, a hyphen and the end of the
// text all serve as word borders, which is why the other three tokens are found.
TEST(WordOverlapTest, FindsWholeWordsOnly) {
    const WordOverlap overlap = findWordOverlap(tokens({"log", "cat", "dog", "end"}), u"", u"",
                                                u"Please login to the blog. (cat) dog-house at the end");
    EXPECT_EQ(overlap.overlapTokens, tokens({"cat", "dog", "end"}));
    EXPECT_TRUE(overlap.prominentOverlapTokens.isEmpty());
}

// "invoice" stands in both the second argument and the recognised text, but is listed once.
// "total" occurs in the recognised text alone, so it is found without being prominent. Capitals in
// the texts make no difference.
TEST(WordOverlapTest, ProminentTokensComeFirstAndOnce) {
    const WordOverlap overlap = findWordOverlap(tokens({"invoice", "acme", "total"}), u"An Invoice from a shop",
                                                u"Acme", u"invoice total due");
    EXPECT_EQ(overlap.prominentOverlapTokens, tokens({"invoice", "acme"}));
    EXPECT_EQ(overlap.overlapTokens, tokens({"invoice", "acme", "total"}));
}

TEST(WordOverlapTest, TheAppNameAloneMakesAProminentToken) {
    const WordOverlap overlap = findWordOverlap(tokens({"slack"}), u"", u"Slack", u"");
    EXPECT_EQ(overlap.prominentOverlapTokens, tokens({"slack"}));
    EXPECT_EQ(overlap.overlapTokens, tokens({"slack"}));
}

TEST(WordOverlapTest, OnlyTheFirst2000CharactersOfTheRecognisedTextCount) {
    const QString filler(1996, QLatin1Char('x'));
    // 2001 characters: the cut leaves "tai".
    EXPECT_TRUE(findWordOverlap(tokens({"tail"}), u"", u"", filler + QStringLiteral(" tail")).overlapTokens.isEmpty());
    // The counterpart below the limit: 1990 + 5 = 1995 characters, so the whole word survives the
    // cut.
    EXPECT_EQ(findWordOverlap(tokens({"tail"}), u"", u"", QString(1990, QLatin1Char('x')) + QStringLiteral(" tail"))
                  .overlapTokens,
              tokens({"tail"}));
    // Characters, not code units: 1995 letters of two code units each and " tail" make exactly 2000.
    const QString accented = QString::fromUtf16(u"e\u0301").repeated(1995);
    // This text is 3995 code units long, so a cut after 2000 code units would end among the
    // accented letters and lose "tail".
    EXPECT_EQ(findWordOverlap(tokens({"tail"}), u"", u"", accented + QStringLiteral(" tail")).overlapTokens,
              tokens({"tail"}));
}

// Comparing with a default-constructed WordOverlap checks both result lists at once.
TEST(WordOverlapTest, NoTextsOrNoTokensGiveNothing) {
    EXPECT_EQ(findWordOverlap(tokens({"invoice"}), u"", u"", u""), WordOverlap{});
    EXPECT_EQ(findWordOverlap({}, u"invoice", u"", u"invoice"), WordOverlap{});
}

// The token is reported in its own composed spelling, not in the decomposed one found in the text.
TEST(WordOverlapTest, CanonicallyEquivalentSpellingsMeet) {
    EXPECT_EQ(findWordOverlap(searchableTokens(u"café"), u"", u"", u"Cafe\u0301 menu").overlapTokens,
              tokens({"café"}));
}

} // namespace
} // namespace glimmerdeck::assistant
