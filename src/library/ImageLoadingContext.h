#pragma once

#include <cstdint>
#include <memory>

namespace glimmerdeck {
class AsyncSemaphore;
}

namespace glimmerdeck::library {

class PhotosLibraryService;
class ScreenshotThumbnailImageCache;

// What a screenshot's pixel loads use, passed by whoever loads: the Photos service for Photos items,
// the shell's thumbnail cache for gallery thumbnails, and the limiter that file decodes wait on.
struct ImageLoadingContext {
    // File decodes that may run at once in the whole process; further ones wait in arrival order.
    static constexpr std::int64_t decodePermits = 2;

    std::shared_ptr<PhotosLibraryService> photos;                  // none: Photos items cannot be loaded
    std::shared_ptr<ScreenshotThumbnailImageCache> thumbnailCache; // none: thumbnails are decoded every time
    AsyncSemaphore* decodeLimiter = nullptr;                       // must outlive the loads

    // The process-wide collaborators: the Photos service and thumbnail cache installed at this moment,
    // and the one decode limiter of the process (decodePermits permits, never destroyed).
    static ImageLoadingContext shared();
};

} // namespace glimmerdeck::library
