#pragma once

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck {

// Storage of recognised text by asset id. Every operation may throw the store's error.
class OCRTextCachePersisting {
public:
    virtual ~OCRTextCachePersisting() = default;

    // The text, or nothing when there is no row.
    virtual QCoro::Task<std::optional<QString>> readText(QString assetId) = 0;
    // The rows found, by asset id.
    virtual QCoro::Task<QHash<QString, QString>> readTexts(QStringList assetIds) = 0;
    virtual QCoro::Task<QSet<QString>> allAssetIds() = 0;
    // Inserts or replaces the row.
    virtual QCoro::Task<> writeText(QString text, QString assetId) = 0;
    virtual QCoro::Task<> deleteText(QString assetId) = 0;
    virtual QCoro::Task<> deleteAllTexts() = 0;
};

} // namespace glimmerdeck
