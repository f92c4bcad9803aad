/*
 * Walks the asset list once and fills an ordered id list, an id set and an id-to-asset map, all
 * sized beforehand.
 */
#include "search/CorpusListing.h"

namespace glimmerdeck::search {

CorpusListing CorpusListing::of(const library::ScreenshotSourceSet& assets) {
    CorpusListing listing;
    listing.madeFrom = assets;
    const auto size = static_cast<qsizetype>(assets.size());
    listing.idsInOrder.reserve(size);
    listing.ids.reserve(size);
    listing.registry.reserve(size);
    for (const library::ScreenshotSource& asset : assets) {
        QString id = asset.id();
        // Done before the duplicate check, so a repeated id still replaces the asset while keeping
        // its first place.
        listing.registry.insert(id, asset);
        if (listing.ids.contains(id)) continue;
        listing.ids.insert(id);
        listing.idsInOrder.append(std::move(id));
    }
    return listing;
}

} // namespace glimmerdeck::search
