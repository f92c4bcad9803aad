#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace glimmerdeck {

// How the store names its collections and records: a text record by its asset id, a tile record by
// the asset id, the separator and the tile's suffix ("t0" to "t11").
class EmbeddingRecordIds {
public:
    static constexpr QChar recordSeparator = QChar(0x1F);
    static inline const QString visualCollectionName = QStringLiteral("screenshot_siglip2_embeddings");
    static constexpr int maxTiles = 12;

    static QString textCollectionName();
    static const QStringList& visualVariantSuffixes();
    static QStringList visualRecordIDs(const QString& assetId);
    static QString assetID(const QString& recordId);
    static std::optional<QString> suffix(const QString& recordId);
    // The ids as the vector engine takes them.
    static std::vector<QString> toVector(const QStringList& ids);
};

} // namespace glimmerdeck
