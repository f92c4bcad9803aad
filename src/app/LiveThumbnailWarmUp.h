#pragma once

#include "library/ScreenshotSource.h"

#include <QSizeF>

#include <functional>

namespace glimmerdeck::app {

// Decodes a file screenshot's thumbnail fitted to `target` into the process's thumbnail cache, on the
// calling thread, unless the cache already holds one that large; anything else is left to the cell
// that shows it. For a caller already off the main thread, ahead of the cell's own load.
std::function<void(const library::ScreenshotSource&)> liveThumbnailWarmUp(QSizeF target);

} // namespace glimmerdeck::app
