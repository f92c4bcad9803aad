/*
 * Fills the shared thumbnail cache ahead of display through a callable that keeps its own copy of
 * the size, so it can outlive this call.
 */
#include "app/LiveThumbnailWarmUp.h"

#include "library/ImageFileRoutines.h"
#include "library/PhotosLibraryService.h"

namespace glimmerdeck::app {

std::function<void(const library::ScreenshotSource&)> liveThumbnailWarmUp(QSizeF target) {
    return [target](const library::ScreenshotSource& asset) {
        const library::CustomAsset* file = asset.customAsset();
        const std::shared_ptr<library::ScreenshotThumbnailImageCache> cache = library::ScreenshotThumbnailImageCache::shared();
        // No custom asset, no installed cache or a large enough cached image each end the work
        // before any decoding.
        if (!file || !cache || cache->cachedImage(asset, target)) return;
        // Fast: this decode holds the launch's first page back from the window.
        const library::ImageLoadResult result = library::fileFittedThumbnailResult(
            file->id, target.width(), target.height(), {}, platform::ImageSource::ThumbnailDecode::fast);
        if (result.isSuccess()) cache->storeImage(result.image(), asset);
    };
}

} // namespace glimmerdeck::app
