#pragma once

#include "library/PhotosAsset.h"
#include "library/ScreenshotSource.h"

#include <QImage>
#include <QSizeF>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

// Thumbnail look-ups of the grid's cells, the detail inspector and the related-screenshot strip. The
// cache keys each entry by the screenshot's revision too, so the views hand over the screenshot, not
// only its id.
struct ScreenshotThumbnailDependencies {
    // Main thread, never decodes: the cached thumbnail of this revision, covering the size when one
    // is given.
    std::function<std::optional<QImage>(const library::ScreenshotSource& asset, std::optional<QSizeF> targetSize)>
        cachedImage;
    // Main thread: keeps the thumbnail unless a larger one of the same revision is cached.
    std::function<void(const QImage& image, const library::ScreenshotSource& asset)> storeImage;
    // A quick preview from data already on the machine (never the network), or nothing.
    std::function<QCoro::Task<std::optional<QImage>>(library::PhotosAsset asset, QSizeF targetSize)> localPhotosPreview;
};

} // namespace glimmerdeck::ui
