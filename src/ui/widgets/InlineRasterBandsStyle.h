#pragma once

#include <QProxyStyle>

namespace glimmerdeck::ui {

// The application's style, but a scroll bar is drawn in bands of whole device lines: its groove's
// gradient and edge line run down the bar's whole height, one span a line, which the raster engine
// hands to its pool once they reach 96 lines (InlineRasterBands.h). Every band draws the same control
// clipped to its lines, so the pixels are those of one draw. Set it on a scroll bar with setStyle().
class InlineRasterBandsStyle final : public QProxyStyle {
public:
    // Over a new instance of the application's current style, which this one owns.
    InlineRasterBandsStyle();

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

} // namespace glimmerdeck::ui
