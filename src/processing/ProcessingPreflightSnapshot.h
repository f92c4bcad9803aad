#pragma once

#include <QSet>
#include <QString>

namespace glimmerdeck::processing {

// The caller's bookkeeping, copied on the main thread just before a preflight starts; the preflight
// reads nothing else of the caller's, so the copy may be stale by the time it returns.
struct ProcessingPreflightSnapshot {
    QSet<QString> processedAssetIDs;
    QSet<QString> knownEmbeddingIDs;
    QSet<QString> pendingOrProcessingIDs;
    QSet<QString> skipListAssetIDs;
    bool isInitialLoadComplete = false;
    // "PhotosLibraryEnabled" when the copy was taken.
    bool isPhotosLibraryEnabled = false;
};

} // namespace glimmerdeck::processing
