/*
 * Runs a table of needle and haystack pairs through rangeOfWholeWord and compares each answer with
 * the expected range. The cases show that a neighbouring letter, digit or combining mark spoils a
 * match, while a space, punctuation, an emoji or the end of the text allows it. A test parameter
 * holds one row, and a failure prints both of its strings.
 */
#include "assistant/WholeWordRange.h"

#include <gtest/gtest.h>

#include <optional>

namespace glimmerdeck::assistant {
namespace {

struct WholeWordCase {
    const char16_t* needle;
    const char16_t* haystack;
    // Half-open and counted in UTF-16 code units, so "(cat)" gives {1, 4}. An empty optional means
    // that no occurrence qualifies.
    std::optional<TextRange> range;
};

class WholeWordRangeTest : public testing::TestWithParam<WholeWordCase> {};

TEST_P(WholeWordRangeTest, FindsTheFirstOccurrenceWithBoundariesOnBothSides) {
    const WholeWordCase& c = GetParam();
    EXPECT_EQ(rangeOfWholeWord(QString::fromUtf16(c.needle), QString::fromUtf16(c.haystack)), c.range)
        << QString::fromUtf16(c.needle).toStdString() << " in " << QString::fromUtf16(c.haystack).toStdString();
}

// Offsets after characters outside the BMP count surrogates: one emoji before "cat" takes two
// units, giving {2, 5}, and a thumb with its modifier takes four, giving {4, 6}. In "aaa aa" the
// occurrences at 0 and 1 both touch another letter, so the match is at 4. An empty needle finds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeWordRangeTest,
    testing::Values(WholeWordCase{u"cat", u"cat", TextRange{0, 3}},
                    WholeWordCase{u"cat", u"category", std::nullopt},
                    WholeWordCase{u"cat", u"cat-food", TextRange{0, 3}},
                    WholeWordCase{u"cat", u"(cat)", TextRange{1, 4}},
                    WholeWordCase{u"cat", u"bobcat", std::nullopt},
                    WholeWordCase{u"log", u"login", std::nullopt},
                    WholeWordCase{u"log", u"blog", std::nullopt},
                    WholeWordCase{u"log", u"log-in", TextRange{0, 3}},
                    // The search resumes after a failed occurrence.
                    WholeWordCase{u"cat", u"category cat", TextRange{9, 12}},
                    WholeWordCase{u"aa", u"aaa aa", TextRange{4, 6}},
                    WholeWordCase{u"cat", u"Cat", std::nullopt},
                    WholeWordCase{u"404", u"error 404.", TextRange{6, 9}},
                    WholeWordCase{u"cat", u"cat2", std::nullopt},
                    WholeWordCase{u"cat", u"cat\u00e9", std::nullopt},
                    // A combining mark belongs to the letter before it.
                    WholeWordCase{u"cafe", u"cafe\u0301 noir", std::nullopt},
                    WholeWordCase{u"cafe\u0301", u"un cafe\u0301", TextRange{3, 8}},
                    // Characters outside the BMP: a letter joins, an emoji separates.
                    WholeWordCase{u"cat", u"\U0001D400cat", std::nullopt},
                    WholeWordCase{u"cat", u"\U0001F600cat\U0001F600", TextRange{2, 5}},
                    // An emoji with its skin-tone modifier is one character holding a symbol.
                    WholeWordCase{u"ok", u"\U0001F44D\U0001F3FDok", TextRange{4, 6}},
                    WholeWordCase{u"", u"cat", std::nullopt},
                    WholeWordCase{u"cat", u"", std::nullopt}));

} // namespace
} // namespace glimmerdeck::assistant
