#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace glimmerdeck::platform {

// What the metadata embedded in one image file says about it. Reading parses headers and metadata
// blocks only; no pixel is decoded.
struct PhotoFileMetadata {
    // When the picture was taken, from EXIF (original, then digitised time), else XMP, else the PNG
    // "Creation Time" text; absent when the file names none. EXIF times without an offset are local.
    std::optional<QDateTime> creationDate;
    // The size of the upright image (the EXIF orientation applied); 0 when the header tells none.
    int pixelWidth = 0;
    int pixelHeight = 0;

    // Never throws; a file that cannot be read or parsed gives no facts.
    static PhotoFileMetadata read(const QString& path);

    // True when the EXIF of the encoded image names the camera that took it (its make or model).
    // Never throws; bytes that cannot be parsed give false.
    static bool namesCamera(const QByteArray& imageBytes);
};

} // namespace glimmerdeck::platform
