#pragma once

#include <QByteArray>

#include <optional>

namespace glimmerdeck::sources {

// Tells screenshots from other pictures. A screen is drawn with large areas of one colour that a
// camera never records exactly, so the screenshot confidence of an image is the share of its 8 × 8
// blocks (on a copy at most kSampleSize pixels long) whose colour varies by at most kFlatTolerance per
// channel; a picture whose EXIF names a camera has confidence 0. Stateless and thread-safe.
struct ScreenshotImageClassifier {
    static constexpr int kSampleSize = 512;
    static constexpr int kBlockSize = 8;
    static constexpr int kFlatTolerance = 2;
    static constexpr double kScreenshotThreshold = 0.5;

    // 0 to 1; nothing when the bytes are no image that can be decoded.
    static std::optional<double> screenshotConfidence(const QByteArray& imageBytes);
    // A confidence of kScreenshotThreshold or more; an image that cannot be classified is none.
    static bool isLikelyScreenshot(const QByteArray& imageBytes);
};

} // namespace glimmerdeck::sources
