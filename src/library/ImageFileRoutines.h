#pragma once

#include "core/CancellationToken.h"
#include "library/ImageLoadResult.h"
#include "library/ScreenshotFileRevision.h"
#include "platform/imagesource/ImageSource.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Thumbnail of the first image, upright, long side at most maxPixelSize (fraction cut off); a null
// image when decoding fails. Decoding always completes before this returns, so the caching flag of
// the platform call has nothing to choose here.
QImage createImageSourceThumbnail(const platform::ImageSource& source, double maxPixelSize,
                                  platform::ImageSource::ThumbnailDecode decode = platform::ImageSource::ThumbnailDecode::lean);

// Thumbnail of a file, or a null image.
QImage fileThumbnailImage(const QString& path, double maxPixelSize);

// Thumbnail of a file fitted to a target box.
ImageLoadResult fileFittedThumbnailResult(const QString& path, double targetWidth, double targetHeight,
                                          const CancellationToken& token = {},
                                          platform::ImageSource::ThumbnailDecode decode = platform::ImageSource::ThumbnailDecode::lean);

// Pixel size as displayed (quarter-turn orientations swap the sides), or nothing.
std::optional<QSize> imageSourceOrientedPixelSize(const platform::ImageSource& source);
std::optional<QSize> imageFileOrientedPixelSize(const QString& path);

// Long-side size of a thumbnail that fits the image into the target box (sides raised to 64); may
// exceed the image's own size.
int fittedThumbnailMaxPixelSize(double width, double height, double targetWidth, double targetHeight);

FileImageDecodeDiagnostics fileDecodeDiagnostics(const std::optional<ScreenshotFileRevision>& before,
                                                 const QString& path, const platform::ImageSource& source);

// True when the image reaches the target width or the target height.
bool coversTargetSize(const std::optional<QImage>& image, double targetWidth, double targetHeight);

// 8-bit RGB with premultiplied alpha last; nothing for an empty image.
std::optional<QImage> redrawnInDeviceRGB(const QImage& image);
// The image itself when it already is 8-bit RGB, else a redrawn copy; nothing for an empty image.
std::optional<QImage> normalizedImage(const QImage& image);
// An 8-bit RGB copy fitted into maxWidth × maxHeight (never enlarged; sides rounded half away from zero).
std::optional<QImage> downscaledImage(const QImage& image, double maxWidth, double maxHeight);

} // namespace glimmerdeck::library
