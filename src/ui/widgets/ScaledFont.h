#pragma once

#include <QFont>

#include <algorithm>

namespace glimmerdeck::ui {

// A font of `points` on the 13-point body scale the bars were drawn for, scaled to the widget's
// own body font, so that a larger system font grows every text of a bar alike. Desktop body fonts
// are smaller than that scale's, so the small sizes stop at 8 points (or the body's own size when
// it is smaller still) to stay legible.
inline QFont scaledFont(QFont body, double points, QFont::Weight weight = QFont::Normal) {
    constexpr double bodyPoints = 13.0;
    constexpr double smallestPoints = 8.0;
    const double base = body.pointSizeF() > 0 ? body.pointSizeF() : bodyPoints;
    body.setPointSizeF(std::max(base * points / bodyPoints, std::min(base, smallestPoints)));
    body.setWeight(weight);
    return body;
}

} // namespace glimmerdeck::ui
