/*
 * Runs the live persistence against a real SQLite cache file and a real failure registry, so the
 * assertions read back what the stores hold. The catalogue tests record asset dates through the
 * persistence and fetch them as a snapshot, whose availability flag tells an empty table from an
 * unreadable one. The last test uses the registry that the fixture shares with the persistence,
 * and checks both the registry's answer and the settings entry behind it.
 */
#include "support/processing/ProcessingFakes.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/PersistentCustomAssetFailureRecord.h"
#include "library/SQLiteCacheService.h"
#include "processing/LiveProcessingPersistence.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::AssetDateRecord;

class LiveProcessingPersistenceTest : public test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path());
        blockingWait(cache->ensureInitialized());
        persistence = std::make_unique<LiveProcessingPersistence>(*cache, failures);
    }
    QString path() const { return root() + QStringLiteral("/cache.sqlite"); }

    // Declared before failures, whose initialiser uses it; members are built in this order and
    // destroyed in reverse, so persistence also goes before the cache it was built on.
    Settings defaults{root() + QStringLiteral("/defaults.ini")};
    const std::shared_ptr<PersistentCustomAssetFailureRegistry> failures =
        std::make_shared<PersistentCustomAssetFailureRegistry>(defaults, std::make_shared<VirtualClock>());
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::unique_ptr<LiveProcessingPersistence> persistence;
};

TEST_F(LiveProcessingPersistenceTest, AnEmptyTableIsAnAvailableCatalogWithoutIds) {
    const auto snapshot = blockingWait(persistence->assetDateCatalogSnapshot());
    EXPECT_TRUE(snapshot.isAvailable);
    EXPECT_TRUE(snapshot.ids.isEmpty());
    EXPECT_TRUE(reportedErrors().isEmpty());
}

TEST_F(LiveProcessingPersistenceTest, TheCatalogHoldsEveryRecordedIdWithOrWithoutADate) {
    blockingWait(persistence->recordAssetDates({{"/s/a.png", QDateTime::fromSecsSinceEpoch(100), AssetDateRecord::SourceKind::folder},
                                                {"photos://b", std::nullopt, AssetDateRecord::SourceKind::photos}}));
    const auto snapshot = blockingWait(persistence->assetDateCatalogSnapshot());
    EXPECT_TRUE(snapshot.isAvailable);
    EXPECT_EQ(snapshot.ids, (QSet<QString>{"/s/a.png", "photos://b"}));
}

// The scan yields rows, then fails on the fourth: the rows read so far are not the catalog.
TEST_F(LiveProcessingPersistenceTest, AScanThatFailsAfterSomeRowsIsUnavailableWithOneErrorLine) {
    blockingWait(persistence->recordAssetDates({{"/s/a.png", std::nullopt, AssetDateRecord::SourceKind::folder}}));
    ASSERT_TRUE(blockingWait(persistence->assetDateCatalogSnapshot()).isAvailable);
    // A view takes the place of the table under the same name. Rows 1 to 3 give '/s/1.png' to
    // '/s/3.png'; row 4 reaches abs() of the smallest 64-bit integer, whose positive value does
    // not fit, so SQLite raises an integer overflow in the middle of the scan.
    executeElsewhere(path(), "DROP TABLE asset_dates;"
                     "CREATE TABLE date_rows (i INTEGER);"
                     "INSERT INTO date_rows VALUES (1), (2), (3), (4), (5);"
                     "CREATE VIEW asset_dates AS SELECT CASE WHEN i < 4 THEN '/s/' || i || '.png'"
                     " ELSE abs(-9223372036854775807 - 1) END AS asset_id FROM date_rows;");
    const qsizetype before = logMessages().size();
    const auto snapshot = blockingWait(persistence->assetDateCatalogSnapshot());
    EXPECT_FALSE(snapshot.isAvailable);
    // A partial set would look like a complete catalogue to the caller, so the ids already read
    // are dropped.
    EXPECT_TRUE(snapshot.ids.isEmpty());
    EXPECT_EQ(logMessages().mid(before), QStringList{"StateMachine: asset-date catalog is unavailable"});
    EXPECT_EQ(reportedErrors(), QStringList{"StateMachine: asset-date catalog is unavailable"});
}

TEST_F(LiveProcessingPersistenceTest, ClearingPermanentFailuresForgetsTheRecordedFilesAndTheirDefaults) {
    const QString file = root() + QStringLiteral("/broken.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not an image");
    // Closing flushes the bytes, so the file has its final size before the failure is recorded
    // against it.
    out.close();
    const library::CustomAsset asset(QUrl::fromLocalFile(file));
    blockingWait(failures->recordPermanentFailure(asset));
    ASSERT_TRUE(blockingWait(failures->isKnownPermanentFailure(asset)));
    ASSERT_TRUE(defaults.contains(library::PersistentCustomAssetFailures::defaultsKey));

    blockingWait(persistence->clearPermanentFailures());
    EXPECT_FALSE(blockingWait(failures->isKnownPermanentFailure(asset)));
    // The whole key has to go, not just the entry for this file.
    EXPECT_FALSE(defaults.contains(library::PersistentCustomAssetFailures::defaultsKey));
}

} // namespace
} // namespace glimmerdeck::processing
