/*
 * Checks how a query is matched against the recognised text, the summary and the file name of a
 * screenshot, and how a short quotation is cut around the match. A table drives evaluateTextMatch
 * through its modes and sources and compares the winning source, tier, score and terms; a second,
 * smaller table concerns word borders only. The snippet tests build long texts from filler
 * letters, so the position of the anchor word is known by arithmetic and the expected cut can be
 * written as an exact slice. The last test joins the two, reading the snippet out of a match
 * result.
 */
#include "assistant/MatchSnippet.h"
#include "assistant/TextMatchEvaluation.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

// A null pointer means that the source doesn't exist, which differs from a source that exists but
// is blank; the table has rows for both.
std::optional<QString> optionalText(const char16_t* value) {
    if (!value) return std::nullopt;
    return QString::fromUtf16(value);
}

QStringList matchWords(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* word : list) result.append(QString::fromUtf8(word));
    return result;
}

struct MatchCase {
    const char* name;
    const char16_t* query;
    const char16_t* mode;
    const char16_t* ocr;
    const char16_t* description;
    const char16_t* fileName;
    // Expected: no match when source is null.
    const char* source;
    // In the table, 3 stands for the whole phrase, 2 for every term in any order and 1 for some of
    // the terms.
    int tier;
    // Each score of a match in the table equals 100 times the tier, plus 10 times the source's
    // weight (4 for OCR, 3 for the summary, 1 for the file name), plus 25 times the share of terms
    // found. A phrase in OCR text gives 300 + 40 + 25 = 365; one of two terms there gives 100 + 40
    // + 12.5 = 152.5.
    double score;
    // In the order of the query, not of the text: "March statement with the invoice" still yields
    // invoice, then march.
    QStringList terms;
};

class EvaluateTextMatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(EvaluateTextMatchTest, JudgesEachSourceAndKeepsTheBest) {
    const MatchCase& c = GetParam();
    const auto match = evaluateTextMatch(QString::fromUtf16(c.query), QString::fromUtf16(c.mode),
                                         QString::fromUtf16(c.fileName ? c.fileName : u"shot.png"), optionalText(c.ocr),
                                         optionalText(c.description));
    // Returning here leaves the tier, score and terms of such a row unread, whatever they hold.
    if (!c.source) {
        EXPECT_FALSE(match.has_value());
        return;
    }
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->matchInfo.source, QString::fromUtf8(c.source));
    EXPECT_EQ(match->tier, c.tier);
    EXPECT_DOUBLE_EQ(match->score, c.score);
    EXPECT_EQ(match->matchInfo.terms, c.terms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EvaluateTextMatchTest,
    testing::Values(
        // The best possible: OCR text, phrase, every term.
        MatchCase{"PhraseAcrossPunctuationAndSpaces", u"Hello,   World", u"all_terms", u"say hello, world!", nullptr,
                  nullptr, "ocr", 3, 365, matchWords({"hello", "world"})},
        MatchCase{"PhraseSplitByALineBreak", u"hello world", u"phrase", u"say hello\n   world", nullptr, nullptr, "ocr",
                  3, 365, matchWords({"hello", "world"})},
        MatchCase{"OCRBeatsSummaryOnAPhrase", u"error 404", u"all_terms", u"Error 404", u"error 404 page", nullptr,
                  "ocr", 3, 365, matchWords({"error", "404"})},
        MatchCase{"SummaryPhrase", u"error 404", u"all_terms", nullptr, u"an error 404 page", nullptr, "summary", 3,
                  355, matchWords({"error", "404"})},
        MatchCase{"AllTermsOutOfOrder", u"invoice march", u"all_terms", nullptr,
                  u"March statement with the invoice", nullptr, "summary", 2, 255, matchWords({"invoice", "march"})},
        MatchCase{"AllTermsMissingOne", u"invoice march", u"all_terms", nullptr, u"the invoice", nullptr, nullptr, 0,
                  0, {}},
        MatchCase{"AnyTermInSummary", u"invoice march", u"any_term", nullptr, u"the invoice", nullptr, "summary", 1,
                  3.0 * 10 + 112.5, matchWords({"invoice"})},
        MatchCase{"AnyTermInOCR", u"invoice march", u"ANY_TERM", u"the invoice", nullptr, nullptr, "ocr", 1,
                  4.0 * 10 + 112.5, matchWords({"invoice"})},
        MatchCase{"AnyTermInFileName", u"invoice march", u"any_term", nullptr, nullptr, u"Invoice 3.png", "filename",
                  1, 1.0 * 10 + 112.5, matchWords({"invoice"})},
        MatchCase{"PhraseModeNeedsTheOrder", u"invoice march", u"phrase", u"march invoice", nullptr, nullptr, nullptr,
                  0, 0, {}},
        MatchCase{"PhraseModeUpperCase", u"invoice march", u"PHRASE", u"The Invoice March", nullptr, nullptr, "ocr", 3,
                  365, matchWords({"invoice", "march"})},
        MatchCase{"UnknownModeMeansAllTerms", u"invoice march", u"whatever", u"march, then invoice", nullptr, nullptr,
                  "ocr", 2, 265, matchWords({"invoice", "march"})},
        MatchCase{"EmptyModeMeansAllTerms", u"invoice march", u"", u"the invoice", nullptr, nullptr, nullptr, 0, 0, {}},
        // A higher tier wins over a heavier source.
        MatchCase{"TierBeatsWeight", u"invoice march", u"any_term", u"invoice only", u"invoice march", nullptr,
                  "summary", 3, 355, matchWords({"invoice", "march"})},
        MatchCase{"StopWordsOnly", u"the and", u"any_term", u"the and", nullptr, nullptr, nullptr, 0, 0, {}},
        MatchCase{"SingleLettersOnly", u"a b", u"any_term", u"a b", nullptr, nullptr, nullptr, 0, 0, {}},
        MatchCase{"BlankQuery", u"  \n ", u"any_term", u"anything", nullptr, nullptr, nullptr, 0, 0, {}},
        MatchCase{"BlankSourcesAreSkipped", u"invoice", u"any_term", u" \n\t", u"\u00a0", nullptr, nullptr, 0, 0, {}},
        MatchCase{"TwoLetterWordsAreTerms", u"is it", u"any_term", u"what is new", nullptr, nullptr, "ocr", 1, 152.5,
                  matchWords({"is"})},
        MatchCase{"CanonicalEquivalence", u"cafe\u0301", u"phrase", u"Caf\u00e9 menu", nullptr, nullptr, "ocr", 3, 365,
                  matchWords({"café"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct WholeWordMatchCase {
    const char16_t* text;
    bool matches;
};

class CatWholeWordTest : public testing::TestWithParam<WholeWordMatchCase> {};

// The file name "x.png" and the absent summary can't match, so the recognised text alone decides.
TEST_P(CatWholeWordTest, CatMatchesOnlyAsAWord) {
    EXPECT_EQ(evaluateTextMatch(u"cat", u"all_terms", u"x.png", QString::fromUtf16(GetParam().text), std::nullopt)
                  .has_value(),
              GetParam().matches);
}

// A failed first occurrence must not end the search: in "a category then cat-food" the second one
// counts. A combining mark after the "t" belongs to that letter, so the word is no longer "cat".
INSTANTIATE_TEST_SUITE_P(Table, CatWholeWordTest,
                         testing::Values(WholeWordMatchCase{u"category", false}, WholeWordMatchCase{u"concatenate", false},
                                         WholeWordMatchCase{u"a category then cat-food", true},
                                         WholeWordMatchCase{u"cat-food", true}, WholeWordMatchCase{u"(cat)", true},
                                         WholeWordMatchCase{u"cat at the start", true}, WholeWordMatchCase{u"at the end: Cat", true},
                                         WholeWordMatchCase{u"cats", false}, WholeWordMatchCase{u"cat\u0301", false},
                                         WholeWordMatchCase{u"\u00e9cat", false}));

TEST(MatchSnippetTest, ShortTextsComeBackWholeWithWhitespaceCollapsed) {
    EXPECT_EQ(makeMatchSnippet(u"  Error\n\n404\tpage  ", u"error 404", matchWords({"error", "404"}), 220),
              QStringLiteral("Error 404 page"));
    // A text of nothing but whitespace gives no snippet at all, not an empty one.
    EXPECT_EQ(makeMatchSnippet(u" \n\t ", u"error", matchWords({"error"}), 220), std::nullopt);
}

// Letters without spaces, so that positions and lengths in the texts below follow from the counts
// alone.
QString filler(qsizetype count) {
    return QString(count, QLatin1Char('x'));
}

TEST(MatchSnippetTest, AnchorsEarlyInTheTextKeepItsStart) {
    // "needle" at character 50 of a 1000-character text without spaces elsewhere.
    const QString body = filler(49) + QStringLiteral(" needle ") + filler(1000 - 57);
    ASSERT_EQ(body.size(), 1000);
    // The anchor is fewer than 70 characters from the start, so the cut begins at 0 and has no
    // leading dots. The trailing dots are added on top of the 220 characters.
    const auto snippet = makeMatchSnippet(body, u"needle", matchWords({"needle"}), 220);
    EXPECT_EQ(snippet, body.first(220) + QStringLiteral("..."));
}

TEST(MatchSnippetTest, AnchorsLaterShowSeventyCharactersBefore) {
    const QString body = filler(499) + QStringLiteral(" needle ") + filler(1000 - 507);
    ASSERT_EQ(body.indexOf(QStringLiteral("needle")), 500);
    // 500 - 70 = 430 is the start and 430 + 220 = 650 the end; text is left out on both sides, so
    // both get dots.
    EXPECT_EQ(makeMatchSnippet(body, u"needle", matchWords({"needle"}), 220),
              QStringLiteral("...") + body.sliced(430, 220) + QStringLiteral("..."));
    // Ending exactly at the text's end: no trailing ellipsis.
    const QString shorter = body.first(650);
    EXPECT_EQ(makeMatchSnippet(shorter, u"needle", matchWords({"needle"}), 220),
              QStringLiteral("...") + shorter.sliced(430, 220));
}

TEST(MatchSnippetTest, FallsBackToTermsThenToTheStart) {
    // "second" begins at 299 + 1 = 300, so a snippet anchored on it starts at 230. "first" comes
    // only at 608, well outside that snippet.
    const QString body = filler(299) + QStringLiteral(" second ") + filler(300) + QStringLiteral(" first ") + filler(300);
    // The query as a phrase is absent; the first term with an occurrence anchors.
    EXPECT_EQ(makeMatchSnippet(body, u"first second", matchWords({"second", "first"}), 220),
              QStringLiteral("...") + body.sliced(230, 220) + QStringLiteral("..."));
    // Without an anchor the dots count towards the limit: 217 + 3 = 220, unlike the anchored
    // snippets.
    EXPECT_EQ(makeMatchSnippet(body, u"nothing", matchWords({"nothing"}), 220), body.first(217) + QStringLiteral("..."));
}

// In code units the needle would stand at 601 and the cut would start at 531, between an "e" and
// its accent. Counting characters starts at 231 and leaves 300 - 231 = 69 whole letters before the
// space.
TEST(MatchSnippetTest, CountsCharactersNotCodeUnits) {
    const QString accented = QString::fromUtf16(u"e\u0301").repeated(300) + QStringLiteral(" needle");
    const auto snippet = makeMatchSnippet(accented, u"needle", matchWords({"needle"}), 220);
    ASSERT_TRUE(snippet);
    // Anchor at character 301: start 231, end 308 (the text's end).
    EXPECT_EQ(*snippet, QStringLiteral("...") + QString::fromUtf16(u"e\u0301").repeated(69) + QStringLiteral(" needle"));
}

// The phrase is found although a blank line splits it in the source, and the quotation shows
// single spaces and no trailing ones.
TEST(MatchSnippetTest, SnippetOfTheBestSourceQuotesItsCollapsedText) {
    const auto match = evaluateTextMatch(u"hello world", u"phrase", u"x.png", QStringLiteral("say  hello\n\nworld  "),
                                         std::nullopt);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matchInfo.snippet, QStringLiteral("say hello world"));
}

} // namespace
} // namespace glimmerdeck::assistant
