/*
 * Fills a widget one pixel high, which takes whatever width its layout offers, with the window
 * text colour at 16 % strength.
 */
#include "ui/widgets/HairlineDivider.h"

#include "ui/widgets/LabelColors.h"

#include <QPainter>

namespace glimmerdeck::ui {

HairlineDivider::HairlineDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HairlineDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), labelColors::separator(palette()));
}

} // namespace glimmerdeck::ui
