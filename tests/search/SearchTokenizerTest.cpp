#include "search/SearchTokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace glimmerdeck::search;

TEST(SearchTokenizerTest, CutsAtEverythingButLettersAndNumbersAndKeepsWordsOfTwoCharacters) {
    struct Case { QString text; QStringList tokens; };
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("!?,. -- ..."), {}},
        {QStringLiteral("Hello, World! a1 x"), {QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("a1")}},
        {QStringLiteral("e-mail"), {QStringLiteral("mail")}},
        {QStringLiteral("ÉCOLE d'été"), {QStringLiteral("école"), QStringLiteral("été")}},
        {QStringLiteral("the cat and THE cat"),
         {QStringLiteral("the"), QStringLiteral("cat"), QStringLiteral("and"), QStringLiteral("the"),
          QStringLiteral("cat")}},
        // "½" and "Ⅻ" are numbers of one character each: too short.
        {QStringLiteral("v2.14.3 ½ Ⅻ 東京駅"),
         {QStringLiteral("v2"), QStringLiteral("14"), QStringLiteral("東京駅")}},
        {QStringLiteral("under_score"), {QStringLiteral("under"), QStringLiteral("score")}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizeSearchText(c.text), c.tokens) << c.text.toStdString();
}

TEST(SearchTokenizerTest, LengthCountsUserPerceivedCharacters) {
    // A letter with a combining accent is one character and stays whole; two such are a word.
    const QString decomposedE = QStringLiteral("e\u0301");
    EXPECT_EQ(tokenizeSearchText(decomposedE), QStringList());
    EXPECT_EQ(tokenizeSearchText(decomposedE + decomposedE), QStringList{decomposedE + decomposedE});
    EXPECT_EQ(tokenizeSearchText(QStringLiteral("caf") + decomposedE + QStringLiteral(" x")),
              QStringList{QStringLiteral("caf") + decomposedE});
    // Letters beyond the basic plane are one character of two code units each.
    const QString gothicAhsa = QString::fromUcs4(U"\U00010330");
    EXPECT_EQ(tokenizeSearchText(gothicAhsa), QStringList());
    EXPECT_EQ(tokenizeSearchText(gothicAhsa + gothicAhsa), QStringList{gothicAhsa + gothicAhsa});
    // An emoji is no letter: it separates.
    EXPECT_EQ(tokenizeSearchText(QString::fromUcs4(U"ok\U0001F600go")), (QStringList{QStringLiteral("ok"), QStringLiteral("go")}));
}

TEST(SearchTokenizerTest, IndexUpdatesCarryEachTextsTokenSet) {
    const QHash<QString, QString> texts{{QStringLiteral("/a.png"), QStringLiteral("Invoice invoice PAID")},
                                        {QStringLiteral("/b.png"), QStringLiteral("? !")}};
    auto updates = makeTextIndexUpdates(texts);
    ASSERT_EQ(updates.size(), 2);
    std::sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(updates[0].id, QStringLiteral("/a.png"));
    EXPECT_EQ(updates[0].tokens, (QSet<QString>{QStringLiteral("invoice"), QStringLiteral("paid")}));
    EXPECT_EQ(updates[1].id, QStringLiteral("/b.png"));
    EXPECT_TRUE(updates[1].tokens.isEmpty());
}
