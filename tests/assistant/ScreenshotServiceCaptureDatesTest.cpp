/*
 * Checks how the screenshot service finds capture dates: from the screenshot's own record first,
 * then from the asset-dates table in a real SQLite cache. Tests write rows through the cache, and
 * the rig's metadata provider reads them back through the table object. The verifying calls throw
 * when a date is missing, while knownCaptureDates drops the undated screenshots and logs a
 * warning. A call counter on the fake metadata shows when the table was consulted.
 */
#include "assistant/AssetDatesTable.h"
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "support/LoggedTempRootTest.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

using library::AssetDateRecord;
using test::fileShot;
using test::photoShot;
using test::utc;

// The query service over a real cache database file in a temporary root, with its log recorded.
class ScreenshotServiceCaptureDatesTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    ScreenshotServiceCaptureDatesTest() : LoggedTempRootTest(false) {}

    void SetUp() override {
        LoggedTempRootTest::SetUp();
        useDatabase(databasePath());
    }
    // The rig goes first because its readDates hook reaches the cache through the table. Both go
    // before the base class takes down the temporary root that holds the database.
    void TearDown() override {
        rig.reset();
        cache.reset();
        LoggedTempRootTest::TearDown();
    }

    QString databasePath() const { return path(QStringLiteral("cache/screenshot_cache.sqlite")); }
    // Can be called again within a test to switch databases. The old rig is dropped before the
    // cache it reads from is replaced, so anything set on that rig is lost.
    void useDatabase(const QString& file) {
        rig.reset();
        cache = std::make_unique<library::SQLiteCacheService>(file);
        table = std::make_unique<AssetDatesTable>(*cache);
        rig = std::make_unique<test::ServiceRig>();
        rig->metadata->readDates = [this] { return table->read(); };
    }
    // Waits for the write to finish, so the rows are there for the next service call.
    void recordDates(QList<AssetDateRecord> records) { blockingWait(cache->upsertAssetDates(std::move(records))); }

    std::unique_ptr<library::SQLiteCacheService> cache;
    std::unique_ptr<AssetDatesTable> table;
    std::unique_ptr<test::ServiceRig> rig;
};

// The two dates differ so that a value in a result map tells which source it came from.
const QDateTime recordDate = utc(2024, 3, 5, 14, 7, 9);
const QDateTime tableDate = utc(2023, 1, 2, 3, 4, 5);

TEST_F(ScreenshotServiceCaptureDatesTest, RecordDatesBeatTheTableAndTheTableFillsTheGaps) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    const auto undated = photoShot(QStringLiteral("UNDATED"));
    // The dated file gets a row as well, with the other date, so the test can see which of the two
    // wins.
    recordDates({{dated.id(), tableDate, AssetDateRecord::SourceKind::folder},
                 {undated.id(), tableDate, AssetDateRecord::SourceKind::photos}});

    const CaptureDateMap dates = blockingWait(rig->service->verifyCaptureDates({dated, undated}));
    EXPECT_EQ(dates, (CaptureDateMap{{dated.id(), recordDate}, {undated.id(), tableDate}}));
    // One read of the table serves the whole request.
    EXPECT_EQ(rig->metadata->captureDatesCalls, 1);
}

TEST_F(ScreenshotServiceCaptureDatesTest, TheTableIsNotReadWhenEveryRecordHasADate) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    // The same screenshot passed twice ends as one map entry.
    EXPECT_EQ(blockingWait(rig->service->verifyCaptureDates({dated, dated})), (CaptureDateMap{{dated.id(), recordDate}}));
    EXPECT_EQ(rig->metadata->captureDatesCalls, 0);
}

TEST_F(ScreenshotServiceCaptureDatesTest, AMissingDateLogsTheIntegrityLineAndFailsWithCode4) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    const auto undated = photoShot(QStringLiteral("UNDATED"));
    // The table has a row, but for another asset, so the failure comes from the missing match and
    // not from an empty table.
    recordDates({{QStringLiteral("photos://OTHER"), tableDate, AssetDateRecord::SourceKind::photos}});

    // The same screenshot twice counts once in the requested number.
    try {
        blockingWait(rig->service->verifyCaptureDates({dated, undated, undated}));
        FAIL() << "no error";
    } catch (const ScreenshotError& error) {
        EXPECT_EQ(error.code(), ScreenshotError::Code::captureDateUnavailable);
        EXPECT_EQ(error.description(), QStringLiteral("Screenshot capture date unavailable"));
    }
    const QString line = QStringLiteral("MCP capture-date integrity check failed: requested=2, missing=1");
    EXPECT_TRUE(logMessages().contains(line)) << logMessages().join(QLatin1Char('\n')).toStdString();
    // The integrity line is not just logged but also reached the error reporter, once and under
    // the mcp category.
    EXPECT_EQ(reportedErrors(), QStringList{line});
    ASSERT_EQ(logs->reporter->captures.size(), 1u);
    EXPECT_EQ(logs->reporter->captures[0].category, LoggingConfig::Category::mcp);
}

