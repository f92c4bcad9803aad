#pragma once

#include "library/ScreenshotSource.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/ActiveWindowInfo.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"
#include "ui/models/HiddenAssetController.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

// The services behind the one screenshot the detail sheet shows. Asynchronous members run their
// work on the services they call and resume the caller on its own thread.
struct ScreenshotDetailLoaderDependencies {
    using Image = std::function<QCoro::Task<std::optional<QImage>>(library::ScreenshotSource asset, QSizeF targetSize)>;
    using CachedImage = std::function<std::optional<QImage>(const library::ScreenshotSource& asset, QSizeF targetSize)>;
    using SourceContext =
        std::function<QCoro::Task<std::optional<sources::ActiveWindowInfo>>(library::ScreenshotSource asset)>;
    using SittingAssetIDs = std::function<QCoro::Task<QStringList>(QString assetID)>;
    using RelatedScreenshots = std::function<QCoro::Task<search::RelatedScreenshotMatches>(
        QString assetID, library::ScreenshotSource asset, int limit)>;

    // The detail-size image of the screenshot fitted into the size; nothing when it cannot be loaded.
    Image image;
    // Main thread, never loads: the image already held for exactly this screenshot revision and size.
    CachedImage cachedImage;
    // What was in front when the screenshot was taken; nothing for Photos items and unknown files.
    SourceContext sourceContext;
    HiddenAssetController hiddenAssets;
    // The other screenshots of the same capture session, in session order, at most 12.
    SittingAssetIDs sittingAssetIDs;
    // The related screenshots, best first, with the method that found them.
    RelatedScreenshots relatedScreenshots;
    ScreenshotThumbnailDependencies thumbnails;
};

} // namespace glimmerdeck::ui
