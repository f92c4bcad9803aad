/*
 * Runs the SQLite-backed text cache over a database file in a temporary directory, first through
 * direct writes, reads and deletes, then through OCRService. Each test builds its own store and
 * hands it to the cache, and the store is declared first so that it is destroyed last.
 * blockingWait turns the coroutines into synchronous steps, so a check sees the writes made before
 * it.
 */
#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;

namespace {
class SQLiteOCRTextCacheTest : public test::TempRootTest {};
} // namespace

TEST_F(SQLiteOCRTextCacheTest, KeepsRecognisedTextInTheCacheDatabase) {
    library::SQLiteCacheService store(path(QStringLiteral("cache.sqlite")));
    auto cache = std::make_shared<SQLiteOCRTextCache>(store);
    blockingWait(cache->writeText(QStringLiteral("alpha"), QStringLiteral("/a.png")));
    // An empty text still counts as an entry: the id is listed below and reads back as an empty
    // string, whereas "/none" reads back as no value.
    blockingWait(cache->writeText(QString(), QStringLiteral("photos://B")));
    blockingWait(cache->writeText(QStringLiteral("alpha two"), QStringLiteral("/a.png")));

    EXPECT_EQ(blockingWait(cache->readText(QStringLiteral("/a.png"))), QStringLiteral("alpha two"));
    EXPECT_EQ(blockingWait(cache->readText(QStringLiteral("photos://B"))), QString());
    EXPECT_FALSE(blockingWait(cache->readText(QStringLiteral("/none"))).has_value());
    // An id without an entry is left out of the result, so two requested ids give one pair.
    EXPECT_EQ(blockingWait(cache->readTexts({QStringLiteral("/a.png"), QStringLiteral("/none")})),
              (QHash<QString, QString>{{QStringLiteral("/a.png"), QStringLiteral("alpha two")}}));
    EXPECT_EQ(blockingWait(cache->allAssetIds()), (QSet<QString>{QStringLiteral("/a.png"), QStringLiteral("photos://B")}));

    blockingWait(cache->deleteText(QStringLiteral("/a.png")));
    EXPECT_EQ(blockingWait(cache->allAssetIds()), QSet<QString>{QStringLiteral("photos://B")});
    blockingWait(cache->deleteAllTexts());
    EXPECT_TRUE(blockingWait(cache->allAssetIds()).isEmpty());
}

TEST_F(SQLiteOCRTextCacheTest, TheServiceWorksOverTheRealStore) {
    library::SQLiteCacheService store(path(QStringLiteral("cache.sqlite")));
    OCRService service(std::make_shared<SQLiteOCRTextCache>(store));
    // A second cache object over the same store does the writing, so the service can find the text
    // only through the store.
    blockingWait(SQLiteOCRTextCache(store).writeText(QStringLiteral("hello there"), QStringLiteral("x")));
    const auto session = service.beginSession();
    blockingWait(service.preloadCachedText({QStringLiteral("x"), QStringLiteral("y")}, session));
    EXPECT_EQ(blockingWait(service.cachedText(QStringLiteral("x"))), QStringLiteral("hello there"));
    EXPECT_FALSE(blockingWait(service.hasCachedText(QStringLiteral("y"))));
    service.endSession(session);
    const auto catalog = blockingWait(service.cachedTextCatalog());
    EXPECT_TRUE(catalog.isAvailable);
    EXPECT_EQ(catalog.ids, QSet<QString>{QStringLiteral("x")});
}
