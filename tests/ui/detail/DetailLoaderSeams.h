#pragma once

#include "core/AsyncKit.h"
#include "ui/detail/ScreenshotDetailLoaderDependencies.h"

#include <QImage>
#include <QSet>

#include <memory>

namespace glimmerdeck::ui::test {

// The detail loader over real files: the image is the file decoded on the pool (none for a Photos
// item), nothing is cached, there is no capture context and no related screenshot, and the hidden
// marks live in `hidden`. Tests replace what they look at.
inline ScreenshotDetailLoaderDependencies fileDetailLoaderDependencies(
    std::shared_ptr<QSet<QString>> hidden = std::make_shared<QSet<QString>>()) {
    ScreenshotDetailLoaderDependencies made;
    made.image = [](library::ScreenshotSource asset, QSizeF) -> QCoro::Task<std::optional<QImage>> {
        const library::CustomAsset* file = asset.customAsset();
        if (!file) co_return std::nullopt;
        auto decoding = runOn(Executor::pool(), [path = file->url.toLocalFile()] { return QImage(path); });
        QImage image = co_await std::move(decoding);
        co_return image.isNull() ? std::nullopt : std::optional(image);
    };
    made.cachedImage = [](const library::ScreenshotSource&, QSizeF) { return std::optional<QImage>(); };
    made.sourceContext = [](library::ScreenshotSource) -> QCoro::Task<std::optional<sources::ActiveWindowInfo>> {
        co_return std::nullopt;
    };
    made.hiddenAssets.isHidden = [hidden](QString id) -> QCoro::Task<bool> { co_return hidden->contains(id); };
    made.hiddenAssets.setHidden = [hidden](QString id, bool value) -> QCoro::Task<> {
        if (value) {
            hidden->insert(id);
        } else {
            hidden->remove(id);
        }
        co_return;
    };
    made.sittingAssetIDs = [](QString) -> QCoro::Task<QStringList> { co_return QStringList(); };
    made.relatedScreenshots = [](QString, library::ScreenshotSource, int) -> QCoro::Task<search::RelatedScreenshotMatches> {
        co_return search::RelatedScreenshotMatches{};
    };
    return made;
}

} // namespace glimmerdeck::ui::test
