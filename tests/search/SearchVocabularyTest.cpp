/*
 * Tests how the vocabulary gives numbers to tokens, finds them whole or by fragment, and takes
 * them back. A number from intern stays with its token until it is released or everything is
 * cleared, and may then go to another token. The longer tests therefore keep a map of their own
 * beside the vocabulary, change both in step and compare them.
 */
#include "search/SearchVocabulary.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QString>

#include <map>
#include <optional>
#include <random>

using glimmerdeck::search::SearchVocabulary;

namespace {
// Collects the texts of the visited terms. The set would swallow a second visit of the same term,
// so the callback checks for one before it inserts.
QSet<QString> containing(const SearchVocabulary& vocabulary, const QString& fragment) {
    QSet<QString> found;
    vocabulary.forEachTermContaining(fragment, [&](SearchVocabulary::TermID term) {
        EXPECT_FALSE(found.contains(vocabulary.text(term).toString())) << "visited twice";
        found.insert(vocabulary.text(term).toString());
    });
    return found;
}
} // namespace

TEST(SearchVocabularyTest, InternsOnceAndReusesReleasedNumbers) {
    SearchVocabulary vocabulary;
    const auto invoice = vocabulary.intern(QStringLiteral("invoice"));
    EXPECT_EQ(vocabulary.intern(QStringLiteral("invoice")), invoice);
    const auto invitation = vocabulary.intern(QStringLiteral("invitation"));
    EXPECT_NE(invoice, invitation);
    EXPECT_EQ(vocabulary.find(QStringLiteral("invitation")), invitation);
    // Whole tokens only: "invit" begins a held token but is not one itself.
    EXPECT_EQ(vocabulary.find(QStringLiteral("invit")), std::nullopt);
    EXPECT_EQ(vocabulary.characterCount(invitation), 10);

    vocabulary.release(invoice);
    EXPECT_EQ(vocabulary.find(QStringLiteral("invoice")), std::nullopt);
    EXPECT_EQ(vocabulary.size(), 1);
    const auto reused = vocabulary.intern(QStringLiteral("receipt"));
    EXPECT_EQ(reused, invoice);
    EXPECT_EQ(vocabulary.text(reused), QStringLiteral("receipt"));
    // "receipt" took over the number released by "invoice", so the limit stays at 2 instead of
    // growing to 3.
    EXPECT_EQ(vocabulary.termLimit(), 2u);
}

TEST(SearchVocabularyTest, SubstringSearchSeesHeldTokensOnceAndNeverReleasedText) {
    SearchVocabulary vocabulary;
    for (const char* word : {"invoice", "invitation", "inventory", "cabin", "invinvinv", "vin"})
        vocabulary.intern(QString::fromLatin1(word));
    EXPECT_EQ(containing(vocabulary, QStringLiteral("inv")),
              (QSet<QString>{QStringLiteral("invoice"), QStringLiteral("invitation"), QStringLiteral("inventory"),
                             QStringLiteral("invinvinv")}));
    // All six words contain "in"; "invinvinv" does so three times and must still be visited once.
    EXPECT_EQ(containing(vocabulary, QStringLiteral("in")).size(), 6);
    // The separator between tokens keeps a fragment from spanning two of them ("cabin" + "invinvinv").
    EXPECT_TRUE(containing(vocabulary, QStringLiteral("nin")).isEmpty());

    vocabulary.release(*vocabulary.find(QStringLiteral("invoice")));
    const auto reused = vocabulary.intern(QStringLiteral("zebra"));
    EXPECT_EQ(vocabulary.text(reused), QStringLiteral("zebra"));
    EXPECT_EQ(containing(vocabulary, QStringLiteral("voice")), QSet<QString>());
    EXPECT_EQ(containing(vocabulary, QStringLiteral("ebr")), QSet<QString>{QStringLiteral("zebra")});
}

