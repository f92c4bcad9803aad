/*
 * Sizes and centres the detail panel from the window's bounds, the image's ratio and the
 * inspector's width. Window lengths that are negative or not finite count as zero before any
 * arithmetic.
 */
#include "ui/detail/DetailModalLayout.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

double detailModalLength(double value) { return std::isfinite(value) && value > 0 ? value : 0; }

} // namespace

QRectF DetailModalLayout::panelFrame(const QRectF& bounds, std::optional<double> shownAspectRatio) const {
    const double width = detailModalLength(bounds.width());
    const double height = detailModalLength(bounds.height());
    double ratio = shownAspectRatio.value_or(aspectRatio);
    if (!std::isfinite(ratio) || ratio <= 0) ratio = fallbackAspectRatio;
    const double inspector = inspectorWidth;
    const double usableHeight = std::min(std::max(height - 40, 0.0), 860.0);
    const double availableWidth = std::max(width - 40, 0.0);
    double panelWidth = 0;
    double panelHeight = usableHeight;
    if (showsPage) {
        panelWidth = std::min(availableWidth, inspector >= 0 ? 900 + inspector : 900.0);
    } else {
        const double natural = ratio * std::max(usableHeight - 96, 0.0) + 48;
        const double content = std::clamp(natural, 360.0, 900.0);
        panelWidth = std::min(availableWidth, inspector >= 0 ? content + inspector : content);
        // An open inspector can push the panel against its width limit, so the height is worked
        // back from the width left for the image. In 1200 × 800 bounds at ratio 1.6 with a 340
        // inspector, the width is 1160 and the image gets 772, so the height is 772 / 1.6 + 96 =
        // 578.5 instead of 760.
        if (inspector > 0) {
            const double imageDriven = std::max(panelWidth - inspector - 48, 0.0) / ratio + 96;
            panelHeight = std::min(usableHeight, std::max(std::min(usableHeight, 560.0), imageDriven));
        }
    }
    const QPointF centre(bounds.x() + width / 2, bounds.y() + height / 2);
    return QRectF(centre.x() - panelWidth / 2, centre.y() - panelHeight / 2, panelWidth, panelHeight);
}

} // namespace glimmerdeck::ui
