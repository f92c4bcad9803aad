#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace glimmerdeck::ui {

// Where the detail panel goes over the main window: 40 points stay free on each side; the panel is as
// wide as the screenshot shown at the usable height less 96 points, plus 48, kept between 360 and 900
// points, plus the inspector; it is at most 860 points high and, when shrunk for an open inspector, at
// least 560 (or the usable height when that is smaller). Pure; the window lays its panel out with it.
struct DetailModalLayout {
    static constexpr double fallbackAspectRatio = 0.72;

    double aspectRatio = fallbackAspectRatio; // width ÷ height, as known when the panel opened
    double inspectorWidth = 0;                 // 0 with no inspector tab open, 340 otherwise
    bool showsPage = false;                    // the source tab's page presentation

    // The panel's frame, centred in `bounds`. `shownAspectRatio` is the one the detail view reports
    // for the screenshot it actually shows; a ratio that is not finite or not positive counts as 0.72.
    QRectF panelFrame(const QRectF& bounds, std::optional<double> shownAspectRatio = std::nullopt) const;
};

} // namespace glimmerdeck::ui
