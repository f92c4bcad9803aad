/*
 * Checks how recognised lines become a title prompt: which line is taken as the heading, whether
 * it counts as prominent, and what text follows it. A table drives isProminentHeading directly at
 * the edges of its limits. The other tests go through TitleText::from with hand-made observations,
 * whose heights are chosen so that the 1.3 ratio can be worked out by hand.
 */
#include "naming/TitleText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;

namespace {

TextObservation line(const QString& text, int height, int top = 0) {
    // Empty text gives an observation without candidates, not one with an empty candidate.
    return TextObservation{text.isEmpty() ? QStringList() : QStringList{text}, QRect(10, top, 400, height)};
}

// words(3) gives "word0 word1 word2". Thirteen such words are 80 characters long, still under the
// limit of 100, so it is the word count that rejects them.
QString words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QStringLiteral("word%1").arg(i);
    return list.join(QLatin1Char(' '));
}

// A two-word heading of exactly `characters` characters.
QString twoWordsOfLength(int characters) {
    // "Agenda " takes 7 characters, so a length of 100 adds 93 x's. The length must be above 7, or
    // there is no second word.
    return QStringLiteral("Agenda ") + QString(characters - 7, QLatin1Char('x'));
}

struct HeadingCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold no
    // spaces.
    const char* name;
    QString heading;
    int height;
    // Height of the next tallest line, or nullopt when the heading is the only line.
    std::optional<int> nextHeight;
    bool prominent;
};

class HeadingRules : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingRules, DecideWhetherTheTallestLineIsAHeading) {
    const HeadingCase& c = GetParam();
    EXPECT_EQ(TitleText::isProminentHeading(c.heading, c.height, c.nextHeight), c.prominent);
}

// The length limit counts characters as a reader sees them, not code units: the 5 characters of
// "Café " and 95 accented letters make 100, though they take 195 code units. The height limit is
// met at exactly 1.3: 130 against 100 passes, 129 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeadingRules,
    ::testing::Values(
        HeadingCase{"OneHundredCharacters", twoWordsOfLength(100), 40, 20, true},
        HeadingCase{"OneHundredOneCharacters", twoWordsOfLength(101), 40, 20, false},
        HeadingCase{"OneHundredCombinedCharactersCountAsCharacters",
                    QStringLiteral("Caf\u00E9 ") + QStringLiteral("e\u0301").repeated(95), 40, 20, true},
        HeadingCase{"OneWord", QStringLiteral("Dashboard"), 40, 20, false},
        HeadingCase{"TwoWords", QStringLiteral("Release Notes"), 40, 20, true},
        HeadingCase{"TwelveWords", words(12), 40, 20, true},
        HeadingCase{"ThirteenWords", words(13), 40, 20, false},
        HeadingCase{"WordsSplitAtUnicodeWhitespace", QStringLiteral("Weekly\u3000Report"), 40, 20, true},
        HeadingCase{"DateAndTimeHaveNoLetter", QStringLiteral("2024-03-05 10:11:12"), 40, 20, false},
        HeadingCase{"LettersOfAnyScript", QStringLiteral("\u6771\u4EAC \u99C5"), 40, 20, true},
        HeadingCase{"RatioExactlyOnePointThree", QStringLiteral("Trip Itinerary"), 13, 10, true},
        HeadingCase{"RatioExactlyOnePointThreeLarger", QStringLiteral("Trip Itinerary"), 130, 100, true},
        HeadingCase{"RatioJustBelowOnePointThree", QStringLiteral("Trip Itinerary"), 129, 100, false},
        HeadingCase{"EqualHeights", QStringLiteral("Trip Itinerary"), 30, 30, false},
        HeadingCase{"NoOtherLine", QStringLiteral("Trip Itinerary"), 30, std::nullopt, true},
        HeadingCase{"Empty", QString(), 30, std::nullopt, false}),
    [](const ::testing::TestParamInfo<HeadingCase>& info) { return std::string(info.param.name); });

