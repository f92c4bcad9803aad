/*
 * Turns a screenshot list into parallel id and ratio lists, plus an optional hash of positions, in
 * a single pass, then moves the inputs into the result.
 */
#include "ui/gallery/GalleryItems.h"

#include "ui/gallery/GalleryAspectRatioStore.h"

#include <utility>

namespace glimmerdeck::ui {

GalleryItems GalleryItems::make(library::ScreenshotSourceSet assets, QStringList comparedWith, Positions positions) {
    GalleryItems items;
    const auto count = qsizetype(assets.size());
    auto ratios = std::make_shared<std::vector<double>>();
    auto index = positions == Positions::made ? std::make_shared<GalleryItemIndex>() : nullptr;
    items.ids.reserve(count);
    ratios->reserve(assets.size());
    if (index) index->reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const library::ScreenshotSource& asset = assets[std::size_t(i)];
        QString id = asset.id();
        const auto* photos = asset.photosAsset();
        ratios->push_back(photos ? GalleryAspectRatioStore::photosAspectRatio(*photos)
                                 : GalleryAspectRatioStore::fallbackAspectRatio);
        // Must run before the id is moved into the list below; for a duplicate id the hash would
        // keep the last position.
        if (index) index->insert(id, i);
        items.ids.append(std::move(id));
    }
    // Has to come before comparedWith is moved out below, or the ids would be compared with a
    // moved-from list.
    items.sameIDsAs = items.ids == comparedWith;
    items.assets = std::move(assets);
    items.recordedRatios = std::move(ratios);
    items.indexByID = std::move(index);
    items.comparedWith = std::move(comparedWith);
    return items;
}

} // namespace glimmerdeck::ui
