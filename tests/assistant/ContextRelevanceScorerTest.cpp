/*
 * Pins how screenshot candidates are scored against a topic's words, which of them are dropped,
 * and how long a returned one counts as a repeat. The sums checked here come to 0.5 × lexical +
 * 0.25 × rank score + 0.15 × recency, halved for a repeat. The ledger tests record returned ids at
 * a given time, ask for them at a later one and pass the answer to the scorer as its recent set.
 * Times are handed in as arguments, so the limits can be tested to the second without waiting.
 */
#include "assistant/ContextDedupLedger.h"
#include "assistant/ContextRelevanceScorer.h"
#include "assistant/LiveScreenshotContextHistoryProvider.h"
#include "core/AsyncKit.h"

#include <gtest/gtest.h>

#include <QTimeZone>

namespace glimmerdeck::assistant {
namespace {

using Candidate = ContextRelevanceScorer::Candidate;

// The fixed instant that decide() below passes as the current time; a candidate captured at it has
// an age of zero.
const QDateTime now = QDateTime(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

QStringList words(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* word : list) result.append(QString::fromUtf8(word));
    return result;
}

// The default arguments give the weakest candidate: no prominent words, no direct match and no
// capture date. The 0.5f is the same for each one and takes no part in the expected totals, which
// the three weighted components already account for in full.
Candidate candidate(const char* id, int rank, QStringList overlap, QStringList prominent = {}, bool direct = false,
                    std::optional<QDateTime> captured = std::nullopt) {
    return Candidate{QString::fromUtf8(id), rank, 0.5f, std::move(overlap), std::move(prominent), direct, captured};
}

// Leaves out what a test doesn't vary: up to five results, nothing returned recently, nothing
// excluded, repeats allowed. An expected count below five is therefore due to the scoring rules
// and not to the cut.
ContextRelevanceScorer::Outcome decide(const QList<Candidate>& candidates, const QStringList& topic, int maxResults = 5,
                                       const QSet<QString>& recent = {}, const QSet<QString>& excluded = {},
                                       bool freshOnly = false) {
    return ContextRelevanceScorer::decide(candidates, topic, maxResults, recent, excluded, freshOnly, now);
}

TEST(ContextRelevanceScorerTest, ProminentOverlapAtTheTopScoresAndHalvesWhenRecentlyReturned) {
    const Candidate shot = candidate("a", 0, words({"invoice"}), words({"invoice"}), false, now);
    const auto fresh = decide({shot}, words({"invoice", "acme"}));
    ASSERT_EQ(fresh.scored.size(), 1);
    // One of the two topic words is shared, so 1 / 2.
    EXPECT_DOUBLE_EQ(fresh.scored[0].lexical, 0.5);
    EXPECT_DOUBLE_EQ(fresh.scored[0].rankScore, 1.0);
    EXPECT_DOUBLE_EQ(fresh.scored[0].recency, 1.0);
    // 0.5 × 0.5 + 0.25 × 1.0 + 0.15 × 1.0 = 0.25 + 0.25 + 0.15 = 0.65.
    EXPECT_DOUBLE_EQ(fresh.scored[0].finalScore, 0.65);
    EXPECT_FALSE(fresh.scored[0].demoted);

    // The same candidate with its id in the recent set: it is still kept, but 0.65 / 2 = 0.325.
    const auto repeat = decide({shot}, words({"invoice", "acme"}), 5, {QStringLiteral("a")});
    ASSERT_EQ(repeat.kept.size(), 1);
    EXPECT_TRUE(repeat.kept[0].demoted);
    EXPECT_DOUBLE_EQ(repeat.kept[0].finalScore, 0.325);
    EXPECT_DOUBLE_EQ(repeat.kept[0].lexical, 0.5); // the components stay unweighted
}

TEST(ContextRelevanceScorerTest, UndatedDirectMatchFurtherDown) {
    const auto outcome = decide({candidate("a", 3, words({"alpha"}), {}, true)}, words({"alpha", "beta", "gamma"}));
    ASSERT_EQ(outcome.scored.size(), 1);
    EXPECT_DOUBLE_EQ(outcome.scored[0].lexical, 1.0 / 3.0);
    // The rank counts from zero and scores 1 / (rank + 1), so rank 3 gives 1 / 4.
    EXPECT_DOUBLE_EQ(outcome.scored[0].rankScore, 0.25);
    // A candidate without a capture date gets the middle value 0.5, neither the best nor the
    // worst.
    EXPECT_DOUBLE_EQ(outcome.scored[0].recency, 0.5);
    // 0.5 / 3 + 0.25 × 0.25 + 0.15 × 0.5 = 0.1667 + 0.0625 + 0.075 = 0.3042, which lies within the
    // tolerance of 0.304.
    EXPECT_NEAR(outcome.scored[0].finalScore, 0.304, 0.0005);
}

// One row of the floor a candidate must clear before it is scored at all. Two shared words are
// enough; a single one needs to be prominent or to belong to a direct match. A direct match
// without a shared word stays out, even at rank 0.
struct FloorCase {
    const char* name;
    Candidate candidate;
    bool scored;
};

class LexicalFloorTest : public testing::TestWithParam<FloorCase> {};

TEST_P(LexicalFloorTest, OnlyRealSharedWordsPass) {
    const auto outcome = decide({GetParam().candidate}, words({"alpha", "beta", "gamma"}));
    EXPECT_EQ(outcome.scored.size(), GetParam().scored ? 1 : 0);
    // With at most one candidate and room for five, the cut can't remove anything, so the two
    // lists have to agree.
    EXPECT_EQ(outcome.kept.size(), outcome.scored.size());
}

// gtest builds the test names from the last argument, so each row's name must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LexicalFloorTest,
    testing::Values(FloorCase{"OneBodyTokenOfASemanticHit", candidate("a", 0, words({"alpha"})), false},
                    FloorCase{"TwoBodyTokens", candidate("a", 0, words({"alpha", "beta"})), true},
                    FloorCase{"OneProminentToken", candidate("a", 0, words({"alpha"}), words({"alpha"})), true},
                    FloorCase{"DirectMatchWithOneToken", candidate("a", 0, words({"alpha"}), {}, true), true},
                    FloorCase{"DirectMatchWithoutTokens", candidate("a", 0, {}, {}, true), false},
                    FloorCase{"NoTokens", candidate("a", 0, {}), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContextRelevanceScorerTest, RepeatedTopicWordsCountInTheDivisor) {
    // "error" stands twice in the topic, which makes the divisor 3: two shared words give 2 / 3.
    // Dividing by the distinct words would give 1.0.
    const auto outcome = decide({candidate("a", 0, words({"error", "code"}))}, words({"error", "error", "code"}));
    ASSERT_EQ(outcome.scored.size(), 1);
    EXPECT_DOUBLE_EQ(outcome.scored[0].lexical, 2.0 / 3.0);
}

struct RecencyCase {
    const char* name;
    std::optional<QDateTime> captured;
    double recency;
};

class RecencyTest : public testing::TestWithParam<RecencyCase> {};

TEST_P(RecencyTest, DecaysOverHalfAYear) {
    // The one word is prominent as well, so each row clears the floor and differs in its capture
    // date alone.
    const auto outcome = decide({candidate("a", 0, words({"alpha"}), words({"alpha"}), false, GetParam().captured)},
                                words({"alpha"}));
    ASSERT_EQ(outcome.scored.size(), 1);
    EXPECT_NEAR(outcome.scored[0].recency, GetParam().recency, 1e-6);
}

// Recency is exp(-days / 180): 180 days give e^-1, about 0.368. A date in the future counts as now
// and can't exceed 1.0. At 180 × ln 2, about 124.8 days, a dated candidate falls to the 0.5 of an
// undated one; cutting that age to whole seconds shifts the result by far less than the 1e-6
// tolerance.
INSTANTIATE_TEST_SUITE_P(Table, RecencyTest,
                         testing::Values(RecencyCase{"Now", now, 1.0}, RecencyCase{"Future", now.addDays(3), 1.0},
                                         RecencyCase{"Missing", std::nullopt, 0.5},
                                         RecencyCase{"HalfAYear", now.addDays(-180), std::exp(-1.0)},
                                         RecencyCase{"AsOldAsMissing", now.addSecs(-qint64(180 * 86400 * std::log(2.0))),
                                                     0.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContextRelevanceScorerTest, EqualScoresGoByRank) {
    // (0.5 + 0.25 + 0.15) / 2 for the demoted one at rank 0; 0.25 + 0.125 + 0.075 for the other at rank 1.
    const Candidate demoted = candidate("a", 0, words({"alpha", "beta"}), words({"alpha"}), false, now);
    const Candidate other = candidate("b", 1, words({"alpha"}), words({"alpha"}));
    // The candidate of rank 1 goes in first, so input order alone would give the wrong result.
    const auto outcome = decide({other, demoted}, words({"alpha", "beta"}), 5, {QStringLiteral("a")});
    ASSERT_EQ(outcome.scored.size(), 2);
    // The tie must be exact, or the order below would follow from the scores and say nothing about
    // rank.
    ASSERT_EQ(outcome.scored[0].finalScore, outcome.scored[1].finalScore);
    EXPECT_EQ(outcome.scored[0].candidate.assetId, QStringLiteral("a"));
    EXPECT_EQ(outcome.scored[1].candidate.assetId, QStringLiteral("b"));
}

TEST(ContextRelevanceScorerTest, OrdersByScoreAndCutsAtMaxResults) {
    const QList<Candidate> candidates{
        candidate("low", 0, words({"alpha", "beta"})),
        candidate("high", 1, words({"alpha", "beta", "gamma"}), words({"alpha"}), false, now),
        candidate("mid", 2, words({"alpha"}), words({"alpha"}), false, now),
    };
    // "high" gets 0.5 + 0.125 + 0.15 = 0.775, "low" 0.333 + 0.25 + 0.075 = 0.658 and "mid" 0.167 +
    // 0.083 + 0.15 = 0.4. The best rank therefore doesn't win by itself, and the cut to two drops
    // "mid" from kept but not from scored.
    const auto cut = decide(candidates, words({"alpha", "beta", "gamma"}), 2);
    ASSERT_EQ(cut.scored.size(), 3);
    EXPECT_EQ(cut.scored[0].candidate.assetId, QStringLiteral("high"));
    ASSERT_EQ(cut.kept.size(), 2);
    EXPECT_EQ(cut.kept, cut.scored.first(2));
    EXPECT_GE(cut.scored[1].finalScore, cut.scored[2].finalScore);
    EXPECT_EQ(decide(candidates, words({"alpha", "beta", "gamma"}), 10).kept.size(), 3);
}

TEST(ContextRelevanceScorerTest, ExcludedIdsAreInNeitherList) {
    const QList<Candidate> candidates{candidate("top", 0, words({"alpha"}), words({"alpha"}), false, now),
                                      candidate("next", 5, words({"alpha"}), words({"alpha"}))};
    // "top" would win with 0.9 against about 0.617 for "next", so its absence comes from the
    // exclusion and not from its score.
    const auto outcome = decide(candidates, words({"alpha"}), 5, {}, {QStringLiteral("top")});
    ASSERT_EQ(outcome.scored.size(), 1);
    EXPECT_EQ(outcome.scored[0].candidate.assetId, QStringLiteral("next"));
    EXPECT_EQ(outcome.kept, outcome.scored);
}

TEST(ContextRelevanceScorerTest, NoTokensOrNoCountDecideNothing) {
    const Candidate shot = candidate("a", 0, words({"alpha"}), words({"alpha"}));
    // An empty topic would make the lexical divisor zero; the outcome is empty instead.
    EXPECT_TRUE(decide({shot}, {}).scored.isEmpty());
    // A limit of zero empties scored too, whereas a limit of two above shortened kept alone.
    EXPECT_TRUE(decide({shot}, words({"alpha"}), 0).scored.isEmpty());
}

TEST(ContextDedupLedgerTest, FreshOnlyHidesWhatWasReturnedUntil1800Seconds) {
    ContextDedupLedger ledger;
    const QDateTime returned = now.addSecs(-1800);
    EXPECT_TRUE(ledger.recentlyReturnedAssetIds(returned).isEmpty()); // never used yet
    ledger.recordReturned({QStringLiteral("a")}, returned);
    const QList<Candidate> candidates{candidate("a", 0, words({"alpha"}), words({"alpha"}), false, now)};

    struct Step {
        qint64 secondsAfter;
        bool freshOnly;
        qsizetype scored;
        bool demoted;
    };
    // One second before the limit the id is still recent: fresh-only drops the candidate,
    // otherwise it is scored but demoted. At exactly 1800 seconds it is new again, so the limit
    // itself lies outside the window.
    const Step steps[] = {{1799, true, 0, false}, {1799, false, 1, true}, {1800, true, 1, false}};
    for (const Step& step : steps) {
        const QDateTime at = returned.addSecs(step.secondsAfter);
        const auto outcome = ContextRelevanceScorer::decide(candidates, words({"alpha"}), 5,
                                                            ledger.recentlyReturnedAssetIds(at), {}, step.freshOnly, at);
        ASSERT_EQ(outcome.scored.size(), step.scored) << step.secondsAfter << " freshOnly " << step.freshOnly;
        // A step that expects no result has nothing to index, and its demoted value isn't read.
        if (step.scored) {
            EXPECT_EQ(outcome.scored[0].demoted, step.demoted) << step.secondsAfter;
        }
    }
    EXPECT_TRUE(ledger.recentlyReturnedAssetIds(returned.addSecs(1800)).isEmpty());
}

TEST(ContextDedupLedgerTest, RecordingAgainKeepsTheLaterTime) {
    ContextDedupLedger ledger;
    ledger.recordReturned({QStringLiteral("a"), QStringLiteral("b")}, now);
    // "a" now counts from second 1000 and expires at 2800, while "b" still expires at 1800. At
    // 1800 "a" is just 800 seconds old.
    ledger.recordReturned({QStringLiteral("a")}, now.addSecs(1000));
    EXPECT_EQ(ledger.recentlyReturnedAssetIds(now.addSecs(1799)), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(ledger.recentlyReturnedAssetIds(now.addSecs(1800)), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(ledger.recentlyReturnedAssetIds(now.addSecs(2799)), QSet<QString>{QStringLiteral("a")});
    EXPECT_TRUE(ledger.recentlyReturnedAssetIds(now.addSecs(2800)).isEmpty());
}

TEST(LiveScreenshotContextHistoryProviderTest, ForwardsToItsLedger) {
    ContextDedupLedger ledger;
    LiveScreenshotContextHistoryProvider history(ledger);
    // The history calls are coroutines, so the test waits for each to finish before it looks at
    // the ledger directly.
    blockingWait(history.recordReturned({QStringLiteral("a")}, now));
    EXPECT_EQ(ledger.recentlyReturnedAssetIds(now), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(blockingWait(history.recentlyReturnedAssetIds(now.addSecs(1799))), QSet<QString>{QStringLiteral("a")});
    EXPECT_TRUE(blockingWait(history.recentlyReturnedAssetIds(now.addSecs(1800))).isEmpty());
    // Two calls have to yield the same object, since separate ledgers would not see each other's
    // returned ids.
    EXPECT_EQ(&ContextDedupLedger::shared(), &ContextDedupLedger::shared());
}

} // namespace
} // namespace glimmerdeck::assistant
