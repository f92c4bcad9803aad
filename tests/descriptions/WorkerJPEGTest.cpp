#include "descriptions/WorkerJPEG.h"
#include "descriptions/VisualInputHash.h"

#include "support/TestImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

// A busy picture, so that the encoder has real detail to work through.
QImage detailedImage(int width, int height) {
    QImage image = test::twoToneImage(width, height, QColor(30, 120, 200), QColor(240, 230, 90));
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i) {
        painter.setPen(QColor::fromHsv((i * 37) % 360, 200, 180));
        painter.drawLine(i * 11 % width, 0, width - i * 7 % width, height);
    }
    painter.drawText(QRect(10, 10, width - 20, 40), QStringLiteral("Quarterly report 2026"));
    return image;
}

TEST(WorkerJPEG, SameImageTwiceGivesIdenticalBytesAndHash) {
    const QImage image = detailedImage(512, 288);
    QImage copy = image.copy(); // another buffer with the same pixels
    ASSERT_NE(copy.constBits(), image.constBits());

    const auto first = encodeWorkerJPEG(image);
    const auto second = encodeWorkerJPEG(copy);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    const QString fingerprint = QStringLiteral("model:LFM2.5-VL-450M|maxLongSide:512");
    EXPECT_EQ(computeVisualInputHash(*first, fingerprint), computeVisualInputHash(*second, fingerprint));
}

TEST(WorkerJPEG, IsAJpegAtTheImagesOwnPixelSize) {
    for (const QSize size : {QSize(512, 288), QSize(250, 512), QSize(37, 19)}) {
        const auto jpeg = encodeWorkerJPEG(detailedImage(size.width(), size.height()));
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->startsWith("\xFF\xD8\xFF"));
        QBuffer buffer;
        buffer.setData(*jpeg);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.read().size(), size);
    }
}

TEST(WorkerJPEG, LossyButCloseToTheOriginal) {
    const QImage image = detailedImage(400, 300);
    const auto jpeg = encodeWorkerJPEG(image);
    ASSERT_TRUE(jpeg);
    const QImage decoded = QImage::fromData(*jpeg).convertToFormat(image.format());
    ASSERT_EQ(decoded.size(), image.size());
    // Away from edges the colour survives within a few steps.
    const QColor original = image.pixelColor(5, 290);
    const QColor back = decoded.pixelColor(5, 290);
    EXPECT_LE(std::abs(original.red() - back.red()), 12);
    EXPECT_LE(std::abs(original.green() - back.green()), 12);
    EXPECT_LE(std::abs(original.blue() - back.blue()), 12);
}

TEST(WorkerJPEG, NullImageGivesNothing) {
    EXPECT_FALSE(encodeWorkerJPEG(QImage()));
}

} // namespace
} // namespace glimmerdeck::descriptions
