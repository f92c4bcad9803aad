#include "analysis/LowOCRText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace glimmerdeck;

namespace {

// `count` words of `length` letters each, separated by spaces.
QString words(int count, int length = 2) {
    QStringList list;
    for (int i = 0; i < count; ++i) list.append(QString(length, QChar(u'a' + i % 26)));
    return list.join(QLatin1Char(' '));
}

TEST(LowOCRText, TextTooShortOrTooThinToStandForTheScreenshot) {
    const QString decomposedE = QStringLiteral("e\u0301"); // one character, two code units
    struct Case {
        const char* name;
        std::optional<QString> text;
        bool low;
    };
    const Case cases[] = {
        {"absent", std::nullopt, true},
        {"empty", QString(), true},
        {"blank", QStringLiteral(" \n\t  "), true},
        {"one word of 160 characters", QString(160, QLatin1Char('a')), true},
        {"one word of 161 characters", QString(161, QLatin1Char('a')), false},
        {"160 characters inside white space", QStringLiteral("  ") + QString(160, QLatin1Char('a')) + QStringLiteral("\n"),
         true},
        {"160 characters of two code units each", decomposedE.repeated(160), true},
        {"161 characters of two code units each", decomposedE.repeated(161), false},
        {"fourteen single letters", QStringLiteral("a b c d e f g h i j k l m n"), true},
        {"161 characters of short words", QStringLiteral("a ").repeated(80) + QStringLiteral("a"), false},
        {"12 words", words(12), true},
        {"13 words", words(13), false},
        {"13 words of digits", QStringLiteral("10 11 12 13 14 15 16 17 18 19 20 21 22"), false},
        {"13 words of other numbers", QStringLiteral("\u00BD\u00BE ").repeated(12) + QStringLiteral("\u2163\u2164"), false},
        {"13 Cyrillic words", QStringLiteral("да ").repeated(13), false},
        {"13 words split by punctuation", QStringLiteral("ab,cd.ef-gh/ij:kl;mn(op)qr!st?uv'wx\"yz"), false},
        {"12 words and one-letter words", words(12) + QStringLiteral(" a b c d e f g h i j k l m n o p"), true},
        {"12 words and a word with a combining mark", words(12) + QStringLiteral(" ") + decomposedE, true},
        {"12 words and a word of a letter and its mark", words(12) + QStringLiteral(" x") + decomposedE, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLowOCRText(c.text), c.low) << c.name;
}

TEST(LowOCRText, WordsAreRunsOfLettersAndNumbers) {
    struct Case {
        const char* name;
        QString text;
        QStringList words;
    };
    const Case cases[] = {
        {"empty", QString(), {}},
        {"punctuation only", QStringLiteral(" ,.-/ "), {}},
        {"apostrophe and slash split", QStringLiteral("Here's n/a"),
         {QStringLiteral("Here"), QStringLiteral("s"), QStringLiteral("n"), QStringLiteral("a")}},
        {"marks stay with their letter", QStringLiteral("cafe\u0301-menu"), {QStringLiteral("cafe\u0301"), QStringLiteral("menu")}},
        {"fractions and roman numerals are numbers", QStringLiteral("\u00BD\u2163x"), {QStringLiteral("\u00BD\u2163x")}},
        {"no-break space and emoji separate", QStringLiteral("red\u00A0car\U0001F697go"),
         {QStringLiteral("red"), QStringLiteral("car"), QStringLiteral("go")}},
        {"letters outside the basic plane", QStringLiteral("\U0001D400\U0001D401 b"),
         {QStringLiteral("\U0001D400\U0001D401"), QStringLiteral("b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitIntoWords(c.text), c.words) << c.name;
}

} // namespace
