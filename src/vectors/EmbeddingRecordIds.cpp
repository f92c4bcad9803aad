/*
 * Builds the names and ids under which embeddings are stored, and takes record ids apart again.
 * The builder and the two parsers share one separator, so a change to it must reach records that
 * are already stored.
 */
#include "vectors/EmbeddingRecordIds.h"

#include "kit/TextEmbeddingProcessor.h"

namespace glimmerdeck {

QString EmbeddingRecordIds::textCollectionName() {
    static const QString name = QStringLiteral("screenshot_text_embeddings_") + TextEmbeddingProcessor::ModelContract::modelID();
    return name;
}

const QStringList& EmbeddingRecordIds::visualVariantSuffixes() {
    static const QStringList suffixes = [] {
        QStringList list;
        for (int i = 0; i < maxTiles; ++i) list << QStringLiteral("t%1").arg(i);
        return list;
    }();
    return suffixes;
}

QStringList EmbeddingRecordIds::visualRecordIDs(const QString& assetId) {
    QStringList ids;
    ids.reserve(maxTiles);
    for (const auto& s : visualVariantSuffixes()) ids << assetId + recordSeparator + s;
    return ids;
}

QString EmbeddingRecordIds::assetID(const QString& recordId) {
    // Splitting at the last separator keeps an asset id that itself holds one intact in a tile id.
    // A tile id made of "a7", the separator and "t3" gives "a7" here and "t3" in suffix().
    const auto at = recordId.lastIndexOf(recordSeparator);
    return at < 0 ? recordId : recordId.left(at);
}

std::optional<QString> EmbeddingRecordIds::suffix(const QString& recordId) {
    const auto at = recordId.lastIndexOf(recordSeparator);
    if (at < 0) return std::nullopt;
    return recordId.mid(at + 1);
}

std::vector<QString> EmbeddingRecordIds::toVector(const QStringList& ids) { return {ids.begin(), ids.end()}; }

} // namespace glimmerdeck
