#pragma once

#include "library/ScreenshotSource.h"

#include <optional>

namespace glimmerdeck::ui {

// Width ÷ height as the screenshot's record or file header says, upright (a quarter-turn orientation
// swaps the sides): a Photos item's pixel size, a file's header read without decoding. None when a
// side is below one pixel or the header cannot be read.
std::optional<double> screenshotMetadataAspectRatio(const library::ScreenshotSource& screenshot);

} // namespace glimmerdeck::ui
