#include "ui/detail/ScreenshotDetailLoader.h"

#include "core/GlimmerdeckError.h"
#include "logging/AppLogger.h"

#include <exception>
#include <utility>

namespace glimmerdeck::ui {

using library::ScreenshotSource;

QCoro::Task<> ScreenshotDetailLoader::load(ScreenshotSource asset, ImageReady onImageReady, CancellationToken token) {
    return runLoad(Self(this), std::move(asset), std::move(onImageReady), std::move(token));
}

void ScreenshotDetailLoader::reloadImage(ScreenshotSource asset, ImageReady onImageReady) {
    cancelReload();
    // The generation is noted now, not when the task starts on the next turn, so a move, reset or
    // hide in between already makes the reload stale.
    m_reloadImageTask = TaskHandle::start([self = Self(this), asset = std::move(asset), generation = m_imageGeneration,
                                           onImageReady = std::move(onImageReady)](CancellationToken token) {
        return loadFullImage(self, asset, generation, onImageReady, std::move(token));
    });
}

QCoro::Task<> ScreenshotDetailLoader::runLoad(Self self, ScreenshotSource asset, ImageReady onImageReady,
                                              CancellationToken token) {
    if (!self || token.isCancelled()) co_return;
    const QString assetID = asset.id();
    const std::uint64_t generation = ++self->m_imageGeneration;
    self->m_currentAssetID = assetID;
    // An image of this screenshot (the cached one from creation, a placeholder) stays on screen.
    if (self->m_imageAssetID != assetID) {
        self->setImage(std::nullopt);
        self->setImageAssetID(std::nullopt);
    }
    self->setCapturedWindowInfo(std::nullopt);
    self->setDidFailToLoadImage(false);

    const bool cached = [&] {
        auto image = self->m_dependencies.cachedImage(asset, detailImageSize);
        if (!image) return false;
        self->setImage(std::move(image));
        self->setImageAssetID(assetID);
        if (onImageReady) onImageReady();
        return true;
    }();

    // Both start now and run beside the image load.
    auto context = loadCapturedWindowInfo(self, asset, token);
    auto hidden = loadHiddenStatus(self, assetID, token);
    if (!cached) co_await loadFullImage(self, asset, generation, onImageReady, token);
    co_await std::move(context);
    co_await std::move(hidden);
}

QCoro::Task<> ScreenshotDetailLoader::loadFullImage(Self self, ScreenshotSource asset, std::uint64_t generation,
                                                    ImageReady onImageReady, CancellationToken token) {
    if (!self) co_return;
    const QString assetID = asset.id();
    const auto image = self->m_dependencies.image; // kept here: its closure must outlive the await
    const std::optional<QImage> loaded = co_await image(std::move(asset), detailImageSize);
    if (!self || !self->isCurrent(assetID, token) || self->m_imageGeneration != generation) co_return;
    if (loaded) {
        self->setImage(loaded);
        self->setImageAssetID(assetID);
        self->setDidFailToLoadImage(false);
    } else {
        if (self->m_imageAssetID != assetID) {
            self->setImage(std::nullopt);
            self->setImageAssetID(std::nullopt);
        }
        self->setDidFailToLoadImage(true);
    }
    if (onImageReady) onImageReady();
}

QCoro::Task<> ScreenshotDetailLoader::loadCapturedWindowInfo(Self self, ScreenshotSource asset, CancellationToken token) {
    // Only the screenshot the sheet opened with: after a move inside the sheet it stays none.
    if (!self || self->m_displayedAsset) co_return;
    const QString assetID = asset.id();
    const auto sourceContext = self->m_dependencies.sourceContext;
    std::optional<sources::ActiveWindowInfo> info = co_await sourceContext(std::move(asset));
    if (self && self->isCurrent(assetID, token)) self->setCapturedWindowInfo(std::move(info));
}

QCoro::Task<> ScreenshotDetailLoader::loadHiddenStatus(Self self, QString assetID, CancellationToken token) {
    if (!self) co_return;
    const auto isHidden = self->m_dependencies.hiddenAssets.isHidden;
    std::exception_ptr failure;
    try {
        const bool hidden = co_await isHidden(assetID);
        if (self && self->isCurrent(assetID, token)) self->setIsHidden(hidden);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The mark keeps its value; a failure of a cancelled load is of no interest.
    if (token.isCancelled()) co_return;
    AppLogger::log(LoggingConfig::LogLevel::error,
                   QStringLiteral("Failed to load hidden status for asset %1: %2").arg(assetID, describe(failure)),
                   LoggingConfig::Category::appLifecycle, true);
}

} // namespace glimmerdeck::ui
