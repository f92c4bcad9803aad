/*
 * Checks that a search query which is nothing but a date is answered from capture dates, without
 * running a text or image search, and that other queries still go to the ordinary search. The
 * fixture fills the fake library with screenshots around the edges of June 2025, plus one undated
 * and one dated only by the table. The fake library records the calls it receives, which shows the
 * path a query took.
 */
#include "core/AsyncKit.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

// Now is 10 September 2025, 12:00 UTC, in the user's zone UTC.
class ScreenshotServiceDateSearchTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // Semantic search is reported as ready, so its absence in a date query cannot be put down
        // to it being unavailable.
        rig.searchStatus->status.semanticReady = true;
        rig.library->assets = {lastOfMay, firstOfJune, midJune, lastMomentOfJune, firstOfJuly, undated, tableDated};
        rig.tableDates({{tableDated.id(), utc(2025, 6, 20, 8)}});
    }
    // Keeps the ids in the order of the hits, so comparisons check the ranking as well as the
    // selection.
    QStringList searched(const QString& query, const QString& type = QStringLiteral("auto"), int limit = 10,
                         const ScreenshotSearchFilters& filters = {}) {
        QStringList ids;
        for (const ScreenshotSearchResult& hit : blockingWait(rig.service->search(query, limit, type, filters)))
            ids.append(hit.asset.id());
        return ids;
    }
    // The fake library notes a limit for each kind of search it is asked to run; three empty lists
    // mean that none was started.
    bool anySearchRan() const {
        return !rig.library->gatedSemanticLimits.isEmpty() || !rig.library->lexicalLimits.isEmpty() ||
               !rig.library->visualLimits.isEmpty();
    }

    test::ServiceRig rig{utc(2025, 9, 10, 12)};
    const library::ScreenshotSource lastOfMay = fileShot(QStringLiteral("/s/may31.png"), utc(2025, 5, 31, 23, 59, 59));
    const library::ScreenshotSource firstOfJune = fileShot(QStringLiteral("/s/june1.png"), utc(2025, 6, 1));
    const library::ScreenshotSource midJune = photoShot(QStringLiteral("MID"), utc(2025, 6, 15, 9));
    const library::ScreenshotSource lastMomentOfJune =
        fileShot(QStringLiteral("/s/june30.png"), utc(2025, 6, 30, 23, 59, 59));
    const library::ScreenshotSource firstOfJuly = fileShot(QStringLiteral("/s/july1.png"), utc(2025, 7, 1));
    const library::ScreenshotSource undated = photoShot(QStringLiteral("UNDATED"));
    // Known only to the asset-dates table.
    const library::ScreenshotSource tableDated = photoShot(QStringLiteral("TABLE"));
};

TEST_F(ScreenshotServiceDateSearchTest, AMonthFindsTheScreenshotsCapturedInItNewestFirst) {
    // The month includes 1 June 00:00:00 and 30 June 23:59:59 but neither 31 May 23:59:59 nor 1
    // July 00:00:00. The table's date of 20 June places that screenshot between 30 and 15 June.
    EXPECT_EQ(searched(QStringLiteral("screenshots from June 2025")),
              (QStringList{lastMomentOfJune.id(), tableDated.id(), midJune.id(), firstOfJune.id()}));
    EXPECT_FALSE(anySearchRan());
}

TEST_F(ScreenshotServiceDateSearchTest, DateRecordsAreShapedAsSearchHits) {
    // The library's own result carries 7.0, yet the hit is expected with score 1.0, since a date
    // match has no text relevance to rank by.
    rig.library->texts.insert(midJune.id(), library::SearchResult{midJune, QStringLiteral("ocr"), QStringLiteral("desc"),
                                                                  std::nullopt, 7.0, 5});
    rig.metadata->contexts.insert(midJune.id(), test::capturedIn(QStringLiteral("Editor")));
    const auto hits = blockingWait(rig.service->search(QStringLiteral("june 15, 2025"), 10));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].filename, QStringLiteral("Photos screenshot 2025-06-15 09.00.00"));
    EXPECT_EQ(hits[0].ocrText, QStringLiteral("ocr"));
    EXPECT_EQ(hits[0].description, QStringLiteral("desc"));
    EXPECT_EQ(hits[0].score, 1.0);
    EXPECT_EQ(hits[0].createdAt, QStringLiteral("2025-06-15T09:00:00Z"));
    // Stays empty although a context naming an app was stored for this screenshot.
    EXPECT_EQ(hits[0].appName, std::nullopt);
    // Dated only by the table: the record has no creation date of its own.
    const auto fromTable = blockingWait(rig.service->search(QStringLiteral("2025-06-20"), 10));
    ASSERT_EQ(fromTable.size(), 1);
    EXPECT_EQ(fromTable[0].asset.id(), tableDated.id());
    EXPECT_EQ(fromTable[0].createdAt, std::nullopt);
}

TEST_F(ScreenshotServiceDateSearchTest, TheLimitAndTheCallersFiltersStillApply) {
    // The limit is applied after sorting, so the two newest remain.
    EXPECT_EQ(searched(QStringLiteral("june 2025"), QStringLiteral("auto"), 2),
              (QStringList{lastMomentOfJune.id(), tableDated.id()}));
    // Of June's four, the two photos fail the folder filter and the file of 30 June 23:59:59 lies
    // past the bound of 30 June 00:00, which leaves 1 June.
    const ScreenshotSearchFilters filters{std::nullopt, utc(2025, 6, 30), QStringLiteral("folder"), {}};
    EXPECT_EQ(searched(QStringLiteral("june 2025"), QStringLiteral("auto"), 10, filters),
              QStringList{firstOfJune.id()});
}

TEST_F(ScreenshotServiceDateSearchTest, AnAskedModeOrAQueryForMoreThanADateSearchesTheTexts) {
    // The prepared hit is dated 1 July, so it can only come from the text search and never from
    // the June date range.
    rig.library->lexicalHits = {library::SearchResult{firstOfJuly, QStringLiteral("june 2025 invoice"), std::nullopt,
                                                      std::nullopt, 2.0, 5}};
    EXPECT_EQ(searched(QStringLiteral("june 2025"), QStringLiteral("ocr")), QStringList{firstOfJuly.id()});
    EXPECT_EQ(rig.library->lexicalQueries, QStringList{QStringLiteral("june 2025")});
    // "invoice" asks for more than the month: the ordinary search runs over the whole library.
    EXPECT_EQ(searched(QStringLiteral("invoice june 2025")), QStringList{firstOfJuly.id()});
    // The query reaches the text search whole, with its date words still in it.
    EXPECT_EQ(rig.library->lexicalQueries.last(), QStringLiteral("invoice june 2025"));
}

} // namespace
} // namespace glimmerdeck::assistant
