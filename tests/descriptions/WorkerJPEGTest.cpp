#include "descriptions/WorkerJPEG.h"
#include "descriptions/VisualInputHash.h"

#include "support/TestImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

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

// The luminance quantisation table of the first DQT segment, in file order.
QList<int> luminanceTable(const QByteArray& jpeg) {
    const qsizetype marker = jpeg.indexOf("\xFF\xDB");
    if (marker < 0 || marker + 5 + 64 > jpeg.size() || jpeg.at(marker + 4) != 0) return {};
    QList<int> table;
    for (int i = 0; i < 64; ++i) table.append(static_cast<quint8>(jpeg.at(marker + 5 + i)));
    return table;
}

// The standard luminance table of ITU T.81 annex K, scaled the way the reference
// encoder scales it for a quality setting.
QList<int> standardLuminanceTable(int quality) {
    static constexpr int base[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    QList<int> table;
    for (const int value : base) table.append(std::clamp((value * scale + 50) / 100, 1, 255));
    return table;
}

TEST(WorkerJPEG, EncodesAtQuality86) {
    const auto jpeg = encodeWorkerJPEG(detailedImage(400, 300));
    ASSERT_TRUE(jpeg);
    // The table is stored in zig-zag order, so compare the values as multisets.
    QList<int> stored = luminanceTable(*jpeg);
    ASSERT_EQ(stored.size(), 64);
    QList<int> expected = standardLuminanceTable(86);
    std::ranges::sort(stored);
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
    QList<int> other = standardLuminanceTable(85);
    std::ranges::sort(other);
    EXPECT_NE(stored, other);
}

TEST(WorkerJPEG, NullImageGivesNothing) {
    EXPECT_FALSE(encodeWorkerJPEG(QImage()));
}

} // namespace
} // namespace glimmerdeck::descriptions
