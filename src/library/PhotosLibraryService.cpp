#include "library/PhotosLibraryService.h"

#include <mutex>

namespace glimmerdeck::library {

namespace {
std::mutex registryMutex;
std::shared_ptr<PhotosLibraryService> photosService;
std::shared_ptr<ScreenshotThumbnailImageCache> thumbnailCache;
} // namespace

std::shared_ptr<PhotosLibraryService> PhotosLibraryService::shared() {
    std::lock_guard lock(registryMutex);
    return photosService;
}

void PhotosLibraryService::setShared(std::shared_ptr<PhotosLibraryService> service) {
    std::lock_guard lock(registryMutex);
    photosService = std::move(service);
}

void PhotosLibraryImageLoader::clearThumbnailCache() {
    if (auto cache = ScreenshotThumbnailImageCache::shared()) cache->removeAll();
}

std::shared_ptr<ScreenshotThumbnailImageCache> ScreenshotThumbnailImageCache::shared() {
    std::lock_guard lock(registryMutex);
    return thumbnailCache;
}

void ScreenshotThumbnailImageCache::setShared(std::shared_ptr<ScreenshotThumbnailImageCache> cache) {
    std::lock_guard lock(registryMutex);
    thumbnailCache = std::move(cache);
}

} // namespace glimmerdeck::library
