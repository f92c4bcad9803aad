/*
 * Tests the token index with small hand-made cases and then with random churn, where
 * ReferenceIndex, a plain model of the same rules, supplies the expected answers. Updates go in as
 * batches through applyTextIndexUpdates and are read back through the postings, the counts and the
 * candidate narrowing. The model must get the same updates and removals in the same order as the
 * index, because the last update of an asset decides its tokens. Two tests tie their batches to
 * kParallelPostingChanges to cover both sides of that limit.
 */
#include "search/SearchTokenIndex.h"

#include <gtest/gtest.h>

#include <random>

using namespace glimmerdeck::search;

namespace {

QString assetID(int i) { return QStringLiteral("/shots/%1.png").arg(i); }

TextIndexUpdate update(const QString& id, std::initializer_list<const char*> tokens) {
    QStringList list;
    for (const char* token : tokens) list.append(QString::fromLatin1(token));
    return {id, list};
}

// Drops order and repeats, so a comparison through it checks only which ids are there. Where order
// matters, the tests compare the QStringList itself.
QSet<QString> asSet(const QStringList& list) { return QSet<QString>(list.cbegin(), list.cend()); }

// The index as plain maps of strings, kept by the rules the index must follow.
struct ReferenceIndex {
    // Token to the ids holding it. A token without ids is not left behind as a key, so size()
    // counts the tokens in use and contains() means that some asset holds exactly this token.
    QHash<QString, QSet<QString>> postings;
    // Id to its tokens. An id with an empty set is still indexed; only an absent key means that
    // the index knows nothing of the asset.
    QHash<QString, QSet<QString>> assetTokens;

    void apply(const TextIndexUpdate& u) {
        // The old postings go first and the new ones follow, so a token in both sets ends up held.
        // For an id seen for the first time the loop has nothing to do.
        for (const QString& token : assetTokens.value(u.id)) {
            postings[token].remove(u.id);
            if (postings[token].isEmpty()) postings.remove(token);
        }
        const QSet<QString> tokens = u.tokenSet();
        assetTokens.insert(u.id, tokens);
        for (const QString& token : tokens) postings[token].insert(u.id);
    }
    void remove(const QString& id) {
        if (!assetTokens.contains(id)) return;
        for (const QString& token : assetTokens.take(id)) {
            postings[token].remove(id);
            if (postings[token].isEmpty()) postings.remove(token);
        }
    }
    // Intersects the assets found for each token, then adds the candidates that are not indexed,
    // since nothing can be said against them. Matches come from the whole index, not just from
    // candidateIDs. Without tokens or postings there is nothing to narrow by.
    QSet<QString> candidates(const QStringList& tokens, const QStringList& candidateIDs) const {
        if (tokens.isEmpty() || postings.isEmpty()) return asSet(candidateIDs);
        QSet<QString> unindexed;
        for (const QString& id : candidateIDs)
            if (!assetTokens.contains(id)) unindexed.insert(id);
        std::optional<QSet<QString>> matches;
        for (const QString& token : tokens) {
            QSet<QString> found = postings.value(token);
            // A token that is a key uses its own postings alone; the scan for tokens containing it
            // runs only otherwise. With "report" and "reports" held, "report" finds just the
            // first, while "repor" finds both.
            if (!postings.contains(token)) {
                for (auto it = postings.cbegin(); it != postings.cend(); ++it)
                    if (it.key().contains(token)) found.unite(it.value());
            }
            if (found.isEmpty()) return unindexed;
            matches = matches ? matches->intersect(found) : found;
            if (matches->isEmpty()) return unindexed;
        }
        return matches->unite(unindexed);
    }
};

} // namespace

