#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::assistant {

// The "filters" argument of the search tools.
struct ScreenshotSearchFilters {
    std::optional<QDateTime> createdAfter;  // inclusive
    std::optional<QDateTime> createdBefore; // inclusive
    std::optional<QString> sourceKind;      // "photos" or "folder", compared exactly
    QSet<QString> excludedAssetIDs;

    bool hasDateBounds() const { return createdAfter || createdBefore; }

    friend bool operator==(const ScreenshotSearchFilters&, const ScreenshotSearchFilters&) = default;
};

} // namespace glimmerdeck::assistant
