/*
 * Builds a whole PNG in memory, then writes it to the path with one call. The pixels become packed
 * RGB, are filtered row by row and deflated into a single IDAT chunk between IHDR and IEND, and
 * one helper frames every chunk with its length and checksum.
 */
#include "FlatPngWriter.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <array>

namespace glimmerdeck::bench {

namespace {

quint32 crc32Of(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : bytes) c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// The length counts the data alone, but the checksum also covers the four type letters, so the
// empty IEND has length 0 and still a checksum.
void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    appendBigEndian(out, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    appendBigEndian(out, crc32Of(body));
}

} // namespace

bool writeFlatPng(const QImage& image, const QString& path) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();
    // Width 5 gives 15 bytes here while QImage pads the line to 16, hence the row access through
    // constScanLine.
    const qsizetype stride = qsizetype(width) * 3;
    // Filter type 0 (none) on the first row, 2 (up) on the others: a flat screen becomes mostly zeros.
    QByteArray rows(height * (stride + 1), Qt::Uninitialized);
    char* out = rows.data();
    for (int y = 0; y < height; ++y) {
        const uchar* row = rgb.constScanLine(y);
        const uchar* above = y > 0 ? rgb.constScanLine(y - 1) : nullptr;
        *out++ = char(above ? 2 : 0);
        // Differences wrap modulo 256: 5 under a 7 is stored as 254, and a reader's 254 + 7 gives
        // 5 again.
        for (qsizetype x = 0; x < stride; ++x) *out++ = char(above ? row[x] - above[x] : row[x]);
    }
    // The last three bytes stay 0: PNG's standard compression and filter methods, no interlacing.
    QByteArray header(13, 0);
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    // qCompress puts the length before the zlib stream that PNG stores.
    appendChunk(png, "IDAT", qCompress(rows, 1).mid(4));
    appendChunk(png, "IEND", QByteArray());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

} // namespace glimmerdeck::bench