// With 24 assets "common" covers 3 of 24, or 0.125, which is above the 0.1 passed in, and still it
// is kept. With 25 it covers 0.12 and is left out, so the number of indexed assets makes the
// difference. "rare" stays at 2 of 25, or 0.08, and "absent" stays although no asset holds it.
TEST(SearchTokenIndexTest, CommonTokensStopSelectingFromTwentyFiveIndexedScreenshotsOn) {
    struct Case { int indexed; QStringList expected; };
    // "common" is in 3 screenshots, "rare" in 2, "absent" in none.
    const Case cases[] = {
        {24, {QStringLiteral("common"), QStringLiteral("rare"), QStringLiteral("absent")}},
        {25, {QStringLiteral("rare"), QStringLiteral("absent")}},
    };
    for (const auto& c : cases) {
        SearchTokenIndex index;
        QList<TextIndexUpdate> updates;
        for (int i = 0; i < c.indexed; ++i) {
            if (i < 2) updates.append(update(assetID(i), {"common", "rare"}));
            else if (i == 2) updates.append(update(assetID(i), {"common"}));
            else updates.append(update(assetID(i), {}));
        }
        index.applyTextIndexUpdates(updates);
        // Updates without tokens count as indexed assets too, which is how the loop reaches 24 or
        // 25 with just three assets that hold a token.
        ASSERT_EQ(index.indexedAssetCount(), c.indexed);
        const QStringList tokens{QStringLiteral("common"), QStringLiteral("rare"), QStringLiteral("absent")};
        EXPECT_EQ(index.selectInformativeTokens(tokens, index.indexedAssetCount(), 0.1), c.expected) << c.indexed;
    }
}

TEST(SearchTokenIndexTest, CandidatesComeFromTheWholeIndexPlusWhatItCannotSpeakFor) {
    SearchTokenIndex index;
    index.applyTextIndexUpdates({update(QStringLiteral("/invoice.png"), {"invoice", "paid"}),
                                 update(QStringLiteral("/party.png"), {"invitation", "party"}),
                                 update(QStringLiteral("/other.png"), {"paid", "receipt"})});
    const QStringList candidates{QStringLiteral("/party.png"), QStringLiteral("/new.png"), QStringLiteral("/new2.png")};

    // A fragment reaches every token containing it; matches need not be among the candidates.
    EXPECT_EQ(asSet(index.tokenIndexCandidates({QStringLiteral("inv")}, candidates)),
              (QSet<QString>{QStringLiteral("/invoice.png"), QStringLiteral("/party.png"), QStringLiteral("/new.png"),
                             QStringLiteral("/new2.png")}));
    // "paid" is a whole token and gives /invoice.png and /other.png; "inv" is a fragment and gives
    // /invoice.png and /party.png. Only /invoice.png is in both, and the empty candidate list adds
    // nothing.
    EXPECT_EQ(asSet(index.tokenIndexCandidates({QStringLiteral("paid"), QStringLiteral("inv")}, {})),
              QSet<QString>{QStringLiteral("/invoice.png")});
    // A token found nowhere, or tokens found apart, leave exactly the unindexed candidates, in order.
    EXPECT_EQ(index.tokenIndexCandidates({QStringLiteral("zebra")}, candidates),
              (QStringList{QStringLiteral("/new.png"), QStringLiteral("/new2.png")}));
    EXPECT_EQ(index.tokenIndexCandidates({QStringLiteral("zebra")}, {QStringLiteral("/party.png")}), QStringList());
    EXPECT_EQ(index.tokenIndexCandidates({QStringLiteral("party"), QStringLiteral("receipt")}, candidates),
              (QStringList{QStringLiteral("/new.png"), QStringLiteral("/new2.png")}));
    // No tokens, or an index without tokens, leave the candidates as they are.
    EXPECT_EQ(index.tokenIndexCandidates({}, candidates), candidates);
    SearchTokenIndex empty;
    // An asset indexed with no tokens leaves the index without postings, so even /party.png, which
    // is indexed, stays among the candidates.
    empty.applyTextIndexUpdates({update(QStringLiteral("/party.png"), {})});
    EXPECT_EQ(empty.tokenIndexCandidates({QStringLiteral("party")}, candidates), candidates);
}

