/*
 * Selects photo items for a query: matches() tests one item against the filter, and apply() drops
 * those that fail, sorts the rest and cuts the list last, so that the limit keeps the first items
 * in the chosen order.
 */
#include "platform/photos/PhotoAssetQuery.h"

#include <algorithm>

namespace glimmerdeck::platform {

PhotoAssetQuery PhotoAssetQuery::screenshots() {
    PhotoAssetQuery query;
    query.mediaType = PhotoAsset::mediaTypeImage;
    query.mediaSubtypeMask = PhotoAsset::mediaSubtypeScreenshot;
    return query;
}

bool PhotoAssetQuery::matches(const PhotoAsset& asset) const {
    if (mediaType && asset.mediaType != *mediaType) return false;
    // A mask that is set to 0 rejects every item, unlike a mask that is not set.
    if (mediaSubtypeMask && (asset.mediaSubtypes & *mediaSubtypeMask) == 0) return false;
    if (!createdFrom && !createdUntil) return true;
    if (!asset.creationDate) return false;
    const QDateTime& created = *asset.creationDate;
    if (createdFrom && created < *createdFrom) return false;
    if (createdUntil && (createdUntilInclusive ? created > *createdUntil : created >= *createdUntil)) return false;
    return true;
}

std::vector<PhotoAsset> PhotoAssetQuery::apply(std::vector<PhotoAsset> candidates) const {
    std::erase_if(candidates, [this](const PhotoAsset& asset) { return !matches(asset); });
    const bool newest = order == Order::newestFirst;
    std::sort(candidates.begin(), candidates.end(), [newest](const PhotoAsset& a, const PhotoAsset& b) {
        // Placed before the date comparison and independent of the order, this keeps undated items
        // last; below it both items have a date or neither has.
        if (a.creationDate.has_value() != b.creationDate.has_value()) return a.creationDate.has_value();
        if (a.creationDate && *a.creationDate != *b.creationDate) {
            return newest ? *a.creationDate > *b.creationDate : *a.creationDate < *b.creationDate;
        }
        // std::sort is not stable, so without this tie-break a limit could keep different items of
        // equal date from one call to the next.
        return a.localIdentifier < b.localIdentifier;
    });
    if (limit && *limit > 0 && candidates.size() > *limit) candidates.resize(*limit);
    return candidates;
}

} // namespace glimmerdeck::platform
