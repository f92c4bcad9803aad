#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QIODevice;

namespace glimmerdeck::platform {

// The text stored under `keyword` in a PNG's tEXt or uncompressed iTXt chunks ahead of its image
// data, read from the device's current position (the PNG signature). Absent when the device holds no
// PNG or the PNG has no such text. Chunks are read one by one and the image data is never read;
// compressed text is not inflated (the short texts asked for are never stored compressed).
// (Qt's image reader folds keywords with spaces or colons into one "Description", so it cannot be
// asked for "Creation Time" or "Thumb::MTime".)
std::optional<QString> pngText(QIODevice& device, const QByteArray& keyword);

} // namespace glimmerdeck::platform
