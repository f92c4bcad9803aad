/*
 * Builds one row of the tool list and keeps its fonts and colours in step with the widget. The
 * constructor lays out the name and the parameters on a heading line with the description under
 * it, then hands the styling to applyLook(). changeEvent() runs applyLook() again when the palette
 * or font changes, because the fonts and colours set on the labels are explicit and would not
 * follow by themselves.
 */
#include "ui/assistants/ToolItemView.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SymbolLabel.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

// Takes the family from the system's fixed-width font but the size from the scaled body font, so
// monospaced text grows along with the rest.
QFont toolItemMonospaced(const QFont& body, double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(scaledFont(body, points).pointSizeF());
    font.setWeight(weight);
    return font;
}

// Changes one role on a copy of the label's palette. Once set, that role no longer follows the
// parent, so it has to be set again after a palette change.
void toolItemSetColor(QLabel* label, const QColor& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

} // namespace

ToolItemView::ToolItemView(const QString& name, const QString& description, const QString& parameters,
                           QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    column->setSpacing(lineSpacing);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(0);
    m_name = new QLabel(name, this);
    // Plain text keeps Qt from reading angle brackets in a name as markup; the description gets
    // the same.
    m_name->setTextFormat(Qt::PlainText);
    m_parameters = new SymbolLabel(this);
    m_parameters->setText(parameters);
    m_parameters->setTone(SymbolLabel::Tone::tertiary);
    // Set before the row's own accessible name is put together below, which reads it back.
    m_parameters->setAccessibleName(tr("Parameters: %1").arg(parameters));
    m_parameters->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    heading->addWidget(m_name, 0, Qt::AlignBottom);
    heading->addSpacing(minimumGap);
    heading->addStretch(1);
    // Gives way first, ending in an ellipsis, so the name stays whole.
    heading->addWidget(m_parameters, 0, Qt::AlignBottom);
    column->addLayout(heading);
    m_description = new QLabel(description, this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    column->addWidget(m_description);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // One element for assistive technology: the three texts in reading order.
    setAccessibleName(QStringList{name, m_parameters->accessibleName(), description}.join(QStringLiteral(", ")));
    applyLook();
}

void ToolItemView::applyLook() {
    m_name->setFont(toolItemMonospaced(font(), 13, QFont::DemiBold));
    toolItemSetColor(m_name, labelColors::primary(palette()));
    m_parameters->setTextFont(toolItemMonospaced(font(), 11, QFont::Normal));
    m_description->setFont(scaledFont(font(), 12));
    toolItemSetColor(m_description, labelColors::secondary(palette()));
}

void ToolItemView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyLook() changes the child labels and not this widget, so it does not bring the same
    // event back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

} // namespace glimmerdeck::ui
