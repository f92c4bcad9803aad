/*
 * Each call fetches the current Photos service and thumbnail cache, while the limiter is created
 * once, on the first call, and reused afterwards.
 */
#include "library/ImageLoadingContext.h"

#include "core/AsyncSemaphore.h"
#include "library/PhotosLibraryService.h"

namespace glimmerdeck::library {

ImageLoadingContext ImageLoadingContext::shared() {
    static auto* const decodeLimiter = new AsyncSemaphore(decodePermits); // holders may outlive statics
    return {PhotosLibraryService::shared(), ScreenshotThumbnailImageCache::shared(), decodeLimiter};
}

} // namespace glimmerdeck::library
