/*
 * Converts between the platform's library item and the stored record by copying the same six
 * fields in both directions.
 */
#include "sources/PhotoAssetSnapshot.h"

namespace glimmerdeck::sources {

library::PhotosAsset snapshotOf(const platform::PhotoAsset& asset) {
    // Filled by position, so the order must follow PhotosAsset's own; two neighbours of one type,
    // swapped, would still compile.
    return library::PhotosAsset{asset.localIdentifier, asset.creationDate, asset.pixelWidth, asset.pixelHeight,
                                asset.relativePath, asset.contentRevision};
}

platform::PhotoAsset photoAssetOf(const library::PhotosAsset& snapshot) {
    platform::PhotoAsset asset;
    asset.localIdentifier = snapshot.localIdentifier;
    asset.creationDate = snapshot.creationDate;
    asset.pixelWidth = snapshot.pixelWidth;
    asset.pixelHeight = snapshot.pixelHeight;
    asset.relativePath = snapshot.relativePath;
    asset.contentRevision = snapshot.contentRevision;
    return asset;
}

} // namespace glimmerdeck::sources
