#pragma once

#include <QSize>

namespace glimmerdeck::descriptions {

// Whether an image, as loaded with a long side of at most 512 pixels, is large enough to describe: a
// longer side of at least 320, an area of at least 120000 and a shorter side of at least 180 pixels.
bool passesVisualImageGate(QSize size);

} // namespace glimmerdeck::descriptions
