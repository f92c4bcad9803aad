/*
 * Paints one clickable row by hand and works out where its parts go. setStatus() is how the state
 * changes after construction; it refreshes the cached state text, and layout and painting then
 * measure that text. Positions are settled from the trailing edge inward: statusRect() takes what
 * the state needs, nameRect() gets what is left, and shownName() shortens the name to that width.
 */
#include "ui/sidebar/SidebarAssistantClientRow.h"

#include "ui/sidebar/SidebarRowAccessible.h"
#include "ui/sidebar/SidebarRowStyle.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace glimmerdeck::ui {

SidebarAssistantClientRow::SidebarAssistantClientRow(const QString& clientName, QWidget* parent)
    : QAbstractButton(parent), m_clientName(clientName) {
    SidebarRowAccessible::install();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setText(clientName);
    // Fills the texts for the initial notConfigured state; setStatus() with that same value
    // returns early and would leave them empty.
    updateTexts();
}

void SidebarAssistantClientRow::setStatus(Status status) {
    if (status == m_status) return;
    m_status = status;
    // The text comes first, since sizeHint() and statusRect() measure m_statusText and a new state
    // can change the row's width.
    updateTexts();
    updateGeometry();
    update();
}

QString SidebarAssistantClientRow::statusText(Status status) {
    switch (status) {
    case Status::connected:
        return tr("Connected");
    case Status::notInstalled:
        return tr("Not installed");
    case Status::notConfigured:
        return tr("Not configured");
    case Status::configured:
        return tr("Configured");
    case Status::updateAvailable:
        return tr("Update available");
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new state is not handled above.
    return {};
}

SidebarAssistantClientRow::Tone SidebarAssistantClientRow::tone(Status status) {
    switch (status) {
    case Status::connected:
        return Tone::connected;
    case Status::configured:
        return Tone::configured;
    case Status::updateAvailable:
        return Tone::updateAvailable;
    case Status::notInstalled:
    case Status::notConfigured:
        break;
    }
    return Tone::inactive;
}

void SidebarAssistantClientRow::updateTexts() {
    m_statusText = statusText(m_status);
    // Both values go into one arg() call, which replaces in a single pass, so a client name that
    // itself contains "%2" stays as it is.
    setAccessibleName(tr("%1, %2").arg(m_clientName, m_statusText));
    setToolTip(m_status == Status::configured
                   ? tr("%1 is set up to search your library when connected. Manage access and setup.").arg(m_clientName)
                   : tr("Manage %1 setup").arg(m_clientName));
}

QColor SidebarAssistantClientRow::toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
    // Both states share one green; paintEvent() tells them apart by filling the dot for connected
    // and drawing a ring for configured.
    case Tone::connected:
    case Tone::configured:
        return labelColors::green(palette);
    case Tone::updateAvailable:
        return labelColors::orange(palette);
    case Tone::inactive:
        break;
    }
    return labelColors::secondary(palette);
}

QFont SidebarAssistantClientRow::nameFont() const { return scaledFont(font(), 12); }

QFont SidebarAssistantClientRow::statusFont() const { return scaledFont(font(), 11); }

QRectF SidebarAssistantClientRow::dotRect() const {
    // Centred vertically: in a row 20 high the dot starts at 10 - 4 = 6 and ends at 14.
    return QRectF(horizontalPadding, height() / 2.0 - dotSide / 2, dotSide, dotSide);
}

QRectF SidebarAssistantClientRow::statusRect() const {
    // Rounded up so that the last glyph is not cut. With a row 200 wide and a text of 60.3, the
    // width is 61 and the left edge 200 - 4 - 61 = 135.
    const double width = std::ceil(QFontMetricsF(statusFont()).horizontalAdvance(m_statusText));
    return QRectF(this->width() - horizontalPadding - width, 0, width, height());
}

QRectF SidebarAssistantClientRow::nameRect() const {
    // The flexible space between name and state may shrink to nothing; the stack keeps its spacing.
    const double left = horizontalPadding + dotSide + spacing;
    // With the state starting at 135, the name ends at 135 - 24 = 111 and starts at 4 + 8 + 12 =
    // 24, which leaves it 87. In a very narrow row the difference turns negative, hence the clamp
    // to zero below.
    const double right = statusRect().left() - 2 * spacing;
    return QRectF(left, 0, std::max(0.0, right - left), height());
}

QString SidebarAssistantClientRow::shownName() const {
    return QFontMetricsF(nameFont()).elidedText(m_clientName, Qt::ElideRight, nameRect().width());
}

QSize SidebarAssistantClientRow::sizeHint() const {
    const QFontMetricsF name(nameFont());
    const QFontMetricsF status(statusFont());
    // The fixed parts match those nameRect() and statusRect() set aside: 8 + 8 + 12 + 24 = 52,
    // plus both texts. A change to the spacing there has to be made here as well.
    const double width = 2 * horizontalPadding + dotSide + spacing + name.horizontalAdvance(m_clientName) +
                         2 * spacing + status.horizontalAdvance(m_statusText);
    const double height = std::max({dotSide, name.height(), status.height()}) + 2 * verticalPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SidebarAssistantClientRow::minimumSizeHint() const {
    // The state is counted in full and only the name gives way, down to one wide letter and the
    // ellipsis. The three spacings are the one after the dot and the two before the state.
    const double width = 2 * horizontalPadding + dotSide + 3 * spacing +
                         QFontMetricsF(statusFont()).horizontalAdvance(m_statusText) +
                         QFontMetricsF(nameFont()).horizontalAdvance(QStringLiteral("W…"));
    return QSize(int(std::ceil(width)), sizeHint().height());
}

void SidebarAssistantClientRow::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Both fonts are derived from font() on each use, so nothing cached needs renewing; only the
    // layout has to ask for the size again.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void SidebarAssistantClientRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The base class presses on Space but not on Return. Repeats of a held key are swallowed,
        // so holding Return clicks once.
        if (!event->isAutoRepeat()) click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void SidebarAssistantClientRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) sidebarRowStyle::paintFocusRing(painter, QRectF(rect()), palette(), 4);
    const Tone shownTone = tone(m_status);
    const QColor dot = toneColor(shownTone, palette());
    if (shownTone == Tone::configured) {
        painter.setPen(QPen(dot, ringWidth));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so the rectangle shrinks by half the ring's width, 1
        // on each side. The ring's outer edge then has the same 8 across as the filled dot.
        painter.drawEllipse(dotRect().adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(dotRect());
    }
    painter.setFont(nameFont());
    painter.setPen(labelColors::primary(palette()));
    painter.drawText(nameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName());
    painter.setFont(statusFont());
    painter.setPen(labelColors::secondary(palette()));
    painter.drawText(statusRect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_statusText);
}

} // namespace glimmerdeck::ui
