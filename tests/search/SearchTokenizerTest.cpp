#include "search/SearchTokenizer.h"
#include "search/SearchVocabulary.h"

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

TEST(SearchTokenizerTest, AnIndexUpdateCarriesEachDistinctTokenOnce) {
    struct Case { QString text; QSet<QString> tokens; };
    const Case cases[] = {
        {QStringLiteral("Invoice invoice PAID invoice"), {QStringLiteral("invoice"), QStringLiteral("paid")}},
        {QStringLiteral("? !"), {}},
        {QStringLiteral("Grüße GRÜSSE grüße"), {QStringLiteral("grüße"), QStringLiteral("grüsse")}},
    };
    for (const Case& c : cases) {
        const TextIndexUpdate update = makeTextIndexUpdate(QStringLiteral("/a.png"), c.text);
        EXPECT_EQ(update.id, QStringLiteral("/a.png"));
        EXPECT_EQ(update.tokenSet(), c.tokens) << c.text.toStdString();
        EXPECT_EQ(update.size(), std::size_t(c.tokens.size())) << c.text.toStdString();
        // Held in the order of their hashes, each with the hash the vocabulary finds it by.
        for (std::size_t i = 0; i < update.size(); ++i) {
            EXPECT_EQ(update.hash(i), SearchVocabulary::hashOf(update.token(i)));
            if (i > 0) {
                EXPECT_LE(update.hash(i - 1), update.hash(i));
            }
        }
    }
    // Built from a list, repeats are held once as well.
    const TextIndexUpdate listed(QStringLiteral("/b.png"), {QStringLiteral("total"), QStringLiteral("due"), QStringLiteral("total")});
    EXPECT_EQ(listed.tokenSet(), (QSet<QString>{QStringLiteral("total"), QStringLiteral("due")}));
    EXPECT_EQ(listed.size(), 2u);
}
