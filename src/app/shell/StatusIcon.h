#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

namespace glimmerdeck::app {

// The tray icon: four corner brackets around a rounded upright rectangle, stroked in one colour on
// a transparent square whose side follows the panel's thickness.
QImage drawStatusIcon(qreal panelThickness, const QColor& colour);
// The icon at the usual panel thickness and twice that, in the palette's text colour.
QIcon statusIcon();

} // namespace glimmerdeck::app
