#pragma once

#include "library/PhotosLibraryService.h"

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

    QHash<QString, QImage> pictures;
};

} // namespace glimmerdeck::ui::test
