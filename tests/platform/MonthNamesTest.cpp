/*
 * Checks three linked jobs of MonthNames: building the name lists of a locale, finding the
 * zero-based index of a month from typed text, and folding text so that spellings can be compared.
 * The local helper turns a locale id into the CalendarLocale that of() takes. Folding takes a
 * locale of its own, because the same capital letter can fold differently from one language to
 * another.
 */
#include "platform/dates/MonthNames.h"

#include <gtest/gtest.h>

#include <optional>

namespace glimmerdeck::platform {
namespace {

CalendarLocale locale(const char* id) { return {QString::fromLatin1(id), QStringLiteral("UTC")}; }

TEST(MonthNamesTest, ListsTheLocalesFourFormsThenTheEnglishNames) {
    const MonthNames german = MonthNames::of(locale("de_DE"));
    ASSERT_EQ(german.fullNames().size(), 12);
    EXPECT_EQ(german.fullNames()[2], QStringLiteral("März"));
    EXPECT_EQ(german.lists()[0], german.fullNames());
    EXPECT_EQ(german.lists()[1][0], QStringLiteral("Jan."));      // short, format form
    EXPECT_EQ(german.lists()[3][2], QStringLiteral("Mär"));       // short, standalone form
    EXPECT_EQ(german.lists()[4][2], QStringLiteral("March"));     // English full
    EXPECT_EQ(german.lists()[5][8], QStringLiteral("Sep"));       // English short
}

TEST(MonthNamesTest, LooksNamesUpIgnoringCaseMarksSpacesAndPunctuation) {
    struct Case {
        const char* text;
        const char* locale;
        std::optional<int> index;
    };
    // The text must match a whole name: "marc" and "marchx" give no index in en_US. In de_DE
    // "MARZ" finds "März" once the marks are dropped, while "march" gives 2 through the English
    // lists. "mars" counts only where the locale itself has that name.
    const Case cases[] = {
        {"March", "en_US", 2},      {"  march \n", "en_US", 2}, {"march.", "en_US", 2}, {"MARCH", "en_US", 2},
        {"Mar", "en_US", 2},        {"Sept.", "en_GB", 8},      {"sep", "en_GB", 8},    {"März", "de_DE", 2},
        {"MARZ", "de_DE", 2},       {"mär.", "de_DE", 2},       {"march", "de_DE", 2},  {"Mai", "de_DE", 4},
        {"KASIM", "tr_TR", 10},     {"december", "tr_TR", 11},  {"", "en_US", std::nullopt},
        {" .. ", "en_US", std::nullopt}, {"marc", "en_US", std::nullopt}, {"marchx", "en_US", std::nullopt},
        {"mars", "en_US", std::nullopt}, {"mars", "fr_FR", 2},
    };
    for (const Case& c : cases) {
        // Some texts hold UTF-8 bytes: "ä" is two bytes, which fromLatin1 would read as two
        // characters.
        EXPECT_EQ(MonthNames::of(locale(c.locale)).indexOf(QString::fromUtf8(c.text)), c.index)
            << c.text << " in " << c.locale;
    }
}

TEST(MonthNamesTest, FoldsCaseAndDropsCombiningMarks) {
    EXPECT_EQ(MonthNames::fold(QStringLiteral("ÄÉÎ"), QStringLiteral("en_US")), QStringLiteral("aei"));
    // Folding can lengthen a name, here from six letters to seven.
    EXPECT_EQ(MonthNames::fold(QStringLiteral("Straße"), QStringLiteral("de_DE")), QStringLiteral("strasse"));
    // Turkish folds the dotless capital I to the dotless small ı, other locales to i.
    EXPECT_EQ(MonthNames::fold(QStringLiteral("KASIM"), QStringLiteral("tr_TR")), QStringLiteral("kasım"));
    EXPECT_EQ(MonthNames::fold(QStringLiteral("KASIM"), QStringLiteral("en_US")), QStringLiteral("kasim"));
}

} // namespace
} // namespace glimmerdeck::platform
