#pragma once

#include "ui/detail/ScreenshotViewDependencies.h"

#include <memory>

namespace glimmerdeck::library {
class SQLiteCacheService;
}
namespace glimmerdeck::search {
class RelatedScreenshotsService;
}
namespace glimmerdeck::sources {
class PhotosProviderImageLoader;
class ScreenshotContextService;
struct ScreenshotContext;
} // namespace glimmerdeck::sources

namespace glimmerdeck::app {

// The views' live bundles over the app's shared services. A closure keeps the shared services it
// calls alive, so a bundle may be copied and kept anywhere; the cache store and the Photos loader,
// taken by reference, are the process's own and must outlive every call.
class LiveScreenshotViewDependencies {
public:
    struct Services {
        library::SQLiteCacheService& cache;
        std::shared_ptr<sources::ScreenshotContextService> contexts;
        std::shared_ptr<search::RelatedScreenshotsService> related;
        // The Photos library's loader, owned by the Photos service.
        sources::PhotosProviderImageLoader& photosImages;
        std::shared_ptr<ui::DetailImageCoordinator> detailImages;
        ui::WorkspaceActions workspace;
    };

    using DetailLoader = ui::ScreenshotDetailLoaderDependencies;

    // At most this many capture-session neighbours are listed.
    static constexpr int sittingAssetLimit = 12;

    static ui::ScreenshotViewDependencies make(Services services);

    // The pieces of make(), each over only what it calls.

    // The coordinator's image, and its cached image for the key of the screenshot and size.
    static DetailLoader::Image detailImage(std::shared_ptr<ui::DetailImageCoordinator> images);
    static DetailLoader::CachedImage cachedDetailImage(std::shared_ptr<ui::DetailImageCoordinator> images);
    // Photos items have none; a file's stored context as the window it names: the title falls back
    // to the app name, and no process is known.
    static DetailLoader::SourceContext sourceContext(std::shared_ptr<sources::ScreenshotContextService> contexts);
    static sources::ActiveWindowInfo activeWindowInfo(const sources::ScreenshotContext& context);
    // Reads and writes the hidden_assets rows of the cache store.
    static ui::HiddenAssetController hiddenAssets(library::SQLiteCacheService& cache);
    // The first neighbours of the asset's capture session, in session order, never the asset itself.
    static DetailLoader::SittingAssetIDs sittingAssetIDs(library::SQLiteCacheService& cache);
    // The shared thumbnail cache at the time of each call (none installed: nothing cached) and the
    // loader's local-only Photos preview.
    static ui::ScreenshotThumbnailDependencies thumbnails(sources::PhotosProviderImageLoader& photosImages);
};

} // namespace glimmerdeck::app
