#pragma once

#include "library/ScreenshotSource.h"

#include <QImage>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::assistant {

// Pixels of a screenshot for the assistant; no tool asks for them yet.
class ScreenshotImageProviding {
public:
    virtual ~ScreenshotImageProviding() = default;
    // A decoded image whose longer side is at most `maxPixelSize`; nothing when it cannot be loaded.
    virtual QCoro::Task<std::optional<QImage>> thumbnail(library::ScreenshotSource source, int maxPixelSize) = 0;
};

} // namespace glimmerdeck::assistant