TEST(TitleText, TheTallestLineIsTheHeadingAndEveryLineKeepsItsPlace) {
    const TitleText text = TitleText::from({line(QStringLiteral("Inbox"), 20, 0),
                                            line(QStringLiteral("Quarterly Budget Review"), 52, 30),
                                            line(QString(), 80, 90), // no candidate: no line, but tallest
                                            line(QStringLiteral("Due Friday"), 20, 180)});
    EXPECT_EQ(text.lines, (QStringList{QStringLiteral("Inbox"), QStringLiteral("Quarterly Budget Review"),
                                       QStringLiteral("Due Friday")}));
    // The tallest observation has no text, so there is no heading.
    EXPECT_EQ(text.heading, QString());
    EXPECT_FALSE(text.hasProminentHeading);
    // Without a prominent heading the prompt is just the lines, with no labels.
    EXPECT_EQ(text.prompt(), QStringLiteral("Inbox\nQuarterly Budget Review\nDue Friday"));
}

TEST(TitleText, AProminentHeadingLeadsThePrompt) {
    const TitleText text = TitleText::from({line(QStringLiteral("Inbox"), 20, 0),
                                            line(QStringLiteral("Quarterly Budget Review"), 52, 30),
                                            line(QStringLiteral("Due Friday"), 40, 180)});
    EXPECT_EQ(text.heading, QStringLiteral("Quarterly Budget Review"));
    EXPECT_TRUE(text.hasProminentHeading); // 520 >= 13 * 40
    EXPECT_EQ(text.prompt(), QStringLiteral("Prominent heading: Quarterly Budget Review\nVisible text:\n"
                                            "Inbox\nQuarterly Budget Review\nDue Friday"));
}

TEST(TitleText, EqualHeightsKeepTheRecognisersOrder) {
    const TitleText text = TitleText::from(
        {line(QStringLiteral("OK"), 24, 0), line(QStringLiteral("The shipment left the warehouse this morning at nine"), 24, 40)});
    // Both lines are 24 high, so the first one stays the heading. It is not prominent: the ratio
    // is 1.0, and one word is too few.
    EXPECT_EQ(text.heading, QStringLiteral("OK"));
    EXPECT_FALSE(text.hasProminentHeading);
}

TEST(TitleText, ASingleLineIsItsOwnHeadingAndVisibleText) {
    const TitleText text = TitleText::from({line(QStringLiteral("Flight Check-in Open"), 30)});
    // With no other line there is no ratio to meet, so length, word count and letters decide.
    EXPECT_TRUE(text.hasProminentHeading);
    EXPECT_EQ(text.prompt(), QStringLiteral("Prominent heading: Flight Check-in Open\nVisible text:\nFlight Check-in Open"));
}

TEST(TitleText, NoObservationsMakeAnEmptyPrompt) {
    const TitleText text = TitleText::from({});
    EXPECT_TRUE(text.lines.isEmpty());
    EXPECT_FALSE(text.hasProminentHeading);
    EXPECT_EQ(text.prompt(), QString());
}

TEST(TitleText, VisibleTextKeepsTheFirstTwoThousandCharacters) {
    // 1999 characters of lines and a line feed, then a character of two code units that must stay whole.
    const QString accented = QStringLiteral("e\u0301");
    const TitleText text = TitleText::from({line(accented.repeated(1000), 20, 0), line(accented.repeated(998), 20, 30),
                                            line(QStringLiteral("tail"), 20, 60)});
    // 1000 characters, a line feed and 998 characters make 1999. The second line feed is number
    // 2000, so nothing of "tail" fits. The result is 3998 code units long, so a cut counted in
    // code units would fail here.
    const QString visible = text.visibleText();
    EXPECT_EQ(visible, accented.repeated(1000) + QLatin1Char('\n') + accented.repeated(998) + QLatin1Char('\n'));
}

} // namespace
