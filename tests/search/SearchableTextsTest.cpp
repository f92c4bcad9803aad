#include "search/SearchableTexts.h"


#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::search;

namespace {
sources::ScreenshotContext context(std::optional<QString> appName, std::optional<QString> windowTitle,
                                   std::optional<QString> url, bool counts = true) {
    sources::ScreenshotContext c;
    c.timestamp = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    c.appName = std::move(appName);
    c.windowTitle = std::move(windowTitle);
    c.url = std::move(url);
    if (counts) c.captureSource = sources::ScreenshotContextCaptureSource::matchedFolderEvent;
    return c;
}
} // namespace

TEST(SearchableTextsTest, NormalisationLowerCasesAndCollapsesEveryKindOfWhiteSpace) {
    struct Case { QString input; QString expected; };
    const Case cases[] = {
        {QStringLiteral("  Quarterly\tREPORT\nDue  "), QStringLiteral("quarterly report due")},
        {QStringLiteral(" \t\n\r "), QString()},
        {QString(), QString()},
        // No-break space, ideographic space and the line separator are white space; punctuation stays.
        {QStringLiteral("Total:\u00A0$5,00\u3000Done!\u2028Next"), QStringLiteral("total: $5,00 done! next")},
        // A zero-width space is no white space.
        {QStringLiteral("a\u200Bb"), QStringLiteral("a\u200Bb")},
        {QStringLiteral("ÉCOLE"), QStringLiteral("école")},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeSearchText(c.input), c.expected) << c.input.toStdString();
}

TEST(SearchableTextsTest, AddressKeepsLocationAndHostPiecesOfWebAddressesOnly) {
    struct Case { std::optional<QString> address; std::optional<QString> expected; };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(" \n "), std::nullopt},
        {QStringLiteral("mailto:someone@example.com"), std::nullopt},
        {QStringLiteral("file:///home/user/notes.txt"), std::nullopt},
        {QStringLiteral("example.com/page"), std::nullopt},
        {QStringLiteral("http://"), std::nullopt},
        // One-label host and nothing to strip: the address and the host.
        {QStringLiteral("http://intranet/wiki"), QStringLiteral("http://intranet/wiki intranet")},
        // User, password, query and fragment go; the escaped path adds its decoded form; "www." goes.
        {QStringLiteral("  https://ann:secret@www.Example.com/caf%C3%A9/menu?table=4#top\n"),
         QStringLiteral("https://www.example.com/caf%C3%A9/menu https://www.example.com/café/menu www.example.com "
                        "example.com")},
        {QStringLiteral("FTP://files.example.org/pub"), QStringLiteral("ftp://files.example.org/pub files.example.org")},
        // An escape that is not UTF-8 has no decoded form.
        {QStringLiteral("https://example.com/%FF"), QStringLiteral("https://example.com/%FF example.com")},
        // "www." alone is too short to lose its prefix.
        {QStringLiteral("http://www./x"), QStringLiteral("http://www./x www.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchableAddressText(c.address), c.expected) << c.address.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SearchableTextsTest, ContextTextCountsOnlyContextsWithACaptureSource) {
    EXPECT_EQ(contextSearchText(std::nullopt), std::nullopt);
    EXPECT_EQ(contextSearchText(context(QStringLiteral("Mail"), std::nullopt, std::nullopt, false)), std::nullopt);
    EXPECT_EQ(contextSearchText(context(QString(), QString(), std::nullopt)), std::nullopt);
    EXPECT_EQ(contextSearchText(context(QStringLiteral("Browser"), QStringLiteral("Release notes"),
                                        QStringLiteral("https://example.com/notes"))),
              QStringLiteral("Browser Release notes https://example.com/notes example.com"));
    EXPECT_EQ(contextSearchText(context(std::nullopt, std::nullopt, QStringLiteral("ssh://host"))), std::nullopt);
}

TEST(SearchableTextsTest, SupplementalTextJoinsDescriptionAndContextWithoutStraySpaces) {
    EXPECT_EQ(makeSupplementalText(std::nullopt, std::nullopt), QString());
    EXPECT_EQ(makeSupplementalText(QString(), context(std::nullopt, QStringLiteral("Budget 2024"), std::nullopt)),
              QStringLiteral("Budget 2024"));
    EXPECT_EQ(makeSupplementalText(QStringLiteral("A bar chart"), context(QStringLiteral("Sheets"), std::nullopt,
                                                                        std::nullopt, false)),
              QStringLiteral("A bar chart"));
    EXPECT_EQ(makeSupplementalText(QStringLiteral("A bar chart"), context(QStringLiteral("Sheets"),
                                                                        QStringLiteral("Budget"), std::nullopt)),
              QStringLiteral("A bar chart Sheets Budget"));
}
