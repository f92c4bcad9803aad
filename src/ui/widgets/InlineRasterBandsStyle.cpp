/*
 * Repeats the base style's whole scroll bar draw once per clipped band, and passes other controls
 * straight through.
 */
#include "ui/widgets/InlineRasterBandsStyle.h"

#include "ui/widgets/InlineRasterBands.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace glimmerdeck::ui {

// QProxyStyle takes ownership of its base, so it gets a fresh instance and the application keeps
// its own.
InlineRasterBandsStyle::InlineRasterBandsStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void InlineRasterBandsStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                QPainter* painter, const QWidget* widget) const {
    if (control != CC_ScrollBar || !painter || !option) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // One span a line: a band stays inline while it holds fewer than 96 device lines.
    paintInInlineRasterBands(painter[0], QRectF(option->rect), [&](const QRectF&) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }, 88);
}

} // namespace glimmerdeck::ui
