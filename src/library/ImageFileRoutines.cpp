/*
 * Reads image files into thumbnails sized for a display box, and resizes or converts images
 * already in memory. The file path opens a source, takes its upright size, turns that and the box
 * into one long-side limit, and decodes to it. Failures come back as a null image, an empty
 * optional or a failure result, so callers must check before using pixels.
 */
#include "library/ImageFileRoutines.h"

#include "library/LibraryLog.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::library {

QImage createImageSourceThumbnail(const platform::ImageSource& source, double maxPixelSize,
                                  platform::ImageSource::ThumbnailDecode decode) {
    // Written as a negated comparison so that NaN is refused too. The upper bound keeps the cast
    // to int defined; the cast itself drops the fraction, so 640.9 asks for 640.
    if (!(maxPixelSize >= 1) || maxPixelSize > double(std::numeric_limits<int>::max())) return {};
    return source.createThumbnail(int(maxPixelSize), true, decode);
}

QImage fileThumbnailImage(const QString& path, double maxPixelSize) {
    const auto source = platform::ImageSource::open(path);
    if (!source) return {};
    return createImageSourceThumbnail(*source, maxPixelSize);
}

ImageLoadResult fileFittedThumbnailResult(const QString& path, double targetWidth, double targetHeight,
                                          const CancellationToken& token, platform::ImageSource::ThumbnailDecode decode) {
    const auto source = platform::ImageSource::open(path);
    if (!source) return ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileImageSourceUnavailable);
    const auto size = imageSourceOrientedPixelSize(*source);
    // When the size can't be read, the longer target side is the limit as it stands, without the
    // raise to 64.
    const double maxPixelSize = size ? fittedThumbnailMaxPixelSize(size->width(), size->height(), targetWidth, targetHeight)
                                     : std::max(targetWidth, targetHeight);
    // The only cancellation check: it comes before the costly decode, and a token cancelled during
    // the decode still yields a success.
    if (token.isCancelled()) return ImageLoadResult::cancelled();
    QImage image = createImageSourceThumbnail(*source, maxPixelSize, decode);
    if (image.isNull()) return ImageLoadResult::permanentFailure(ImageLoadFailureReason::fileDecodeFailed);
    return ImageLoadResult::success(std::move(image));
}

std::optional<QSize> imageSourceOrientedPixelSize(const platform::ImageSource& source) {
    const auto props = source.properties();
    if (!props || props->pixelWidth <= 0 || props->pixelHeight <= 0) return std::nullopt;
    QSize size(props->pixelWidth, props->pixelHeight);
    // EXIF orientations 5 to 8 include a quarter turn, so 4000×3000 stored with orientation 6 is
    // reported as 3000×4000.
    if (props->orientation && *props->orientation > 4) size.transpose();
    return size;
}

std::optional<QSize> imageFileOrientedPixelSize(const QString& path) {
    const auto source = platform::ImageSource::open(path);
    if (!source) return std::nullopt;
    return imageSourceOrientedPixelSize(*source);
}

int fittedThumbnailMaxPixelSize(double width, double height, double targetWidth, double targetHeight) {
    const double w = std::max(width, 1.0);
    const double h = std::max(height, 1.0);
    const double tw = std::max(targetWidth, 64.0);
    const double th = std::max(targetHeight, 64.0);
    // The tighter side decides: 1000×500 into 500×125 gives min(0.5, 0.25) = 0.25, so the long
    // side becomes 250. With no cap at 1, 32×16 into 128×128 gives 128.
    const double scale = std::min(tw / w, th / h);
    const double size = std::ceil(std::max(w, h) * scale);
    return int(std::clamp(size, 1.0, double(std::numeric_limits<int>::max())));
}

FileImageDecodeDiagnostics fileDecodeDiagnostics(const std::optional<ScreenshotFileRevision>& before,
                                                 const QString& path, const platform::ImageSource& source) {
    FileImageDecodeDiagnostics d;
    // Meant to run after the decode, with `before` taken ahead of it. Without an earlier revision
    // there is nothing to compare, so the file isn't read again; a failed second read also counts
    // as unavailable.
    const auto now = before ? ScreenshotFileRevision::read(path) : std::nullopt;
    d.fileChange = (!before || !now) ? FileChange::unavailable : (*before == *now ? FileChange::unchanged : FileChange::changed);
    d.format = imageFileFormat(source.typeIdentifier());
    d.hasFrame = source.imageCount() > 0;
    return d;
}

bool coversTargetSize(const std::optional<QImage>& image, double targetWidth, double targetHeight) {
    if (!image || image->isNull()) return false;
    // One side is enough because a fitted image may touch the box on one side only: 250×125 covers
    // a 250×250 target. Fractional targets round up, and a target of zero or less still needs one
    // pixel.
    return image->width() >= std::max(std::ceil(targetWidth), 1.0) ||
           image->height() >= std::max(std::ceil(targetHeight), 1.0);
}

std::optional<QImage> redrawnInDeviceRGB(const QImage& image) {
    if (image.isNull() || image.width() == 0 || image.height() == 0) return std::nullopt;
    QImage result = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) return std::nullopt;
    return result;
}

std::optional<QImage> normalizedImage(const QImage& image) {
    if (image.isNull()) {
        logAppLifecycle(LogLevel::error, QStringLiteral("[Error] Unable to create source CGImage."));
        return std::nullopt;
    }
    // These formats pass through without conversion, so callers must accept differing channel
    // orders and alpha layouts. Others, such as indexed, grayscale or 16-bit images, are converted
    // below.
    switch (image.format()) {
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default: break;
    }
    QImage result = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (result.isNull()) {
        logAppLifecycle(LogLevel::error, QStringLiteral("[Error] Failed to create CGContext."));
        return std::nullopt;
    }
    return result;
}

std::optional<QImage> downscaledImage(const QImage& image, double maxWidth, double maxHeight) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    const double w = image.width();
    const double h = image.height();
    // The third term prevents enlarging. 1000×500 into 300×300 gives min(0.3, 0.6, 1) = 0.3, hence
    // 300×150. For 2000×1 into 100×100 the height rounds to 0, and the minimum of 1 below keeps
    // the image from vanishing.
    const double scale = std::min({std::max(maxWidth, 1.0) / w, std::max(maxHeight, 1.0) / h, 1.0});
    const int newWidth = std::max(1, int(std::round(scale * w)));
    const int newHeight = std::max(1, int(std::round(scale * h)));
    // The aspect ratio is already in the computed sides; asking Qt to keep it could shrink a
    // rounded side again.
    QImage scaled = (newWidth == image.width() && newHeight == image.height())
                        ? image
                        : image.scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return redrawnInDeviceRGB(scaled);
}

} // namespace glimmerdeck::library
