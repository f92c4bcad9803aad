/*
 * Stacks rows in a vertical layout with dividers between them and paints the rounded background
 * beneath. The row count decides whether a divider is due, so rows must come in through the card's
 * own methods: three rows make five layout items.
 */
#include "ui/assistants/MCPDebugCard.h"

#include "ui/widgets/HairlineDivider.h"


#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
MCPDebugCard::MCPDebugCard(QWidget* parent) : QWidget(parent), m_rows(new QVBoxLayout(this)) {
    m_rows->setContentsMargins(16, 0, 16, 0);
    m_rows->setSpacing(0);
}

void MCPDebugCard::addRow(QWidget* row) {
    if (m_rowCount > 0) m_rows->addWidget(new HairlineDivider(this));
    m_rows->addWidget(row);
    ++m_rowCount;
}

void MCPDebugCard::clearRows() {
    // Taking an item out of the layout leaves its widget alive, so the widget is deleted first,
    // while the item can still name it.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Without the reset the next first row would get a divider above it.
    m_rowCount = 0;
}

void MCPDebugCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(card, palette().color(QPalette::Window));
}

} // namespace glimmerdeck::ui
