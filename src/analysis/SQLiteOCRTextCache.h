/*
 * Declares the table-backed form of the text store, which keeps no text itself and passes each
 * operation to a cache service owned elsewhere.
 */
#pragma once

#include "analysis/OCRTextCachePersisting.h"

namespace glimmerdeck {

namespace library {
class SQLiteCacheService;
}

// Recognised text in the cache table "ocr_cache".
class SQLiteOCRTextCache final : public OCRTextCachePersisting {
public:
    static inline const QString tableName = QStringLiteral("ocr_cache");

    // Only a reference is kept, so the cache service must outlive this object and its running
    // tasks.
    explicit SQLiteOCRTextCache(library::SQLiteCacheService& cacheService) : m_cacheService(cacheService) {}

    QCoro::Task<std::optional<QString>> readText(QString assetId) override;
    QCoro::Task<QHash<QString, QString>> readTexts(QStringList assetIds) override;
    QCoro::Task<QSet<QString>> allAssetIds() override;
    QCoro::Task<> writeText(QString text, QString assetId) override;
    QCoro::Task<> deleteText(QString assetId) override;
    QCoro::Task<> deleteAllTexts() override;

private:
    library::SQLiteCacheService& m_cacheService;
};

} // namespace glimmerdeck
