#pragma once

#include "core/OrderedSet.h"
#include "library/ScreenshotSource.h"

#include <QString>

namespace glimmerdeck::processing {

struct ScreenshotAssetId {
    QString operator()(const library::ScreenshotSource& source) const { return source.id(); }
};

// Screenshots in the order they were added, each asset id once: the first copy added and its place win.
using ScreenshotAssetSet = OrderedSet<library::ScreenshotSource, ScreenshotAssetId>;

} // namespace glimmerdeck::processing