TEST(SearchTokenIndexTest, ReindexingReplacesAnAssetsTokensAndDropsEmptiedTokens) {
    SearchTokenIndex index;
    index.applyTextIndexUpdates({update(QStringLiteral("/a.png"), {"draft", "report"}),
                                 update(QStringLiteral("/b.png"), {"report"})});
    ASSERT_EQ(index.postings(QStringLiteral("draft")), QSet<QString>{QStringLiteral("/a.png")});

    const QList<TextIndexUpdate> edited{update(QStringLiteral("/a.png"), {"final", "report"})};
    index.applyTextIndexUpdates(edited);
    index.applyTextIndexUpdates(edited); // twice: no further change
    EXPECT_EQ(index.tokenCount(), 2);
    EXPECT_TRUE(index.postings(QStringLiteral("draft")).isEmpty());
    EXPECT_EQ(index.postings(QStringLiteral("report")), (QSet<QString>{QStringLiteral("/a.png"), QStringLiteral("/b.png")}));
    EXPECT_EQ(index.assetTokens(QStringLiteral("/a.png")), (QSet<QString>{QStringLiteral("final"), QStringLiteral("report")}));

    // An empty set keeps the asset indexed with no tokens.
    index.applyTextIndexUpdates({update(QStringLiteral("/b.png"), {})});
    EXPECT_EQ(index.assetTokens(QStringLiteral("/b.png")), QSet<QString>());
    EXPECT_TRUE(index.isIndexed(QStringLiteral("/b.png")));
    EXPECT_EQ(index.postings(QStringLiteral("report")), QSet<QString>{QStringLiteral("/a.png")});

    index.removeFromTextIndex(QStringLiteral("/a.png"));
    index.removeFromTextIndex(QStringLiteral("/unknown.png"));
    // With /a.png gone no token has an asset left, yet /b.png stays listed because it was indexed
    // with an empty set. Removing an unknown id changes nothing.
    EXPECT_EQ(index.tokenCount(), 0);
    EXPECT_EQ(index.indexedAssetIDs(), QStringList{QStringLiteral("/b.png")});
    // nullopt says not indexed, unlike the empty set that /b.png returned above.
    EXPECT_EQ(index.assetTokens(QStringLiteral("/a.png")), std::nullopt);
}

// A token whose last asset leaves in a batch is dropped, unless a later update of the batch gives it
// a new one; the same in a batch large enough to be applied on several threads.
TEST(SearchTokenIndexTest, ATokenEmptiedWithinABatchIsKeptOnlyWhenRefilled) {
    for (const bool large : {false, true}) {
        SearchTokenIndex index;
        index.applyTextIndexUpdates({update(QStringLiteral("/a.png"), {"solo", "gone", "kept"})});
        QList<TextIndexUpdate> batch{update(QStringLiteral("/a.png"), {"kept"}), update(QStringLiteral("/b.png"), {"solo"})};
        // Eight tokens per padding update bring the large batch to about kParallelPostingChanges
        // changes. The padding ids under /shots never collide with /a.png or /b.png.
        const int padding = large ? int(SearchTokenIndex::kParallelPostingChanges / 8) : 0;
        for (int i = 0; i < padding; ++i)
            batch.append(update(assetID(i), {"pad0", "pad1", "pad2", "pad3", "pad4", "pad5", "pad6", "pad7"}));
        // Second update of /a.png in the same batch; being the later one, it must win however much
        // padding lies between.
        batch.append(update(QStringLiteral("/a.png"), {"kept", "late"}));
        index.applyTextIndexUpdates(batch);

        EXPECT_EQ(index.postings(QStringLiteral("solo")), QSet<QString>{QStringLiteral("/b.png")}) << large;
        EXPECT_TRUE(index.postings(QStringLiteral("gone")).isEmpty()) << large;
        EXPECT_EQ(index.postings(QStringLiteral("late")), QSet<QString>{QStringLiteral("/a.png")}) << large;
        EXPECT_EQ(index.assetTokens(QStringLiteral("/a.png")), (QSet<QString>{QStringLiteral("kept"), QStringLiteral("late")}));
        // "kept", "solo" and "late" make three, and the large batch adds pad0 to pad7, which gives
        // 11.
        EXPECT_EQ(index.tokenCount(), 3 + (large ? 8 : 0)) << large;
        EXPECT_EQ(index.postings(QStringLiteral("pad7")).size(), padding) << large;
    }
}

