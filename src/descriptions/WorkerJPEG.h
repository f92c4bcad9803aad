#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace glimmerdeck::descriptions {

// The JPEG handed to the worker: quality 86, at the image's own pixel size (it is loaded at the model's
// input size and not scaled again). The same image always gives the same bytes, which the input hash and
// so the reuse of stored descriptions rely on. Nothing when the image cannot be encoded.
std::optional<QByteArray> encodeWorkerJPEG(const QImage& image);

} // namespace glimmerdeck::descriptions