TEST_F(ScreenshotServiceCaptureDatesTest, RemovingTheTableRowMakesTheSameCallFail) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    const auto undated = fileShot(QStringLiteral("/shots/undated.png"));
    recordDates({{undated.id(), tableDate, AssetDateRecord::SourceKind::folder}});
    // One date comes from the record and the other from the row just written, so both are found
    // until the purge below.
    EXPECT_EQ(blockingWait(rig->service->verifyCaptureDates({dated, undated})).size(), 2);

    blockingWait(cache->purgeAssetData(undated.id()));
    EXPECT_THROW(blockingWait(rig->service->verifyCaptureDates({dated, undated})), ScreenshotError);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("MCP capture-date integrity check failed: requested=2, missing=1")));
}

TEST_F(ScreenshotServiceCaptureDatesTest, AnEmptyListNeverOpensTheDatabase) {
    EXPECT_TRUE(blockingWait(rig->service->verifyCaptureDates({})).isEmpty());
    EXPECT_TRUE(blockingWait(rig->service->knownCaptureDates({})).isEmpty());
    EXPECT_EQ(rig->metadata->captureDatesCalls, 0);
    // SetUp has already built the cache service on this path, so the missing file also shows that
    // construction alone does not create the database.
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
}

TEST_F(ScreenshotServiceCaptureDatesTest, ADatabaseThatCannotBeOpenedGivesAnEmptyMap) {
    // A regular file where the database's folder should be.
    QFile blocker(path(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path runs through a regular file, so neither the folder nor the database can be created
    // there.
    useDatabase(path(QStringLiteral("blocked/screenshot_cache.sqlite")));

    EXPECT_TRUE(blockingWait(table->read()).isEmpty());
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    // With the table reading as empty, a record's own date is still enough. A screenshot without
    // one fails with the usual ScreenshotError, not with a database error.
    EXPECT_EQ(blockingWait(rig->service->verifyCaptureDates({dated})).size(), 1);
    EXPECT_THROW(blockingWait(rig->service->verifyCaptureDates({dated, photoShot(QStringLiteral("X"))})), ScreenshotError);
}

TEST_F(ScreenshotServiceCaptureDatesTest, KnownDatesLeaveTheUndatedOutWithOneWarning) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    const auto fromTable = photoShot(QStringLiteral("TABLE"));
    const auto undated = photoShot(QStringLiteral("UNDATED"));
    const auto alsoUndated = fileShot(QStringLiteral("/shots/undated.png"));
    recordDates({{fromTable.id(), tableDate, AssetDateRecord::SourceKind::photos}});

    // Of the four requested, one has its own date and one a row, which leaves missing=2.
    const CaptureDateMap dates = blockingWait(rig->service->knownCaptureDates({dated, fromTable, undated, alsoUndated}));
    EXPECT_EQ(dates, (CaptureDateMap{{dated.id(), recordDate}, {fromTable.id(), tableDate}}));
    const QString warning = QStringLiteral("MCP skipping screenshots without a capture date: requested=4, missing=2");
    EXPECT_EQ(logMessages().count(warning), 1);
    // Unlike the verifying calls, this one treats missing dates as normal: they are logged but do
    // not reach the error reporter.
    EXPECT_TRUE(reportedErrors().isEmpty());

    EXPECT_EQ(blockingWait(rig->service->knownCaptureDates({dated})).size(), 1);
    // The second call had nothing missing, so the count stays at the one warning from the first.
    EXPECT_EQ(logMessages().count(warning), 1);
}

TEST_F(ScreenshotServiceCaptureDatesTest, TheSingleDateLookupsFailWithCode4) {
    const auto dated = fileShot(QStringLiteral("/shots/dated.png"), recordDate);
    const auto undated = photoShot(QStringLiteral("UNDATED"));
    // This overload trusts only the map it is given: the answer is the table date although the
    // record carries its own.
    EXPECT_EQ(ScreenshotService::verifiedCaptureDate(dated, {{dated.id(), tableDate}}), tableDate);
    EXPECT_THROW(ScreenshotService::verifiedCaptureDate(undated, {{dated.id(), tableDate}}), ScreenshotError);
    // The map lookup alone logs nothing.
    EXPECT_TRUE(reportedErrors().isEmpty());

    // The overload called on the service looks the date up itself, and a miss here is logged and
    // reported as a request for one.
    EXPECT_EQ(blockingWait(rig->service->verifiedCaptureDate(dated)), recordDate);
    EXPECT_THROW(blockingWait(rig->service->verifiedCaptureDate(undated)), ScreenshotError);
    EXPECT_EQ(reportedErrors(), QStringList{QStringLiteral("MCP capture-date integrity check failed: requested=1, missing=1")});
    recordDates({{undated.id(), tableDate, AssetDateRecord::SourceKind::photos}});
    // The lookup that failed above succeeds once the row exists, so the earlier miss is not
    // remembered.
    EXPECT_EQ(blockingWait(rig->service->verifiedCaptureDate(undated)), tableDate);
}

} // namespace
} // namespace glimmerdeck::assistant
