/*
 * Stacks rows in a rounded card and puts a thin divider between neighbours. The row count decides
 * whether a divider is due, so it has to stay in step with the layout.
 */
#include "ui/MCPDebugCard.h"

#include "ui/LabelColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

// A one-pixel line in the separator colour between two rows of a card.
class MCPDebugCardDivider final : public QWidget {
public:
    explicit MCPDebugCardDivider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), labelColors::separator(palette()));
    }
};

} // namespace

MCPDebugCard::MCPDebugCard(QWidget* parent) : QWidget(parent), m_rows(new QVBoxLayout(this)) {
    m_rows->setContentsMargins(16, 0, 16, 0);
    m_rows->setSpacing(0);
}

// The divider goes in before every row but the first, so three rows get two dividers. The card
// becomes the row's parent and owner.
void MCPDebugCard::addRow(QWidget* row) {
    if (m_rowCount > 0) m_rows->addWidget(new MCPDebugCardDivider(this));
    m_rows->addWidget(row);
    ++m_rowCount;
}

void MCPDebugCard::clearRows() {
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        // A layout item does not own its widget, so each is deleted separately; dividers go the
        // same way as rows.
        delete item->widget();
        delete item;
    }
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
