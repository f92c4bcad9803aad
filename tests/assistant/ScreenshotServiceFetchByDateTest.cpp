/*
 * Checks fetchScreenshotsByDate: it turns a date phrase into a half-open range, selects the
 * screenshots captured in it and returns them newest first with a total count and a readable range
 * label. The fixture puts a recording logger beside a rig with a fixed clock, and each test fills
 * the fake library before calling fetch(). Call counters on the fake library show how much work a
 * query caused.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

// Now is 15 June 2024, 16:00 UTC; the user's zone is UTC, so today is [15 June, 16 June).
class ScreenshotServiceFetchByDateTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    void TearDown() override {
        // Let go before the base class takes down the root whose paths the harness was built on.
        logs.reset();
        TempRootTest::TearDown();
    }
    ScreenshotService::ScreenshotsByDate fetch(const QString& query, int limit = 20) {
        return blockingWait(rig.service->fetchScreenshotsByDate(query, limit));
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    test::ServiceRig rig;
};

TEST_F(ScreenshotServiceFetchByDateTest, KeepsTheRangeWithItsStartAndWithoutItsEndNewestFirst) {
    const auto atStart = fileShot(QStringLiteral("/s/start.png"), utc(2024, 6, 15));
    // The first instant of the next day is already outside the range, as is the last second of the
    // day before.
    const auto atEnd = fileShot(QStringLiteral("/s/end.png"), utc(2024, 6, 16));
    const auto before = fileShot(QStringLiteral("/s/before.png"), utc(2024, 6, 14, 23, 59, 59));
    const auto noon = photoShot(QStringLiteral("NOON"), utc(2024, 6, 15, 12));
    // Equal dates: the smaller asset id first.
    const auto tiedB = fileShot(QStringLiteral("/s/b.png"), utc(2024, 6, 15, 9));
    const auto tiedA = fileShot(QStringLiteral("/s/a.png"), utc(2024, 6, 15, 9));
    // The tied pair is stored b before a, so keeping the library's order would not give the
    // expected result.
    rig.library->assets = {atStart, atEnd, before, tiedB, noon, tiedA};
    // The 7.0 and 5 stored here must not show through: the answer is expected with score 1.0 and
    // tier 0, as a date match is not ranked by text.
    rig.library->texts.insert(noon.id(), library::SearchResult{noon, QStringLiteral("ocr"), QStringLiteral("desc"),
                                                               std::nullopt, 7.0, 5});
    rig.metadata->contexts.insert(noon.id(), test::capturedIn(QStringLiteral("Editor")));

    const auto answer = fetch(QStringLiteral("today"));
    // Start, noon and the tied pair make four; the range's end and the day before are left out.
    EXPECT_EQ(answer.totalCount, 4);
    EXPECT_EQ(answer.dateRange, QStringLiteral("Today (6/15/24)"));
    QStringList ids;
    for (const ScreenshotSearchResult& hit : answer.results) ids.append(hit.asset.id());
    EXPECT_EQ(ids, (QStringList{noon.id(), tiedA.id(), tiedB.id(), atStart.id()}));

    const ScreenshotSearchResult& first = answer.results[0];
    EXPECT_EQ(first.filename, QStringLiteral("Photos screenshot 2024-06-15 12.00.00"));
    EXPECT_EQ(first.description, QStringLiteral("desc"));
    EXPECT_EQ(first.ocrText, QStringLiteral("ocr"));
    EXPECT_EQ(first.score, 1.0);
    EXPECT_EQ(first.lexicalTier, 0);
    EXPECT_EQ(first.createdAt, QStringLiteral("2024-06-15T12:00:00Z"));
    // Here the app name is taken from the stored context, and a screenshot without a context has
    // none.
    EXPECT_EQ(first.appName, QStringLiteral("Editor"));
    EXPECT_EQ(answer.results[1].appName, std::nullopt);
}

TEST_F(ScreenshotServiceFetchByDateTest, TheLimitCutsTheRecordsButNotTheCount) {
    // Screenshot i is taken at i minutes past midnight, so number 29 is the newest and must come
    // first.
    for (int i = 0; i < 30; ++i)
        rig.library->assets.append(fileShot(QStringLiteral("/s/%1.png").arg(i), utc(2024, 6, 15, 0, i)));
    const auto twenty = fetch(QStringLiteral("today"), 20);
    EXPECT_EQ(twenty.results.size(), 20);
    EXPECT_EQ(twenty.totalCount, 30);
    EXPECT_EQ(twenty.results[0].asset.id(), QStringLiteral("/s/29.png"));

    const auto none = fetch(QStringLiteral("today"), 0);
    EXPECT_TRUE(none.results.isEmpty());
    EXPECT_EQ(none.totalCount, 30);
    // Counts both fetches: 20 for the first and none for the zero limit. Records cut by the limit
    // are never shaped into results, though they still count in the total.
    EXPECT_EQ(rig.library->makeSearchResultCalls, 20);
}

TEST_F(ScreenshotServiceFetchByDateTest, AnUnresolvableQueryIsAnInvalidArgument) {
    rig.library->assets = {fileShot(QStringLiteral("/s/today.png"), utc(2024, 6, 15, 1))};
    try {
        fetch(QStringLiteral("someday"));
        FAIL() << "no error";
    } catch (const ScreenshotError& error) {
        EXPECT_EQ(error.code(), ScreenshotError::Code::invalidDateQuery);
        EXPECT_EQ(error.description(), QStringLiteral("Invalid date query"));
    }
    // Nothing was read for a query that names no range.
    EXPECT_EQ(rig.library->allSourcesCalls, 0);
}

TEST_F(ScreenshotServiceFetchByDateTest, UndatedScreenshotsAreSkippedWithOneWarning) {
    const auto dated = fileShot(QStringLiteral("/s/dated.png"), utc(2024, 6, 15, 3));
    const auto fromTable = photoShot(QStringLiteral("TABLE"));
    const auto undated = photoShot(QStringLiteral("UNDATED"));
    const auto alsoUndated = fileShot(QStringLiteral("/s/undated.png"));
    rig.library->assets = {undated, dated, alsoUndated, fromTable};
    rig.tableDates({{fromTable.id(), utc(2024, 6, 15, 4)}});

    // Two of the four have no date in either place and are left out of the total too.
    const auto answer = fetch(QStringLiteral("today"));
    EXPECT_EQ(answer.totalCount, 2);
    ASSERT_EQ(answer.results.size(), 2);
    EXPECT_EQ(answer.results[0].asset.id(), fromTable.id());
    // A date known only to the table is still shown as the creation date in this answer.
    EXPECT_EQ(answer.results[0].createdAt, QStringLiteral("2024-06-15T04:00:00Z"));
    EXPECT_EQ(logs->messages().count(
                  QStringLiteral("MCP skipping screenshots without a capture date: requested=4, missing=2")),
              1);
}

TEST_F(ScreenshotServiceFetchByDateTest, ABackwardsRangeFindsTheSameScreenshots) {
    // The closing day counts in full: 5 March 23:59:59 is inside and 6 March 00:00 is outside, so
    // two of the three match.
    rig.library->assets = {fileShot(QStringLiteral("/s/a.png"), utc(2024, 3, 2, 10)),
                           fileShot(QStringLiteral("/s/b.png"), utc(2024, 3, 5, 23, 59, 59)),
                           fileShot(QStringLiteral("/s/c.png"), utc(2024, 3, 6))};
    const auto forwards = fetch(QStringLiteral("2024-03-01, 2024-03-05"));
    const auto backwards = fetch(QStringLiteral("2024-03-05, 2024-03-01"));
    EXPECT_EQ(forwards.totalCount, 2);
    EXPECT_EQ(backwards.results, forwards.results);
    // The label is put in calendar order as well, not in the order the query gave.
    EXPECT_EQ(backwards.dateRange, QStringLiteral("3/1/24 - 3/5/24"));
}

} // namespace
} // namespace glimmerdeck::assistant
