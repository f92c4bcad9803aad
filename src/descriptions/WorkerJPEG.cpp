/*
 * Compresses an image to JPEG in memory, giving nothing for a null image or when a step fails.
 */
#include "descriptions/WorkerJPEG.h"

#include <QBuffer>
#include <QImageWriter>

namespace glimmerdeck::descriptions {

std::optional<QByteArray> encodeWorkerJPEG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    // The format is named because a buffer has no file suffix to tell it.
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(86);
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

} // namespace glimmerdeck::descriptions
