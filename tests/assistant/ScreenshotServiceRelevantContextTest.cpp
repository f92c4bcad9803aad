/*
 * Checks the search for screenshots relevant to a topic: which topics and counts are turned away
 * early, how many candidates are requested, how results are ranked and explained, and what the
 * session ledger remembers. Library, metadata, ledger and clock are all fakes held by one rig, and
 * a test scripts the semantic and lexical hits before calling the service. The clock moves when a
 * test advances it, so the timeout and the ledger's time span are tested without waiting. Several
 * tests count ledger reads and writes to prove that a call which returns no results leaves no
 * trace.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <chrono>

namespace glimmerdeck::assistant {
namespace {

using namespace std::chrono_literals;
using test::fileShot;
using test::photoShot;
using test::utc;

class ScreenshotServiceRelevantContextTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    void TearDown() override {
        // Background work may still log or use the fakes, so it is drained before the log harness
        // and the temporary root go away.
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }

    // A screenshot with its texts, captured (per the asset-dates table) an hour before the rig's now.
    library::ScreenshotSource add(const QString& id, std::optional<QString> ocr, std::optional<QString> description = {},
                                  std::optional<QString> appName = {}) {
        const auto shot = photoShot(id);
        rig.library->assets.append(shot);
        // The metadata copies are taken here, before the texts are moved into the library's entry
        // below. Moving first would leave these maps with emptied strings.
        if (ocr) rig.metadata->ocr.insert(shot.id(), *ocr);
        if (description) rig.metadata->infos.insert(shot.id(), library::ScreenshotInfo{description});
        if (appName) rig.metadata->contexts.insert(shot.id(), test::capturedIn(appName, QStringLiteral("https://example.test/") + id));
        rig.library->texts.insert(shot.id(), library::SearchResult{shot, std::move(ocr), std::move(description), {}, 1, 0});
        // Dates are collected in the fixture's map and the whole map is passed on at each call, so
        // screenshots added earlier keep their dates. A test can also remove an entry and pass the
        // map again.
        dates.insert(shot.id(), rig.clock->wallNow().addSecs(-3600));
        rig.tableDates(dates);
        return shot;
    }
    // Waits for the answer, so it suits tests where the search can finish by itself. The timeout
    // test calls the service directly, because it has to move the clock while the search is
    // pending.
    ContextualRelevanceResult find(const QString& topic, int maxResults = 5, bool includeOCR = false,
                                   bool freshOnly = false, QStringList excluded = {}) {
        return blockingWait(rig.service->findRelevantContext(topic, maxResults, includeOCR, freshOnly, excluded));
    }
    // Keeps the order of the results, so a comparison checks the ranking too.
    static QStringList idsOf(const ContextualRelevanceResult& result) {
        QStringList ids;
        for (const ContextItem& item : result.matchingScreenshots) ids.append(item.assetId);
        return ids;
    }

    test::ServiceRig rig;
    CaptureDateMap dates;
    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
};

TEST_F(ScreenshotServiceRelevantContextTest, ACountBelowOneSearchesNothing) {
    const auto result = find(QStringLiteral("invoice"), 0);
    EXPECT_EQ(result.suggestion, QStringLiteral("maxResults was 0; pass a positive count to receive results."));
    EXPECT_EQ(result.totalFound, 0);
    // Neither the library nor the ledger was touched: the call returned before both.
    EXPECT_TRUE(rig.library->semanticLimits.isEmpty());
    EXPECT_EQ(rig.contextHistory->reads, 0);
}

TEST_F(ScreenshotServiceRelevantContextTest, ATopicWithoutTokensSearchesNothing) {
    // All four words fall away, for two reasons: "AI" and "it" are shorter than three characters,
    // while "the" and "and" are long enough and go as stopwords.
    const auto result = find(QStringLiteral("the AI and it"));
    EXPECT_EQ(result.suggestion,
              QStringLiteral("No searchable tokens in topic 'the AI and it' (after dropping stopwords and tokens shorter "
                             "than 3 characters). Try a longer or more specific topic, or use `screenshots_search`."));
    EXPECT_TRUE(rig.library->semanticLimits.isEmpty());
    EXPECT_EQ(rig.contextHistory->reads, 0);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("get_relevant_context: no searchable tokens — skipping semantic search")));
}

TEST_F(ScreenshotServiceRelevantContextTest, RetrievalAsksForFourTimesAtLeastFive) {
    // The limit is four times the larger of maxResults and 5. Counts of 1, 3 and 5 therefore all
    // ask for 20, and 12 asks for 48; the semantic and the lexical search get the same number.
    for (const int maxResults : {1, 3, 5, 12}) find(QStringLiteral("invoice"), maxResults);
    EXPECT_EQ(rig.library->semanticLimits, (QList<int>{20, 20, 20, 48}));
    EXPECT_EQ(rig.library->lexicalLimits, (QList<int>{20, 20, 20, 48}));
}

TEST_F(ScreenshotServiceRelevantContextTest, ASemanticSearchHeldPastEightSecondsMeansStillIndexing) {
    const auto shot = add(QStringLiteral("A"), QStringLiteral("invoice acme"));
    rig.library->semanticHits = {RetrievalCandidate{shot, 0.2f}};
    auto held = std::make_shared<glimmerdeck::test::TestGate>();
    // Holds the semantic search at the gate until the test opens it. The lambda owns a share of
    // the gate, so the gate lives as long as the hook does.
    rig.library->beforeSemanticCandidates = [held] { return held->pass(); };

    auto running = rig.service->findRelevantContext(QStringLiteral("invoice acme"), 5, false, false, {});
    // Both conditions must hold before the clock moves: the timeout has to be sleeping on it and
    // the search has to be stuck at the gate. Advancing earlier would not count towards a sleep
    // that had not begun.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return rig.clock->sleeperCount() == 1 && held->waiterCount() == 1; }));
    rig.clock->advance(7999ms);
    // Lets pending continuations run, so that "not ready" at 7999 ms means the timeout has not
    // fired and not just that nobody had processed it. One more millisecond reaches the 8 seconds.
    QCoreApplication::processEvents();
    EXPECT_FALSE(running.isReady());
    rig.clock->advance(1ms);
    const ContextualRelevanceResult result = blockingWait(std::move(running));
    EXPECT_EQ(result.suggestion,
              QStringLiteral("Your screenshot library is still indexing in the background, so relevant-context search "
                             "is temporarily unavailable. Try again in a minute, or use `screenshots_search` which has a "
                             "separate fast path."));
    EXPECT_TRUE(result.matchingScreenshots.isEmpty());
    EXPECT_TRUE(logs->messages().contains(QStringLiteral(
        "get_relevant_context: timed out after 8.0s waiting for semantic search — library likely mid-ingest")));

    // The late answer changes nothing: the ledger was neither read nor written.
    held->open();
    // The released search gets the chance to run to its end before the ledger is checked;
    // otherwise a late write could be missed.
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(rig.contextHistory->reads, 0);
    EXPECT_EQ(rig.contextHistory->writes, 0);
}

TEST_F(ScreenshotServiceRelevantContextTest, AFastRetrievalLeavesNoSleeperBehind) {
    add(QStringLiteral("A"), QStringLiteral("invoice acme"));
    find(QStringLiteral("invoice acme"));
    // The timeout's sleep must end once the search has answered. It is polled because the sleeper
    // may go a moment after the result is delivered.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return rig.clock->sleeperCount() == 0; }));
}

TEST_F(ScreenshotServiceRelevantContextTest, ReturnsRankedItemsWithHintsAndRemembersThem) {
    // The percent signs check that the topic is inserted as plain text: "%n" or "100%" read as a
    // format or placeholder would garble the hints and messages below. The searchable tokens are
    // "100", "invoice" and "acme".
    const QString topic = QStringLiteral("%@ %n 100% invoice acme");
    const auto semantic = add(QStringLiteral("S"), QStringLiteral("invoice for acme, total 100"), QStringLiteral(" An invoice \n"),
                              QStringLiteral("Mail"));
    const auto both = add(QStringLiteral("B"), QStringLiteral("acme invoice"));
    const auto lexicalOnly = add(QStringLiteral("L"), QStringLiteral("Invoice")); // one token, but a direct match
    const auto weak = add(QStringLiteral("W"), QStringLiteral("invoices and acmes"));   // no whole word: dropped
    // Together the two hit lists name four different screenshots, S, B, W and L. B and W are in
    // both and must be merged, which is where candidates=4 in the log line comes from.
    rig.library->semanticHits = {RetrievalCandidate{semantic, 0.25f}, RetrievalCandidate{both, 0.5f},
                                 RetrievalCandidate{weak, 0.75f}};
    rig.library->lexicalHits = {library::SearchResult{both, {}, {}, {}, 1, 5},
                                library::SearchResult{lexicalOnly, {}, {}, {}, 1, 6},
                                library::SearchResult{weak, {}, {}, {}, 1, 4}};

    // Previews are requested here and not in the repeat call further down, so the two calls also
    // show the effect of that flag.
    const ContextualRelevanceResult first = find(topic, 5, true);
    EXPECT_EQ(first.topic, topic);
    EXPECT_EQ(idsOf(first), (QStringList{semantic.id(), both.id(), lexicalOnly.id()}));
    EXPECT_EQ(first.totalFound, 3);
    ASSERT_EQ(first.matchingScreenshots.size(), 3);
    const ContextItem& top = first.matchingScreenshots[0];
    EXPECT_EQ(top.relevanceHint, QStringLiteral("Semantic match for '%@ %n 100% invoice acme' (distance 0.250)"));
    EXPECT_EQ(top.summary, QStringLiteral("An invoice"));
    EXPECT_EQ(top.appName, QStringLiteral("Mail"));
    EXPECT_EQ(top.sourceURL, QStringLiteral("https://example.test/S"));
    // The rig's clock stands at 16:00 UTC and add() dates each screenshot one hour earlier.
    EXPECT_EQ(top.timestamp, QStringLiteral("2024-06-15T15:00:00Z"));
    EXPECT_EQ(top.ocrPreview, QStringLiteral("invoice for acme, total 100"));
    // B was found by both searches, so its hint names both and gives the semantic distance. L
    // below has no distance to show.
    EXPECT_EQ(first.matchingScreenshots[1].relevanceHint,
              QStringLiteral("Semantic and direct text match for '%@ %n 100% invoice acme' (distance 0.500)"));
    EXPECT_EQ(first.matchingScreenshots[2].relevanceHint,
              QStringLiteral("Direct text match for: %@ %n 100% invoice acme"));
    EXPECT_EQ(first.matchingScreenshots[2].summary, std::nullopt);
    // The distances describe the raw semantic hits, before filtering: W is dropped from the
    // results, yet its 0.75 is still the maximum and is part of the mean, (0.25 + 0.50 + 0.75) / 3
    // = 0.50.
    EXPECT_EQ(first.suggestion,
              QStringLiteral("Found 3 screenshots that may be relevant to '%@ %n 100% invoice acme' (3 kept by hybrid "
                             "relevance (2 direct lexical candidates; lexical floor intact; 0 demoted repeats); raw "
                             "distances min=0.250 mean=0.500 max=0.750 across 3 hits). Use screenshot_fetch or "
                             "screenshot_open for more details."));
    EXPECT_TRUE(logs->messages().contains(QStringLiteral(
        "get_relevant_context: topicLength=23, topicTokenCount=3, candidates=4, semantic=3, lexical=2, scored=3, "
        "kept=3 (0 demoted repeats, freshOnly=false); raw distances min=0.250 mean=0.500 max=0.750 across 3 hits")));

    // Within the ledger's 30 minutes the same screenshots come back demoted, or not at all when fresh only.
    rig.clock->advance(10min);
    // All three come back ten minutes later: being in the ledger lowers a screenshot's standing
    // but does not remove it.
    const ContextualRelevanceResult repeat = find(topic);
    ASSERT_EQ(repeat.matchingScreenshots.size(), 3);
    EXPECT_TRUE(repeat.matchingScreenshots[0].relevanceHint.endsWith(
        QStringLiteral(" — recently returned in this session; demoted")));
    EXPECT_EQ(repeat.matchingScreenshots[0].ocrPreview, std::nullopt);
    // With freshOnly the three remembered screenshots are excluded, and W still shares no whole
    // token, so nothing is left. The message lists the tokens and keeps the raw distances, which
    // were measured before the exclusion.
    const ContextualRelevanceResult fresh = find(topic, 5, false, true);
    EXPECT_TRUE(fresh.matchingScreenshots.isEmpty());
    EXPECT_EQ(fresh.suggestion,
              QStringLiteral("No screenshots in your library look genuinely relevant to '%@ %n 100% invoice acme' (no "
                             "candidate shared any of the tokens [\"100\", \"invoice\", \"acme\"]; freshOnly=true "
                             "excluded assets already returned this session; raw distances min=0.250 mean=0.500 "
                             "max=0.750 across 3 hits). If you expect real matches, try `screenshots_search` with a "
                             "specific query."));
    // Excluded ids never come back.
    EXPECT_EQ(idsOf(find(topic, 5, false, false, {semantic.id(), both.id()})), QStringList{lexicalOnly.id()});
}

// Neither search has hits, so there are no distances to report and the message says so. An empty
// result must not be recorded as returned.
TEST_F(ScreenshotServiceRelevantContextTest, NothingRelevantLeavesTheLedgerAlone) {
    rig.library->lexicalHits = {};
    const auto result = find(QStringLiteral("quarterly roadmap"));
    EXPECT_EQ(result.suggestion,
              QStringLiteral("No screenshots in your library look genuinely relevant to 'quarterly roadmap' (no candidate "
                             "shared any of the tokens [\"quarterly\", \"roadmap\"]; distances unavailable). If you "
                             "expect real matches, try `screenshots_search` with a specific query."));
    EXPECT_EQ(rig.contextHistory->writes, 0);
}

TEST_F(ScreenshotServiceRelevantContextTest, AnUnverifiableCaptureDateFailsTheCallAndRecordsNothing) {
    const auto dated = add(QStringLiteral("D"), QStringLiteral("invoice acme"));
    const auto undated = add(QStringLiteral("U"), QStringLiteral("invoice acme"));
    // add() has already registered a date for this screenshot, so the entry is taken out and the
    // table set again to make it undated.
    dates.remove(undated.id());
    rig.tableDates(dates);
    rig.library->semanticHits = {RetrievalCandidate{dated, 0.1f}, RetrievalCandidate{undated, 0.2f}};
    try {
        // One undated match fails the whole call, although the other match has a date. A partial
        // answer is not given.
        find(QStringLiteral("invoice acme"));
        FAIL() << "an undated screenshot was returned";
    } catch (const ScreenshotError& error) {
        EXPECT_EQ(error.code(), ScreenshotError::Code::captureDateUnavailable);
    }
    EXPECT_EQ(rig.contextHistory->writes, 0);
    // Looks at the ledger's content as well as its write count: the dated screenshot must not be
    // remembered either, since the caller did not receive it.
    EXPECT_TRUE(blockingWait(rig.contextHistory->recentlyReturnedAssetIds(rig.clock->wallNow())).isEmpty());
}

TEST_F(ScreenshotServiceRelevantContextTest, OCRPreviewsStopAt150Characters) {
    // The prefix "invoice acme " is 13 characters long, and 137 more make exactly 150. It also
    // supplies the tokens that let both screenshots pass the relevance filter.
    const QString exact = QStringLiteral("invoice acme ") + QString(137, QLatin1Char('x'));
    const QString longer = exact + QLatin1Char('y');
    ASSERT_EQ(exact.size(), 150);
    const auto a = add(QStringLiteral("A"), exact);
    const auto b = add(QStringLiteral("B"), longer);
    rig.library->semanticHits = {RetrievalCandidate{a, 0.1f}, RetrievalCandidate{b, 0.2f}};
    const auto result = find(QStringLiteral("invoice acme"), 5, true);
    ASSERT_EQ(result.matchingScreenshots.size(), 2);
    EXPECT_EQ(result.matchingScreenshots[0].ocrPreview, exact);
    // 151 characters are one too many, so the preview is the first 147 followed by three dots,
    // again 150 in total.
    EXPECT_EQ(result.matchingScreenshots[1].ocrPreview, longer.first(147) + QStringLiteral("..."));
}

} // namespace
} // namespace glimmerdeck::assistant
