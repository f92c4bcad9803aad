#include "processing/SearchIndexCatalogSnapshot.h"

namespace glimmerdeck::processing {

namespace {
// `ids` − `present`, built from the few that are absent rather than by erasing the many present.
QSet<QString> absentFrom(const QSet<QString>& ids, const QSet<QString>& present) {
    QSet<QString> absent;
    for (const QString& id : ids) {
        if (!present.contains(id)) absent.insert(id);
    }
    return absent;
}
} // namespace

QSet<QString> SearchIndexCatalogSnapshot::assetsMissingIndexData(const QSet<QString>& processed) const {
    QSet<QString> missing = processedMissingFingerprint(processed);
    missing.unite(documentsMissingTextEmbedding());
    missing.unite(processedMissingVisualEmbedding(processed));
    return missing;
}

QSet<QString> SearchIndexCatalogSnapshot::documentsMissingTextEmbedding() const {
    if (!sqliteCatalogsAvailable || !canProcessSemanticEmbeddings || !semanticCatalogAvailable) return {};
    return absentFrom(semanticDocumentIDs, semanticIDs);
}

QSet<QString> SearchIndexCatalogSnapshot::processedMissingVisualEmbedding(const QSet<QString>& processed) const {
    if (!sqliteCatalogsAvailable || !canProcessVisualEmbeddings || !visualCatalogAvailable) return {};
    return absentFrom(processed, visualIDs);
}

QSet<QString> SearchIndexCatalogSnapshot::processedMissingFingerprint(const QSet<QString>& processed) const {
    if (!sqliteCatalogsAvailable) return {};
    return absentFrom(processed, fingerprintIDs);
}

} // namespace glimmerdeck::processing
