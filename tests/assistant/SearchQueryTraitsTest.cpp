/*
 * Checks two pure functions that classify a search query: analyzeSearchQuery, which yields two
 * preference flags, and isShortSingleWordQuery, which yields one yes or no. Each is driven by a
 * parameterised test whose rows come from the INSTANTIATE_TEST_SUITE_P tables, so a new case is a
 * new row and needs no new test body. The rows come in near-identical pairs that differ in one
 * word or one character, which pins the exact border between two outcomes. No state is shared
 * between rows, and they can run in any order.
 */
#include "assistant/SearchQueryTraits.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

// The two flags are expected separately because they are not opposites: the quoted "budget report"
// row expects both to be true. The name becomes the suffix of the test's name, so it has to be
// unique within its table and hold only letters, digits and underscores.
struct TraitsCase {
    const char* name;
    const char16_t* query;
    bool prefersOCR;
    bool prefersSemantic;
};

class AnalyzeSearchQueryTest : public testing::TestWithParam<TraitsCase> {};

// Both expectations are non-fatal, so a failing row shows both flags. For example, "total: 12
// euros due" has four words, a digit and a colon and prefers OCR; dropping the colon, or adding
// the fifth word "today", turns it to semantic.
TEST_P(AnalyzeSearchQueryTest, FirstMatchingRuleDecides) {
    const SearchQueryTraits traits = analyzeSearchQuery(QString::fromUtf16(GetParam().query));
    EXPECT_EQ(traits.prefersOCR, GetParam().prefersOCR);
    EXPECT_EQ(traits.prefersSemantic, GetParam().prefersSemantic);
}

// One row per rule of the OCR preference, on both sides of its word count.
INSTANTIATE_TEST_SUITE_P(
    Rules, AnalyzeSearchQueryTest,
    testing::Values(TraitsCase{"Rule1Quoted", u"\"red car on a street\"", true, false},
                    TraitsCase{"Rule1Apostrophe", u"what's new", true, false},
                    TraitsCase{"Rule2DigitsThreeWords", u"order 4417 shipped", true, false},
                    TraitsCase{"Rule3DigitsFourWordsSpecial", u"total: 12 euros due", true, false},
                    TraitsCase{"Rule4DigitsFourWords", u"total 12 euros due", false, true},
                    TraitsCase{"Rule4DigitsFiveWords", u"total: 12 euros due today", false, true},
                    TraitsCase{"Rule5SpecialFourWords", u"foo@bar.com mail server down", true, false},
                    TraitsCase{"Rule6SpecialFiveWords", u"a/b testing results for march", false, true},
                    TraitsCase{"Rule7UpperTwoWords", u"Quarterly report", true, false},
                    TraitsCase{"Rule8UpperThreeWords", u"Quarterly sales report", false, true},
                    TraitsCase{"Rule9Plain", u"login screen", true, false},
                    TraitsCase{"Rule9Request", u"contains mail", false, true},
                    TraitsCase{"Rule10Indicator", u"image cat", false, true},
                    TraitsCase{"Rule10ThreeWords", u"cats and dogs", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The examples of the automatic choice.
INSTANTIATE_TEST_SUITE_P(
    Examples, AnalyzeSearchQueryTest,
    testing::Values(TraitsCase{"Error404", u"error 404", true, false},
                    TraitsCase{"LoginScreen", u"login screen", true, false},
                    TraitsCase{"XcodeBuild", u"Xcode build", true, false},
                    TraitsCase{"RedCar", u"red car on a street", false, true},
                    TraitsCase{"ScreenshotOfACat", u"screenshot of a cat", false, true},
                    // "budget" holds the indicator "get".
                    TraitsCase{"BudgetReport", u"budget report", false, true},
                    TraitsCase{"QuotedTwoWords", u"\"budget report\"", true, true},
                    TraitsCase{"QuotedPlainTwoWords", u"\"login screen\"", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// There is no name column here, so GoogleTest numbers the rows by position, and inserting one in
// the middle renames those after it.
struct SingleWordCase {
    const char16_t* query;
    bool isShortSingleWord;
};

class ShortSingleWordTest : public testing::TestWithParam<SingleWordCase> {};

// The limit counts characters, not code units: the row with two decomposed "é" is 12 code units
// long but 10 characters, and passes. "abcdefghijk" has 11 and fails.
TEST_P(ShortSingleWordTest, OneWordOfLettersUpToTenCharacters) {
    EXPECT_EQ(isShortSingleWordQuery(QString::fromUtf16(GetParam().query)), GetParam().isShortSingleWord);
}

// Whitespace around the word is ignored, while a space or tab inside it makes two words. One digit
// or hyphen is enough to disqualify a word, a letter outside ASCII such as "ß" is not, and empty
// or blank input gives false.
INSTANTIATE_TEST_SUITE_P(Table, ShortSingleWordTest,
                         testing::Values(SingleWordCase{u"cat", true}, SingleWordCase{u"  cat \n", true},
                                         SingleWordCase{u"abcdefghij", true}, SingleWordCase{u"abcdefghijk", false},
                                         SingleWordCase{u"cafe\u0301cafe\u0301ab", true}, SingleWordCase{u"cat dog", false},
                                         SingleWordCase{u"cat2", false}, SingleWordCase{u"e-mail", false},
                                         SingleWordCase{u"cat\tdog", false}, SingleWordCase{u"", false},
                                         SingleWordCase{u"   ", false}, SingleWordCase{u"Straße", true}));

} // namespace
} // namespace glimmerdeck::assistant
