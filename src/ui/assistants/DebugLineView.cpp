/*
 * Shows one status line as a selectable label whose colour follows from substrings of the text.
 * The constructor builds the label and applies font and colour once; later palette or font changes
 * of the view apply them again. The row band is painted by the view itself behind the label.
 */
#include "ui/assistants/DebugLineView.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace glimmerdeck::ui {

DebugLineView::DebugLineView(const QString& line, bool isEvenRow, QWidget* parent)
    : QWidget(parent), m_line(line), m_isEvenRow(isEvenRow) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    // A single space keeps an empty row one line high.
    m_label = new QLabel(line.isEmpty() ? QStringLiteral(" ") : line, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    // The height is fixed at the size hint, so spare vertical space in a parent layout doesn't
    // pull the lines apart.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyLook();
}

// The order of the tests matters. "Status: Running" is green because "Running" is tested before
// "Status:", and "Clients: none" is faint because "none" is tested before "Clients:".
QColor DebugLineView::lineColor(const QPalette& palette, const QString& line) {
    if (line.isEmpty()) return Qt::transparent;
    if (line.contains(QLatin1StringView("Running"))) return labelColors::green(palette);
    if (line.contains(QLatin1StringView("none")) || line.contains(QLatin1Char('0'))) return labelColors::tertiary(palette);
    if (line.contains(QLatin1StringView("Status:")) || line.contains(QLatin1StringView("Connections:")) ||
        line.contains(QLatin1StringView("Clients:")))
        return labelColors::primary(palette);
    return labelColors::secondary(palette);
}

QColor DebugLineView::rowBackground(const QPalette& palette, bool isEvenRow) {
    if (isEvenRow) return Qt::transparent;
    // The separator tone at a tenth would vanish on a desktop window; this band stays faint but seen.
    QColor band = palette.color(QPalette::WindowText);
    band.setAlphaF(0.05F);
    return band;
}

void DebugLineView::applyLook() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Only the scaled size is taken over; the family stays that of the system's fixed font.
    font.setPointSizeF(scaledFont(this->font(), textPoints).pointSizeF());
    m_label->setFont(font);
    QPalette colors = m_label->palette();
    // The label is selectable, and a selectable label draws with the text role.
    colors.setColor(QPalette::WindowText, lineColor(palette(), m_line));
    colors.setColor(QPalette::Text, lineColor(palette(), m_line));
    m_label->setPalette(colors);
}

void DebugLineView::paintEvent(QPaintEvent*) {
    const QColor band = rowBackground(palette(), m_isEvenRow);
    if (band.alpha() == 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), band);
}

void DebugLineView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The new font and palette go to the label and not to this view, so applying them doesn't
    // raise this event here again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

} // namespace glimmerdeck::ui
