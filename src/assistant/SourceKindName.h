#pragma once

#include "library/ScreenshotSource.h"

#include <QString>

namespace glimmerdeck::assistant {

// The kind of a screenshot as assistants name it and filter by it: "photos" or "folder".
inline QString sourceKindName(const library::ScreenshotSource& source) {
    return source.kind() == library::ScreenshotSource::Case::photosAsset ? QStringLiteral("photos")
                                                                         : QStringLiteral("folder");
}

} // namespace glimmerdeck::assistant