// Thousands of random updates and removals over a vocabulary with shared fragments, so that common
// tokens switch to bitmaps and back and numbers are reused; after each round every reader and the
// candidate narrowing must agree with plain string maps.
TEST(SearchTokenIndexTest, AgreesWithPlainMapsThroughRandomChurn) {
    std::mt19937 random(11);
    QStringList vocabulary;
    for (const char* stem : {"inv", "rep", "sta", "pay"})
        for (const char* tail : {"oice", "ort", "tus", "ment", "ing", "s"}) vocabulary.append(QString::fromLatin1(stem) + QString::fromLatin1(tail));
    vocabulary.append({QStringLiteral("the"), QStringLiteral("and")});

    SearchTokenIndex index;
    ReferenceIndex reference;
    std::uniform_int_distribution<int> assetPick(0, 1499);
    std::uniform_int_distribution<int> tokenPick(0, int(vocabulary.size()) - 1);
    // The last rounds come in batches large enough for their posting changes to be applied on several threads.
    for (int round = 0; round < 8; ++round) {
        QList<TextIndexUpdate> updates;
        for (int i = 0; i < (round < 6 ? 1500 : 8000); ++i) {
            const QString id = assetID(assetPick(random));
            QStringList tokens;
            const int count = tokenPick(random) % 6;
            for (int t = 0; t < count; ++t) tokens.append(vocabulary[tokenPick(random)]);
            // The two common words go into most texts.
            if (i % 4 != 0) tokens.append(QStringLiteral("the"));
            updates.append({id, tokens});
        }
        std::size_t tokens = 0;
        for (const auto& u : updates) tokens += u.size();
        // Pins which rounds cross the limit; if the constant or the batch sizes change so that
        // they no longer do, this fails instead of quietly leaving one of the two cases untested.
        ASSERT_EQ(tokens >= SearchTokenIndex::kParallelPostingChanges, round >= 6);
        index.applyTextIndexUpdates(updates);
        for (const auto& u : updates) reference.apply(u);
        for (int i = 0; i < 400 + round * 100; ++i) {
            const QString id = assetID(assetPick(random));
            index.removeFromTextIndex(id);
            reference.remove(id);
        }

        ASSERT_EQ(index.tokenCount(), reference.postings.size());
        ASSERT_EQ(asSet(index.indexedAssetIDs()), QSet<QString>(reference.assetTokens.keyBegin(), reference.assetTokens.keyEnd()));
        for (auto it = reference.postings.cbegin(); it != reference.postings.cend(); ++it)
            ASSERT_EQ(index.postings(it.key()), it.value()) << it.key().toStdString();
        for (auto it = reference.assetTokens.cbegin(); it != reference.assetTokens.cend(); ++it)
            ASSERT_EQ(index.assetTokens(it.key()), it.value());
        const QStringList candidates{assetID(1), assetID(2), QStringLiteral("/never-indexed.png")};
        // The queries mix fragments and whole words: "inv", "ment" and "s" are only parts of
        // vocabulary words, "the" and "repment" are words themselves, and "zz" occurs nowhere.
        for (const QStringList& tokens : {QStringList{QStringLiteral("inv")}, QStringList{QStringLiteral("the"), QStringLiteral("ment")},
                                          QStringList{QStringLiteral("repment"), QStringLiteral("s")}, QStringList{QStringLiteral("zz")}})
            ASSERT_EQ(asSet(index.tokenIndexCandidates(tokens, candidates)), reference.candidates(tokens, candidates));
    }
}
