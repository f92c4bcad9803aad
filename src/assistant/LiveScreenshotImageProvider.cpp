/*
 * Awaits the source's thumbnail load and reduces the outcome to an optional image, so a caller
 * learns that loading failed but not why.
 */
#include "assistant/LiveScreenshotImageProvider.h"

namespace glimmerdeck::assistant {

QCoro::Task<std::optional<QImage>> LiveScreenshotImageProvider::thumbnail(library::ScreenshotSource source,
                                                                         int maxPixelSize) {
    const library::ImageLoadResult loaded = co_await source.loadThumbnailImage(m_loading, maxPixelSize);
    if (!loaded.isSuccess()) co_return std::nullopt;
    co_return loaded.image();
}

} // namespace glimmerdeck::assistant
