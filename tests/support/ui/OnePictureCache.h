#pragma once

#include "library/PhotosLibraryService.h"
#include "ui/images/ScreenshotThumbnailDependencies.h"

#include <QHash>
#include <QImage>

namespace glimmerdeck::ui::test {

// A thumbnail cache keeping one picture per screenshot id, whatever its revision or size.
class OnePictureCache final : public library::ScreenshotThumbnailImageCache {
public:
    std::optional<QImage> cachedImage(const library::ScreenshotSource& asset, std::optional<QSizeF>) override {
        const auto it = pictures.constFind(asset.id());
        return it == pictures.cend() ? std::nullopt : std::optional<QImage>(*it);
    }
    void storeImage(const QImage& image, const library::ScreenshotSource& asset) override { pictures.insert(asset.id(), image); }
    void removeImage(const QString& assetID) override { pictures.remove(assetID); }
    void removeAll() override { pictures.clear(); }

    // Makes the views' look-ups and stores go to this cache, which must outlive them.
    void serve(ScreenshotThumbnailDependencies& thumbnails) {
        thumbnails.cachedImage = [this](const library::ScreenshotSource& asset, std::optional<QSizeF> size) {
            return cachedImage(asset, size);
        };
        thumbnails.storeImage = [this](const QImage& image, const library::ScreenshotSource& asset) { storeImage(image, asset); };
    }

    QHash<QString, QImage> pictures;
};

} // namespace glimmerdeck::ui::test
