#pragma once

#include "library/PhotosLibraryService.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <functional>
#include <optional>

namespace glimmerdeck::processing::test {

// A Photos library of items held in memory, each with its picture. Loads answer the picture scaled
// to the requested size and can run a hook first (to cancel the caller mid-way).
class PhotosLibraryFake final : public library::PhotosLibraryService, public library::PhotosLibraryImageLoader {
public:
    void add(const library::PhotosAsset& asset, QImage picture) {
        items.insert(asset.localIdentifier, asset);
        pictures.insert(asset.localIdentifier, std::move(picture));
    }
    void remove(const QString& localIdentifier) { items.remove(localIdentifier); }

    PhotosLibraryImageLoader& imageLoader() override { return *this; }
    std::optional<library::PhotosAsset> fetchAsset(const QString& localIdentifier) override {
        return items.contains(localIdentifier) ? std::optional(items.value(localIdentifier)) : std::nullopt;
    }
    QCoro::Task<library::PhotosLibraryDeletionResult> deleteAssets(QStringList localIdentifiers) override {
        for (const QString& id : localIdentifiers) remove(id);
        library::PhotosLibraryDeletionResult result;
        result.success = true;
        co_return result;
    }
    QCoro::Task<library::ImageLoadResult> loadProcessingImageWithResult(library::ScreenshotSource source,
                                                                        int maxPixelSize, library::TaskPriority,
                                                                        CancellationToken) override {
        const QString id = source.photosAsset()->localIdentifier;
        loads.append(id);
        loadSizes.append(maxPixelSize);
        if (beforeLoad) beforeLoad(id);
        if (!pictures.contains(id))
            co_return library::ImageLoadResult::permanentFailure(library::ImageLoadFailureReason::photosRequestFailed);
        co_return library::ImageLoadResult::success(
            pictures.value(id).scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    QCoro::Task<library::ImageLoadResult> loadImageWithResult(library::ScreenshotSource, QSizeF, CancellationToken) override {
        co_return library::ImageLoadResult::permanentFailure(library::ImageLoadFailureReason::photosRequestFailed);
    }
    QCoro::Task<std::optional<QImage>> requestDisplayCGImage(library::ScreenshotSource, library::PhotosAsset, QSizeF,
                                                             bool, CancellationToken) override {
        co_return std::nullopt;
    }
    QCoro::Task<library::ImageLoadResult> loadThumbnailCGImageWithResult(library::ScreenshotSource, QSizeF, bool,
                                                                         library::ScreenshotSource::PreviewCallback,
                                                                         CancellationToken) override {
        co_return library::ImageLoadResult::permanentFailure(library::ImageLoadFailureReason::photosRequestFailed);
    }
    std::optional<library::PhotosAsset> recoverAssetByMetadata(const library::PhotosAsset&) override { return std::nullopt; }

    QHash<QString, library::PhotosAsset> items;
    QHash<QString, QImage> pictures;
    QStringList loads;
    QList<int> loadSizes;
    std::function<void(const QString& localIdentifier)> beforeLoad;
};

// A screenshot-sized picture of vertical bands whose widths follow `seed`, so that pictures of
// different seeds hash differently.
inline QImage bandedPicture(int seed) {
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    int x = 0;
    for (int band = 0; x < image.width(); ++band) {
        const int width = 12 + ((seed * 37 + band * 53) % 71);
        const int grey = (band * 97 + seed * 29) % 256;
        painter.fillRect(x, 0, width, image.height(), QColor(grey, grey, grey));
        x += width;
    }
    return image;
}

} // namespace glimmerdeck::processing::test
