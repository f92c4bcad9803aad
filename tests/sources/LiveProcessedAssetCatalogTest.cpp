/*
 * Checks which asset identifiers the processed catalog reports for a screenshot cache database on
 * disk. A shared helper opens the database, lets a test write rows through the cache service, then
 * asks the catalog through a query service built on that same cache. One test compares a filled
 * store with one that was given no rows. The other uses a path that cannot be opened, where the
 * failure shows as an empty set and one log message.
 */
#include "core/AsyncKit.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "sources/LiveProcessedAssetCatalog.h"
#include "support/processing/ProcessingFakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

using glimmerdeck::processing::test::ProcessingLogTest;

class LiveProcessedAssetCatalogTest : public ProcessingLogTest {
protected:
    // The blocking writes in fill are finished before the catalog asks, and the answer is awaited
    // before the cache and the catalog go out of scope.
    QSet<QString> processedIDsOf(const QString& databasePath, const std::function<void(library::SQLiteCacheService&)>& fill = {}) {
        library::SQLiteCacheService cache(databasePath);
        if (fill) fill(cache);
        sources::LiveProcessedAssetCatalog catalog(std::make_shared<library::QueryService>(cache, library::QueryService::Services{}));
        return blockingWait(catalog.processedAssetIDs());
    }
};

TEST_F(LiveProcessedAssetCatalogTest, AnswersTheScreenshotsWithAProcessedMarker) {
    const QSet<QString> ids = processedIDsOf(path(QStringLiteral("cache/screenshot_cache.sqlite")), [](library::SQLiteCacheService& cache) {
        for (const QString& id : {QStringLiteral("photos://A"), QStringLiteral("/shots/b.png")}) {
            blockingWait(cache.setString(library::QueryService::markerData, id, library::QueryService::markerTable));
        }
        // Recognised text alone is no processed marker.
        blockingWait(cache.setString(QStringLiteral("text"), QStringLiteral("photos://C"), QStringLiteral("ocr_cache")));
    });
    EXPECT_EQ(ids, (QSet<QString>{QStringLiteral("photos://A"), QStringLiteral("/shots/b.png")}));
    EXPECT_TRUE(processedIDsOf(path(QStringLiteral("empty/screenshot_cache.sqlite"))).isEmpty());
}

TEST_F(LiveProcessedAssetCatalogTest, AnUnreadableStoreCountsNothingProcessedAndIsLogged) {
    // A folder where the database should be: it cannot be opened (a damaged file would be begun anew).
    const QString unreadable = path(QStringLiteral("screenshot_cache.sqlite"));
    ASSERT_TRUE(QDir().mkpath(unreadable));

    EXPECT_TRUE(processedIDsOf(unreadable).isEmpty());
    const QStringList messages = logMessages().filter(QStringLiteral("Failed to get processed asset IDs: "));
    // Must stop the test on a mismatch, because the next line indexes the first message.
    ASSERT_EQ(messages.size(), 1) << logMessages().join(QLatin1Char('\n')).toStdString();
    // The filter accepts the text anywhere in a message; this pins it to the start.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Failed to get processed asset IDs: ")));
}

} // namespace
} // namespace glimmerdeck::sources
