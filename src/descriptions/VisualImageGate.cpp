#include "descriptions/VisualImageGate.h"

#include <algorithm>

namespace glimmerdeck::descriptions {

// Requires all three limits: 512x288 passes with an area of 147456, while 512x200 fails with
// 102400.
bool passesVisualImageGate(QSize size) {
    // Widened to 64 bits so that the product cannot overflow int.
    const qint64 width = size.width();
    const qint64 height = size.height();
    return std::max(width, height) >= 320 && width * height >= 120000 && std::min(width, height) >= 180;
}

} // namespace glimmerdeck::descriptions
