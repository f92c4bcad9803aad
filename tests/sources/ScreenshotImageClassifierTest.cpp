/*
 * Checks that the classifier accepts flat screen pictures, rejects camera-like ones and gives no
 * verdict on bytes it cannot read. The pictures are drawn in memory and encoded, as the classifier
 * works on encoded bytes and also looks at their metadata. One window picture is used both as a
 * plain PNG and as a JPEG naming a camera, with opposite results expected.
 */
#include "sources/ScreenshotImageClassifier.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

#include <exiv2/exiv2.hpp>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

// A window-like picture: flat panels, a title bar and lines of text.
QImage windowImage() {
    QImage image(800, 500, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    QPainter painter(&image);
    painter.fillRect(0, 0, 800, 40, QColor(60, 60, 70));
    painter.fillRect(0, 40, 200, 460, QColor(230, 232, 236));
    painter.setPen(Qt::black);
    for (int line = 0; line < 12; ++line) {
        painter.drawText(220, 70 + line * 30, QStringLiteral("Quarterly report line %1, figures and notes").arg(line));
    }
    return image;
}

// A camera-like picture: every pixel carries sensor noise.
QImage noisyImage() {
    QImage image(800, 500, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The base rises slowly from 90 to 154 at the far corner, (799 + 499) / 20 being 64.
            // With at most 11 of noise a channel ends at 165, well inside its range.
            const int base = 90 + (x + y) / 20;
            image.setPixel(x, y, qRgb(base + random.bounded(12), base + random.bounded(12), base + random.bounded(12)));
        }
    }
    return image;
}

// Encodes the picture, then adds a camera's make and model to the EXIF data with Exiv2, all in
// memory.
QByteArray jpegNamingCamera(const QImage& image) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    auto file = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(jpeg.constData()), long(jpeg.size()));
    file->readMetadata();
    file->exifData()["Exif.Image.Make"] = "Fictional Optics";
    file->exifData()["Exif.Image.Model"] = "FX-1";
    file->writeMetadata();
    Exiv2::BasicIo& io = file->io();
    // The new bytes live in Exiv2's own buffer and not in `jpeg`. Reading starts at the current
    // position, so it must go back to the start first.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf written = io.read(long(io.size()));
    // QByteArray copies the bytes here, which it must, as `written` frees them on return.
    return QByteArray(reinterpret_cast<const char*>(written.pData_), qsizetype(written.size_));
}

TEST(ScreenshotImageClassifierTest, FlatScreensAreScreenshotsAndPhotosAreNot) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool screenshot;
    };
    const QImage window = windowImage();
    const Case cases[] = {
        {"a window as PNG", test::pngBytes(window), true},
        {"a noisy picture", test::pngBytes(noisyImage()), false},
        {"a window whose EXIF names a camera", jpegNamingCamera(window), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenshotImageClassifier::isLikelyScreenshot(c.bytes), c.screenshot);
    }
    // Exactly zero, not merely low: the camera's name decides, however flat the picture.
    EXPECT_EQ(ScreenshotImageClassifier::screenshotConfidence(jpegNamingCamera(window)), 0.0);
}

TEST(ScreenshotImageClassifierTest, BytesThatAreNoImageCannotBeClassified) {
    // No value means no verdict, unlike 0.0, which is a verdict against. The yes-or-no form has to
    // answer false.
    EXPECT_EQ(ScreenshotImageClassifier::screenshotConfidence("not an image"), std::nullopt);
    EXPECT_FALSE(ScreenshotImageClassifier::isLikelyScreenshot("not an image"));
    EXPECT_EQ(ScreenshotImageClassifier::screenshotConfidence(test::pngHeaderClaiming(100000, 100000)), std::nullopt);
}

} // namespace
} // namespace glimmerdeck::sources
