#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::library {

// Cached facts about one screenshot, carried in dictionaries keyed by asset id.
struct ScreenshotInfo {
    std::optional<QString> visualDescription;
    friend bool operator==(const ScreenshotInfo&, const ScreenshotInfo&) = default;
};

} // namespace glimmerdeck::library
