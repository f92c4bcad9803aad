/*
 * Maps the text store's operations onto the general string cache, with the asset id as key and one
 * fixed table; errors from the cache service pass through to the caller.
 */
#include "analysis/SQLiteOCRTextCache.h"

#include "library/SQLiteCacheService.h"

namespace glimmerdeck {

QCoro::Task<std::optional<QString>> SQLiteOCRTextCache::readText(QString assetId) {
    co_return co_await m_cacheService.getString(std::move(assetId), tableName);
}

QCoro::Task<QHash<QString, QString>> SQLiteOCRTextCache::readTexts(QStringList assetIds) {
    co_return co_await m_cacheService.getStrings(std::move(assetIds), tableName);
}

QCoro::Task<QSet<QString>> SQLiteOCRTextCache::allAssetIds() { co_return co_await m_cacheService.allKeys(tableName); }

QCoro::Task<> SQLiteOCRTextCache::writeText(QString text, QString assetId) {
    // The value goes first and the key second here, while the reads and the delete lead with the
    // key.
    co_await m_cacheService.setString(std::move(text), std::move(assetId), tableName);
}

QCoro::Task<> SQLiteOCRTextCache::deleteText(QString assetId) {
    co_await m_cacheService.deleteValue(std::move(assetId), tableName);
}

QCoro::Task<> SQLiteOCRTextCache::deleteAllTexts() { co_await m_cacheService.deleteAll(tableName); }

} // namespace glimmerdeck
