#include "search/LexicalStageMatcher.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::search;

namespace {

// A corpus with its lower-cased texts; each text is indexed unless asked otherwise.
struct Corpus {
    SearchCorpusIndex index;
    QHash<QString, QString> texts;
    QStringList ids;

    void add(const QString& id, const QString& text, bool indexed = true) {
        ids.append(id);
        texts.insert(id, normalizeSearchText(text));
        if (indexed) index.textIndex().applyTextIndexUpdates({makeTextIndexUpdate(id, texts.value(id))});
    }
};

} // namespace

// "invoice" in every screenshot of a library of invoices is too common to select candidates, yet a
// query of nothing else must still find them; with a rarer word beside it, the rare word selects.
TEST(LexicalStageMatcherTest, QueryOfCommonWordsOnlyStillFindsItsScreenshots) {
    Corpus corpus;
    for (int i = 0; i < 30; ++i)
        corpus.add(QStringLiteral("/invoice-%1.png").arg(i), QStringLiteral("Invoice %1 from supplier%2").arg(1000 + i).arg(i % 15));
    corpus.add(QStringLiteral("/receipt.png"), QStringLiteral("Receipt for supplier3"));
    LexicalStageMatcher matcher(corpus.index);
    ASSERT_EQ(corpus.index.textIndex().selectInformativeTokens({QStringLiteral("invoice")}, 31, 0.1), QStringList());

    const TextMatchMap invoices = matcher.match(QStringLiteral("Invoice"), corpus.ids, corpus.texts, false);
    EXPECT_EQ(invoices.size(), 30);
    for (const auto& entry : invoices) {
        EXPECT_TRUE(entry.assetID.startsWith(QStringLiteral("/invoice-")));
        EXPECT_EQ(entry.match, TextMatchType::exact);
    }
    // Both common: they select together, rarest first, and both must be found.
    EXPECT_EQ(matcher.match(QStringLiteral("invoice from"), corpus.ids, corpus.texts, false).size(), 30);
    // "supplier3" is rare (3 of 31): it alone selects and must be found; "invoice" need not be.
    EXPECT_EQ(matcher.match(QStringLiteral("invoice supplier3"), corpus.ids, corpus.texts, false),
              (TextMatchMap{{QStringLiteral("/invoice-3.png"), TextMatchType::partial},
                       {QStringLiteral("/invoice-18.png"), TextMatchType::partial},
                       {QStringLiteral("/receipt.png"), TextMatchType::partial}}));
}

TEST(LexicalStageMatcherTest, IdentifierQueriesSelectWithEveryTokenAndMatchOnlyWhole) {
    Corpus corpus;
    for (int i = 0; i < 30; ++i) corpus.add(QStringLiteral("/mail-%1.png").arg(i), QStringLiteral("Mail from example.com"));
    corpus.add(QStringLiteral("/ann.png"), QStringLiteral("Reply to Ann.Lee@example.com today"));
    corpus.add(QStringLiteral("/ann-words.png"), QStringLiteral("Ann Lee, example com"));
    LexicalStageMatcher matcher(corpus.index);
    EXPECT_EQ(matcher.match(QStringLiteral("ann.lee@example.com"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/ann.png"), TextMatchType::exact}}));
}

TEST(LexicalStageMatcherTest, ExplicitSearchesFallBackToEveryAsset) {
    Corpus corpus;
    corpus.add(QStringLiteral("/keyboard.png"), QStringLiteral("Keyboard settings"));
    corpus.add(QStringLiteral("/aboard.png"), QStringLiteral("Welcome aboard"));
    corpus.add(QStringLiteral("/boat.png"), QStringLiteral("Boat invoice"));
    LexicalStageMatcher matcher(corpus.index);

    // "invoices" is no token and in none: no candidates; only an explicit search looks at all.
    EXPECT_TRUE(matcher.match(QStringLiteral("invoices"), corpus.ids, corpus.texts, false).isEmpty());
    EXPECT_EQ(matcher.match(QStringLiteral("invoices"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/boat.png"), TextMatchType::partial}}));
    // "boar" selects keyboard and aboard (it is inside both) but matches neither; the explicit search
    // then classifies every asset with fuzzy matching and finds the boat.
    EXPECT_TRUE(matcher.match(QStringLiteral("boar"), corpus.ids, corpus.texts, false).isEmpty());
    EXPECT_EQ(matcher.match(QStringLiteral("boar"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/boat.png"), TextMatchType::fuzzy}}));
    // Candidates that match end the search; an explicit one also lets the other candidates match
    // fuzzily, but looks no further (the boat stays out).
    EXPECT_EQ(matcher.match(QStringLiteral("board"), corpus.ids, corpus.texts, false),
              (TextMatchMap{{QStringLiteral("/keyboard.png"), TextMatchType::prefix}}));
    EXPECT_EQ(matcher.match(QStringLiteral("board"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/keyboard.png"), TextMatchType::prefix},
                       {QStringLiteral("/aboard.png"), TextMatchType::fuzzy}}));
    for (const QString& nothing : {QString(), QStringLiteral(" \t"), QStringLiteral("!!"), QStringLiteral("a")})
        EXPECT_TRUE(matcher.match(nothing, corpus.ids, corpus.texts, true).isEmpty()) << nothing.toStdString();
}

TEST(LexicalStageMatcherTest, UnindexedAssetsStayCandidatesAsTheIndexAndTheListChange) {
    Corpus corpus;
    corpus.add(QStringLiteral("/a.png"), QStringLiteral("Invoice paid"));
    corpus.add(QStringLiteral("/new.png"), QStringLiteral("Invoice pending"), false);
    corpus.add(QStringLiteral("/b.png"), QStringLiteral("Receipt"));
    LexicalStageMatcher matcher(corpus.index);
    // "invoices" is in no token: the unindexed text is the only candidate, and its match ends the search.
    EXPECT_EQ(matcher.match(QStringLiteral("invoices"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/new.png"), TextMatchType::partial}}));
    EXPECT_EQ(matcher.match(QStringLiteral("invoice"), corpus.ids, corpus.texts, false),
              (TextMatchMap{{QStringLiteral("/a.png"), TextMatchType::exact}, {QStringLiteral("/new.png"), TextMatchType::exact}}));

    // The asset leaves the index but keeps its text: unindexed now, so a candidate like the other.
    corpus.index.textIndex().removeFromTextIndex(QStringLiteral("/a.png"));
    EXPECT_EQ(matcher.match(QStringLiteral("invoices"), corpus.ids, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/a.png"), TextMatchType::partial}, {QStringLiteral("/new.png"), TextMatchType::partial}}));
    // Another list of the same length: its own unindexed asset counts.
    const QStringList other{QStringLiteral("/b.png"), QStringLiteral("/a.png"), QStringLiteral("/b.png")};
    EXPECT_EQ(matcher.match(QStringLiteral("invoices"), other, corpus.texts, true),
              (TextMatchMap{{QStringLiteral("/a.png"), TextMatchType::partial}}));
}
