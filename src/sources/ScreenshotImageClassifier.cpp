/*
 * Scores an image by the share of flat blocks in a reduced copy and compares the score with a
 * threshold. Bytes that do not decode and pictures that name a camera are settled before the
 * pixels are walked.
 */
#include "sources/ScreenshotImageClassifier.h"

#include "platform/imagesource/ImageSource.h"
#include "platform/photos/PhotoFileMetadata.h"

#include <QImage>

#include <algorithm>

namespace glimmerdeck::sources {

namespace {

// The image must have 32-bit RGB pixels, since its rows are read as QRgb, and the block must lie
// inside it.
bool isFlat(const QImage& image, int left, int top, int width, int height) {
    int low[3] = {255, 255, 255};
    int high[3] = {0, 0, 0};
    for (int y = top; y < top + height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = left; x < left + width; ++x) {
            const int channels[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], channels[c]);
                high[c] = std::max(high[c], channels[c]);
                // The spread can only grow, so the first excess settles it: with a tolerance of 2,
                // reds from 100 to 102 pass and a 103 ends the walk.
                if (high[c] - low[c] > ScreenshotImageClassifier::kFlatTolerance) return false;
            }
        }
    }
    return true;
}

} // namespace

std::optional<double> ScreenshotImageClassifier::screenshotConfidence(const QByteArray& imageBytes) {
    const QImage sample = platform::ImageSource::fromData(imageBytes).createThumbnail(kSampleSize, false);
    if (sample.isNull()) return std::nullopt;
    if (platform::PhotoFileMetadata::namesCamera(imageBytes)) return 0.0;
    const QImage pixels = sample.convertToFormat(QImage::Format_RGB32);
    // An image smaller than a block is one block.
    const int blockWidth = std::min(kBlockSize, pixels.width());
    const int blockHeight = std::min(kBlockSize, pixels.height());
    int blocks = 0;
    int flat = 0;
    // Whole blocks only: a 512 × 300 sample gives 64 by 37 blocks, and its last 4 rows are not
    // looked at.
    for (int top = 0; top + blockHeight <= pixels.height(); top += blockHeight) {
        for (int left = 0; left + blockWidth <= pixels.width(); left += blockWidth) {
            ++blocks;
            if (isFlat(pixels, left, top, blockWidth, blockHeight)) ++flat;
        }
    }
    // At least one block was counted, as a block is no larger than the sample.
    return double(flat) / double(blocks);
}

bool ScreenshotImageClassifier::isLikelyScreenshot(const QByteArray& imageBytes) {
    return screenshotConfidence(imageBytes).value_or(0.0) >= kScreenshotThreshold;
}

} // namespace glimmerdeck::sources