// Enough churn to make the buffer compact itself several times; every held token must survive
// with its number, and searches must see exactly the held tokens.
TEST(SearchVocabularyTest, CompactionKeepsNumbersAndTexts) {
    SearchVocabulary vocabulary;
    std::map<SearchVocabulary::TermID, QString> held;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 2000; ++i) {
            const QString token = QStringLiteral("r%1word%2").arg(round).arg(i);
            // If intern gave out a number still in use, it would overwrite an entry here, and the
            // sizes compared after the last round would differ.
            held[vocabulary.intern(token)] = token;
        }
        for (auto it = held.begin(); it != held.end();) {
            // Only this round's tokens are up for release, and those with a number divisible by 10
            // stay to the end, so held tokens lie scattered among released ones.
            if (it->second.startsWith(QStringLiteral("r%1w").arg(round)) && it->first % 10 != 0) {
                // Comes before the erase, which destroys the entry the number is read from.
                vocabulary.release(it->first);
                it = held.erase(it);
            } else {
                ++it;
            }
        }
    }
    ASSERT_EQ(vocabulary.size(), static_cast<qsizetype>(held.size()));
    for (const auto& [term, token] : held) {
        ASSERT_EQ(vocabulary.text(term), token);
        ASSERT_EQ(vocabulary.find(token), term);
    }
    QSet<QString> expected;
    // Within a round "word19" matches the numbers 19, 190 to 199 and 1900 to 1999, 111 in all
    // before the releases, so the expected hits come from many tokens and not from one.
    for (const auto& [term, token] : held)
        if (token.contains(QStringLiteral("word19"))) expected.insert(token);
    EXPECT_EQ(containing(vocabulary, QStringLiteral("word19")), expected);
}

// Interleaved interning and releasing in a seeded random order, checked against a plain map after
// every step: the look-up finds exactly the held tokens, however the releases fall among them.
TEST(SearchVocabularyTest, LookUpFollowsInterleavedInternsAndReleases) {
    SearchVocabulary vocabulary;
    std::map<QString, SearchVocabulary::TermID> held;
    std::mt19937 random(11);
    for (int step = 0; step < 20000; ++step) {
        const QString token = QStringLiteral("t%1").arg(random() % 3000);
        const auto known = held.find(token);
        // A held token is released about half the time; otherwise it is interned again, which must
        // return the number it already has.
        if (known != held.end() && random() % 2 == 0) {
            vocabulary.release(known->second);
            held.erase(known);
            ASSERT_EQ(vocabulary.find(token), std::nullopt) << step;
        } else {
            const auto term = vocabulary.intern(token);
            if (known != held.end()) {
                ASSERT_EQ(term, known->second) << step;
            }
            held[token] = term;
        }
        ASSERT_EQ(vocabulary.size(), static_cast<qsizetype>(held.size()));
    }
    // Goes through all 3000 possible tokens, so that those not held are checked for absence too.
    for (int i = 0; i < 3000; ++i) {
        const QString token = QStringLiteral("t%1").arg(i);
        const auto known = held.find(token);
        ASSERT_EQ(vocabulary.find(token), known == held.end() ? std::nullopt : std::optional(known->second)) << i;
    }
    vocabulary.clear();
    EXPECT_EQ(vocabulary.size(), 0);
    EXPECT_EQ(vocabulary.find(QStringLiteral("t1")), std::nullopt);
    EXPECT_EQ(vocabulary.text(vocabulary.intern(QStringLiteral("t1"))), QStringLiteral("t1"));
}

// The same fragment asked for again after tokens came and went sees the vocabulary as it is now.
TEST(SearchVocabularyTest, RepeatedSubstringSearchFollowsChanges) {
    SearchVocabulary vocabulary;
    const auto invoice = vocabulary.intern(QStringLiteral("invoice"));
    EXPECT_EQ(containing(vocabulary, QStringLiteral("voic")), QSet<QString>{QStringLiteral("invoice")});
    // Nothing changed since the first search, so the answer must be the same; after each change
    // below, repeating that earlier answer would be wrong.
    EXPECT_EQ(containing(vocabulary, QStringLiteral("voic")), QSet<QString>{QStringLiteral("invoice")});
    vocabulary.intern(QStringLiteral("voicemail"));
    EXPECT_EQ(containing(vocabulary, QStringLiteral("voic")),
              (QSet<QString>{QStringLiteral("invoice"), QStringLiteral("voicemail")}));
    vocabulary.release(invoice);
    EXPECT_EQ(containing(vocabulary, QStringLiteral("voic")), QSet<QString>{QStringLiteral("voicemail")});
    vocabulary.clear();
    EXPECT_TRUE(containing(vocabulary, QStringLiteral("voic")).isEmpty());
}
