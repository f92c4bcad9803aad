#pragma once

#include "assistant/ScreenshotImageProviding.h"
#include "library/ImageLoadingContext.h"

namespace glimmerdeck::assistant {

// Screenshot pixels through the app's image loading: Photos items through the Photos service, files
// decoded under the process's decode limit.
class LiveScreenshotImageProvider final : public ScreenshotImageProviding {
public:
    explicit LiveScreenshotImageProvider(library::ImageLoadingContext loading = library::ImageLoadingContext::shared())
        : m_loading(std::move(loading)) {}

    QCoro::Task<std::optional<QImage>> thumbnail(library::ScreenshotSource source, int maxPixelSize) override;

private:
    library::ImageLoadingContext m_loading;
};

} // namespace glimmerdeck::assistant
