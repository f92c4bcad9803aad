/*
 * Builds image files and encoded bytes for tests, partly through Qt and partly by hand.
 * jpegWithOrientation() splices a metadata segment into a JPEG that Qt encoded, while
 * pngHeaderClaiming() assembles its PNG from chunks that appendChunk() frames with a length and
 * checksum. The two write helpers use gtest assertions, which on failure return from the helper
 * only, so the calling test runs on.
 */
#include "support/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

namespace glimmerdeck::test {

QImage twoToneImage(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    // The right half takes the odd column: width 5 gives 2 and 3, so no pixel stays uninitialised.
    painter.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

void writeImage(const QImage& image, const QString& path, const char* format, int quality) {
    QImageWriter writer(path, format ? QByteArray(format) : QByteArray());
    writer.setQuality(quality);
    ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray pngBytes(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QByteArray jpegWithOrientation(const QImage& image, int orientation) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    // APP1 "Exif" with a big-endian TIFF header and one IFD entry: 0x0112 (Orientation), SHORT, 1.
    QByteArray exif("Exif\0\0", 6);
    exif += QByteArray("MM\0*\0\0\0\x08", 8);
    exif += QByteArray("\0\x01", 2);
    exif += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    exif += char(0);
    exif += char(orientation);
    exif += QByteArray("\0\0", 2);
    exif += QByteArray("\0\0\0\0", 4);
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: 32 bytes of exif give 34, stored as
    // 0x00 0x22.
    const int length = exif.size() + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += exif;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

namespace {

quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended into the upper bits.
        crc ^= quint8(ch);
        // The subtraction gives all ones for a set low bit and zero otherwise, so the polynomial
        // is applied only when that bit is set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBE(QByteArray& out, quint32 v) {
    out += char(v >> 24);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    // The length covers the data alone, the checksum type and data: IEND has length 0 and a
    // checksum over four bytes.
    appendBE(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    appendBE(out, crc32(body));
}

} // namespace

QByteArray pngHeaderClaiming(quint32 width, quint32 height) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBE(ihdr, width);
    appendBE(ihdr, height);
    ihdr += QByteArray("\x08\x02\0\0\0", 5); // 8-bit RGB, deflate, no filter method, no interlace
    appendChunk(png, "IHDR", ihdr);
    // The image data does not depend on the claimed size, so the result stays 65 bytes.
    appendChunk(png, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace glimmerdeck::test
