/*
 * Paints a rounded card behind a vertical stack of rows, with the dividers added to the same
 * layout as the rows.
 */
#include "ui/onboarding/OnboardingList.h"

#include "ui/widgets/HairlineDivider.h"
#include "ui/widgets/LabelColors.h"

#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

OnboardingList::OnboardingList(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void OnboardingList::addRow(QWidget* row) {
    // Dividers are layout items too, so three rows make five items and the rows need a count of
    // their own.
    if (m_rowCount > 0) m_layout->addWidget(new HairlineDivider(this));
    m_layout->addWidget(row);
    ++m_rowCount;
}

void OnboardingList::clearRows() {
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted.
        delete item->widget();
        delete item;
    }
    m_rowCount = 0;
}

void OnboardingList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The one-pixel pen is centred on the path, so the half-pixel inset keeps the outline inside
    // the widget: a width of 520 runs from 0.5 to 519.5.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    painter.fillPath(card, palette().color(QPalette::Base));
    painter.setPen(QPen(labelColors::separator(palette()), 1));
    painter.drawPath(card);
}

} // namespace glimmerdeck::ui
