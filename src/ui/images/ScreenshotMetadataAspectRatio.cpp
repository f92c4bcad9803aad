/*
 * Gives the width-to-height ratio from the Photos record if there is one, otherwise from the size
 * read out of the imported file.
 */
#include "ui/images/ScreenshotMetadataAspectRatio.h"

#include "library/ImageFileRoutines.h"

namespace glimmerdeck::ui {

std::optional<double> screenshotMetadataAspectRatio(const library::ScreenshotSource& screenshot) {
    if (const library::PhotosAsset* photos = screenshot.photosAsset()) {
        // Checked before dividing, since a height of 0 gives no usable ratio.
        if (photos->pixelWidth < 1 || photos->pixelHeight < 1) return std::nullopt;
        // The casts keep the fraction: 1170 by 2532 gives about 0.46.
        return double(photos->pixelWidth) / double(photos->pixelHeight);
    }
    const library::CustomAsset* file = screenshot.customAsset();
    if (!file) return std::nullopt;
    const std::optional<QSize> size = library::imageFileOrientedPixelSize(file->url.toLocalFile());
    if (!size || size->width() < 1 || size->height() < 1) return std::nullopt;
    return double(size->width()) / double(size->height());
}

} // namespace glimmerdeck::ui
