#include "naming/CleanTitle.h"

#include <gtest/gtest.h>

using namespace glimmerdeck::naming;

namespace {

struct CleanCase {
    const char* name;
    QString input;
    QString expected;
};

QString repeated(const QString& piece, int count) { return piece.repeated(count); }

const QString kFlag = QStringLiteral("\U0001F1E9\U0001F1EA");  // regional indicators D and E
const QString kAccentedE = QStringLiteral("e\u0301");           // e with a combining acute accent
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

class CleanTitleTable : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanTitleTable, MakesTheExpectedTitle) {
    const CleanCase& c = GetParam();
    EXPECT_EQ(cleanTitle(c.input).toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanTitleTable,
    ::testing::Values(
        CleanCase{"QuotedWordsAndFullStop", QStringLiteral("\"Quarterly Budget Review.\""),
                  QStringLiteral("Quarterly Budget Review")},
        CleanCase{"ColonAndSlashAreSeparators", QStringLiteral("Invoice: 12/34"), QStringLiteral("Invoice 12 34")},
        CleanCase{"BackslashAndLineBreaksAreSeparators", QStringLiteral("C\\Users\r\nReport\tDraft"),
                  QStringLiteral("C Users Report Draft")},
        CleanCase{"ControlAndFormatCharactersAreSeparators", QStringLiteral("Bell\u0007Zero\u200BWidth\u00ADHyphen"),
                  QStringLiteral("Bell Zero Width Hyphen")},
        CleanCase{"WhitespaceCollapsesAndEndsAreTrimmed", QStringLiteral("  Team \u00A0\u3000 Offsite \u2003"),
                  QStringLiteral("Team Offsite")},
        CleanCase{"ZeroWidthJoinerSplitsAFamily", kFamily,
                  QStringLiteral("\U0001F468 \U0001F469 \U0001F467")},
        CleanCase{"CurlyQuotesTrimmed", QStringLiteral("\u201CWeekly Planner\u201D"), QStringLiteral("Weekly Planner")},
        CleanCase{"InnerQuotesAndDotsKept", QStringLiteral("Say \"hi\" to v1.2 now..."),
                  QStringLiteral("Say \"hi\" to v1.2 now")},
        CleanCase{"QuotesAndDotsOnlyAreNoTitle", QStringLiteral(" \u201C...\"\" . \u201D"), QString()},
        CleanCase{"SeparatorsOnlyAreNoTitle", QStringLiteral("/:\\\n"), QString()},
        CleanCase{"EmptyStaysEmpty", QString(), QString()},
        CleanCase{"OneHundredFiftyAsciiLettersKeepOneHundred", repeated(QStringLiteral("a"), 150),
                  repeated(QStringLiteral("a"), 100)},
        CleanCase{"OneHundredAsciiLettersKept", repeated(QStringLiteral("b"), 100), repeated(QStringLiteral("b"), 100)},
        CleanCase{"ThreeByteCharactersCutToTwoHundredTenBytes", repeated(QStringLiteral("\u20AC"), 100),
                  repeated(QStringLiteral("\u20AC"), 70)},
        CleanCase{"CombiningSequenceAsTheHundredthCharacterStaysWhole",
                  repeated(QStringLiteral("c"), 99) + kAccentedE + QStringLiteral("zz"),
                  repeated(QStringLiteral("c"), 99) + kAccentedE},
        CleanCase{"FlagAsTheHundredthCharacterStaysWhole", repeated(QStringLiteral("d"), 99) + kFlag + kFlag,
                  repeated(QStringLiteral("d"), 99) + kFlag},
        CleanCase{"FlagBeyondTheByteLimitIsDroppedWhole", repeated(QStringLiteral("\u20AC"), 69) + kFlag,
                  repeated(QStringLiteral("\u20AC"), 69)},
        CleanCase{"AccentBeyondTheByteLimitIsDroppedWithItsLetter",
                  repeated(QStringLiteral("\u20AC"), 69) + QStringLiteral("x") + kAccentedE,
                  repeated(QStringLiteral("\u20AC"), 69) + QStringLiteral("x")},
        CleanCase{"CutThenTrimmed", repeated(QStringLiteral("e"), 98) + QStringLiteral(". tail"),
                  repeated(QStringLiteral("e"), 98)}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

TEST(CleanTitle, IsIdempotentAndWithinBothLimits) {
    for (const QString& input : {repeated(QStringLiteral("\u20AC"), 100), repeated(kFlag, 60),
                                 repeated(QStringLiteral("ab "), 80), repeated(kAccentedE, 120)}) {
        const QString title = cleanTitle(input);
        EXPECT_LE(title.toUtf8().size(), titleMaximumUtf8Bytes);
        EXPECT_EQ(cleanTitle(title), title);
    }
}

} // namespace
