#include "processing/SearchIndexCatalogSnapshot.h"

namespace glimmerdeck::processing {

QSet<QString> SearchIndexCatalogSnapshot::assetsMissingIndexData(const QSet<QString>& processed) const {
    if (!sqliteCatalogsAvailable) return {};
    QSet<QString> missing = processed - fingerprintIDs;
    if (canProcessSemanticEmbeddings && semanticCatalogAvailable) missing |= semanticDocumentIDs - semanticIDs;
    if (canProcessVisualEmbeddings && visualCatalogAvailable) missing |= processed - visualIDs;
    return missing;
}

} // namespace glimmerdeck::processing
