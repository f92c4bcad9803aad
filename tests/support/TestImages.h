#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace glimmerdeck::test {

// An image whose left half is `left` and right half `right`, so orientation can be read back.
QImage twoToneImage(int width, int height, QColor left = Qt::red, QColor right = Qt::blue);

// Writes an image in the format named by the suffix (png, jpg, tiff, …); fails the test on error.
void writeImage(const QImage& image, const QString& path, const char* format = nullptr, int quality = 95);

// The PNG encoding of `image`.
QByteArray pngBytes(const QImage& image);

// A JPEG of `image` with an EXIF orientation tag.
QByteArray jpegWithOrientation(const QImage& image, int orientation);

// A PNG header (signature, IHDR, a tiny IDAT, IEND) claiming the given size.
QByteArray pngHeaderClaiming(quint32 width, quint32 height);

void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace glimmerdeck::test
