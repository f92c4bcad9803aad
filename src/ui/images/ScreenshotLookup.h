#pragma once

#include "library/ScreenshotSource.h"

#include <QString>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

// The screenshot of an id in the library the views show; none when the library no longer lists it.
// Main thread, O(1): the grid store's table, never a scan of the list.
using ScreenshotLookup = std::function<std::optional<library::ScreenshotSource>(const QString& id)>;

} // namespace glimmerdeck::ui
