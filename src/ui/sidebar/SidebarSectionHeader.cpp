/*
 * Draws a section caption in capitals while the label keeps the title as written, so the painted
 * and the stored text differ. captionFont() is derived from the widget's font at each call, and
 * measuring, shortening and painting all go through it, so they agree after a font change.
 */
#include "ui/sidebar/SidebarSectionHeader.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace glimmerdeck::ui {

SidebarSectionHeader::SidebarSectionHeader(const QString& title, QWidget* parent) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTitle(title);
}

void SidebarSectionHeader::setTitle(const QString& title) {
    if (title == text()) return;
    setText(title);
    updateGeometry();
    update();
}

QFont SidebarSectionHeader::captionFont() const {
    QFont caption = scaledFont(font(), 11, QFont::DemiBold);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return caption;
}

QString SidebarSectionHeader::shownText() const {
    const QRect room = contentsRect();
    return QFontMetricsF(captionFont()).elidedText(text().toUpper(), Qt::ElideRight, room.width());
}

// Measures the full capitalised title, not the shortened one, and rounds up so that a fraction of
// a pixel does not cost the last letters.
QSize SidebarSectionHeader::sizeHint() const {
    const QFontMetricsF metrics(captionFont());
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(metrics.horizontalAdvance(text().toUpper()))) + margins.left() + margins.right(),
                 int(std::ceil(metrics.height())) + margins.top() + margins.bottom());
}

// A minimum width of 0 lets a layout squeeze the caption; shownText() then shortens it.
QSize SidebarSectionHeader::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void SidebarSectionHeader::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void SidebarSectionHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(captionFont());
    painter.setPen(labelColors::secondary(palette()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace glimmerdeck::ui
