/*
 * Tests the deciding parts of the live screenshot providers: which matching a mode selects, how a
 * text match is graded and which query words count. These are static functions called on plain
 * values, so no library has to be set up. The clipboard writer is the exception, as it is tested
 * against the application's real clipboard.
 */
#include "assistant/LiveScreenshotClipboardWriter.h"
#include "assistant/LiveScreenshotLibraryProvider.h"
#include "assistant/LiveScreenshotRelatedProvider.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using Matching = LiveScreenshotRelatedProvider::Matching;

TEST(LiveScreenshotRelatedProvider, ChoosesTheMatchingByMode) {
    struct Case {
        const char* mode;
        // Changes the outcome for "auto" alone: combined with an image vector, semantic without
        // one. "visual" stays visual even without a vector, and an unknown or empty mode falls
        // back to combined.
        bool hasImageVector;
        Matching matching;
        const char* name;
    };
    const Case cases[] = {
        {"auto", true, Matching::combined, "combined"},  {"auto", false, Matching::semantic, "semantic"},
        {"visual", false, Matching::visual, "visual"},   {"semantic", true, Matching::semantic, "semantic"},
        {"combined", false, Matching::combined, "combined"}, {"similar", true, Matching::combined, "combined"},
        {"", false, Matching::combined, "combined"},
    };
    for (const Case& c : cases) {
        const Matching matching = LiveScreenshotRelatedProvider::matchingFor(QString::fromLatin1(c.mode), c.hasImageVector);
        EXPECT_EQ(matching, c.matching) << c.mode;
        EXPECT_EQ(LiveScreenshotRelatedProvider::nameOf(matching), QString::fromLatin1(c.name)) << c.mode;
    }
}

TEST(LiveScreenshotLibraryProvider, MatchesTextsByTheirMatchClass) {
    using Match = ScreenshotLibraryProviding::LexicalMatch;
    struct Case {
        const char* query;
        std::optional<QString> ocr;
        std::optional<QString> description;
        Match match;
    };
    // In the OCR text, the whole phrase gives tier 6 and 1.5, all words in another order tier 5
    // and 1.1, and a mere part of a word tier 3 and 0.45. A match in the description adds 0.5 but
    // is tier 2 by itself, so a hit in both texts has tier 6 and 1.5 + 0.5 = 2.0. A query of
    // punctuation alone matches nothing, even a text identical to it.
    const Case cases[] = {
        {"invoice total", QStringLiteral("The Invoice total is due"), std::nullopt, {6, 1.5}},
        {"total invoice", QStringLiteral("invoice: total due"), std::nullopt, {5, 1.1}},
        {"invo", QStringLiteral("invoices"), std::nullopt, {3, 0.45}},
        {"invoice", QStringLiteral("receipt"), std::nullopt, {0, 0}},
        {"invoice", std::nullopt, QStringLiteral("an invoice"), {2, 0.5}},
        {"invoice", QStringLiteral("invoice"), QStringLiteral("an invoice"), {6, 2.0}},
        {"invoice", QStringLiteral("nothing"), QStringLiteral("an invoice"), {2, 0.5}},
        {"?!", QStringLiteral("?!"), QStringLiteral("?!"), {0, 0}},
    };
    for (const Case& c : cases) {
        const Match match = LiveScreenshotLibraryProvider::matchTexts(QString::fromLatin1(c.query), c.ocr, c.description);
        EXPECT_EQ(match.tier, c.match.tier) << c.query;
        EXPECT_DOUBLE_EQ(match.score, c.match.score) << c.query;
    }
}

TEST(LiveScreenshotLibraryProvider, SignificantTokensAreLongWordsWithLettersThatAreNoStopWords) {
    // The hyphen separates words, the result is in lower case and the query's order is kept. Q3 is
    // too short, 2024 has no letter, and the, of and for are dropped as well.
    EXPECT_EQ(LiveScreenshotLibraryProvider::significantQueryTokens(QStringLiteral("The Q3 budget-report of 2024, for ACME")),
              (QStringList{QStringLiteral("budget"), QStringLiteral("report"), QStringLiteral("acme")}));
    EXPECT_TRUE(LiveScreenshotLibraryProvider::significantQueryTokens(QStringLiteral("an ox 123")).isEmpty());
}

TEST(LiveScreenshotClipboardWriter, ReplacesTheClipboardText) {
    // Puts a known text on the clipboard first, so the final check cannot pass on something that
    // was already there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    LiveScreenshotClipboardWriter writer;
    EXPECT_TRUE(writer.writeText(QStringLiteral("Recognised text\nsecond line")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Recognised text\nsecond line"));
}

} // namespace
} // namespace glimmerdeck::assistant
