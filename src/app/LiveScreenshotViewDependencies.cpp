#include "app/LiveScreenshotViewDependencies.h"

#include "library/PhotosLibraryService.h"
#include "library/SQLiteCacheService.h"
#include "processing/CaptureSessionLookup.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/PhotosProviderImageLoader.h"
#include "sources/ScreenshotContextService.h"

namespace glimmerdeck::app {

using library::ScreenshotSource;

namespace {

// The closures only forward to these: a coroutine's parameters live in its frame, while a capturing
// coroutine lambda would leave its captures in a closure object that a copy of the bundle may drop
// before the call resumes.

QCoro::Task<std::optional<sources::ActiveWindowInfo>> readSourceContext(
    std::shared_ptr<sources::ScreenshotContextService> contexts, ScreenshotSource asset) {
    if (asset.kind() == ScreenshotSource::Case::photosAsset) co_return std::nullopt;
    const auto context = co_await contexts->context(asset.id());
    if (!context) co_return std::nullopt;
    co_return LiveScreenshotViewDependencies::activeWindowInfo(*context);
}

QCoro::Task<QStringList> readSittingAssetIDs(library::SQLiteCacheService* cache, QString assetID) {
    const auto session = co_await processing::CaptureSessionLookup(*cache).captureSession(assetID);
    QStringList ids;
    if (!session) co_return ids;
    for (const auto& member : session->membersExcluding(assetID)) {
        if (ids.size() == LiveScreenshotViewDependencies::sittingAssetLimit) break;
        ids << member.assetId;
    }
    co_return ids;
}

} // namespace

ui::ScreenshotViewDependencies LiveScreenshotViewDependencies::make(Services services) {
    const std::shared_ptr<search::RelatedScreenshotsService> related = services.related;
    return ui::ScreenshotViewDependencies{
        .detailLoader = {
            .image = detailImage(services.detailImages),
            .cachedImage = cachedDetailImage(services.detailImages),
            .sourceContext = sourceContext(services.contexts),
            .hiddenAssets = hiddenAssets(services.cache),
            .sittingAssetIDs = sittingAssetIDs(services.cache),
            .relatedScreenshots = [related](QString assetID, ScreenshotSource asset, int limit) {
                return related->findRelatedMatches(std::move(assetID), std::move(asset), limit);
            },
            .thumbnails = thumbnails(services.photosImages),
        },
        .workspace = std::move(services.workspace),
        .detailImages = std::move(services.detailImages),
    };
}

LiveScreenshotViewDependencies::DetailLoader::Image
LiveScreenshotViewDependencies::detailImage(std::shared_ptr<ui::DetailImageCoordinator> images) {
    return [images](ScreenshotSource asset, QSizeF targetSize) { return images->image(std::move(asset), targetSize); };
}

LiveScreenshotViewDependencies::DetailLoader::CachedImage
LiveScreenshotViewDependencies::cachedDetailImage(std::shared_ptr<ui::DetailImageCoordinator> images) {
    return [images](const ScreenshotSource& asset, QSizeF targetSize) {
        return images->cachedImage(asset, targetSize);
    };
}

LiveScreenshotViewDependencies::DetailLoader::SourceContext
LiveScreenshotViewDependencies::sourceContext(std::shared_ptr<sources::ScreenshotContextService> contexts) {
    return [contexts](ScreenshotSource asset) { return readSourceContext(contexts, std::move(asset)); };
}

sources::ActiveWindowInfo LiveScreenshotViewDependencies::activeWindowInfo(const sources::ScreenshotContext& context) {
    return sources::ActiveWindowInfo{
        .windowTitle = context.windowTitle ? context.windowTitle : context.appName,
        .applicationName = context.appName,
        .bundleIdentifier = context.bundleIdentifier,
        .url = context.url,
        .captureTime = context.timestamp,
        .pid = std::nullopt,
    };
}

ui::HiddenAssetController LiveScreenshotViewDependencies::hiddenAssets(library::SQLiteCacheService& cache) {
    return ui::HiddenAssetController{
        .isHidden = [store = &cache](QString assetID) { return store->isAssetHidden(std::move(assetID)); },
        .setHidden = [store = &cache](QString assetID, bool hidden) {
            return store->setAssetHidden(std::move(assetID), hidden);
        },
    };
}

LiveScreenshotViewDependencies::DetailLoader::SittingAssetIDs
LiveScreenshotViewDependencies::sittingAssetIDs(library::SQLiteCacheService& cache) {
    return [store = &cache](QString assetID) { return readSittingAssetIDs(store, std::move(assetID)); };
}

ui::ScreenshotThumbnailDependencies LiveScreenshotViewDependencies::thumbnails(
    sources::PhotosProviderImageLoader& photosImages) {
    return ui::ScreenshotThumbnailDependencies{
        .cachedImage = [](const ScreenshotSource& asset, std::optional<QSizeF> targetSize) -> std::optional<QImage> {
            const auto cache = library::ScreenshotThumbnailImageCache::shared();
            return cache ? cache->cachedImage(asset, targetSize) : std::nullopt;
        },
        .storeImage = [](const QImage& image, const ScreenshotSource& asset) {
            if (const auto cache = library::ScreenshotThumbnailImageCache::shared()) cache->storeImage(image, asset);
        },
        .localPhotosPreview = [loader = &photosImages](library::PhotosAsset asset, QSizeF targetSize) {
            return loader->loadLocalThumbnailPreviewCGImage(std::move(asset), targetSize);
        },
    };
}

} // namespace glimmerdeck::app
