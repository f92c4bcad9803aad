/*
 * Wraps one of two button kinds behind a common interface. The constructor creates exactly one of
 * them, and the pointer that is not null tells every later call which kind it deals with. The
 * large button takes style and symbol changes itself; the compact one has its palette and icon
 * rebuilt from the stored style and symbol.
 */
#include "ui/assistants/InstallActionButton.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace glimmerdeck::ui {

InstallActionButton::InstallActionButton(const QString& title, const QString& icon, ControlButton::ButtonStyle style,
                                         bool compact, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_style(style) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    QAbstractButton* inner = nullptr;
    if (compact) {
        m_compact = new QPushButton(title, this);
        inner = m_compact;
        // Needs the compact button in place, since it writes straight to it.
        applyCompactLook();
    } else {
        m_large = new ControlButton(title, icon, style, this);
        inner = m_large;
    }
    box->addWidget(inner);
    // Focus given to the wrapper lands on the real button, so keyboard use works as if the wrapper
    // weren't there.
    setFocusProxy(inner);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(inner, &QAbstractButton::clicked, this, &InstallActionButton::clicked);
}

QAbstractButton* InstallActionButton::button() const {
    if (m_large) return m_large;
    return m_compact;
}

QString InstallActionButton::title() const { return button()->text(); }

void InstallActionButton::setTitle(const QString& title) {
    if (m_large) m_large->setTitle(title);
    else m_compact->setText(title);
}

void InstallActionButton::setSymbolName(const QString& icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    if (m_large) m_large->setSymbolName(icon);
    else applyCompactLook();
}

void InstallActionButton::setButtonStyle(ControlButton::ButtonStyle style) {
    if (style == m_style) return;
    m_style = style;
    if (m_large) m_large->setButtonStyle(style);
    else applyCompactLook();
}

void InstallActionButton::setAccessibleLabel(const QString& label) { button()->setAccessibleName(label); }

// False for a large button even in the primary style, because that one doesn't take its fill from
// here.
bool InstallActionButton::isProminent() const { return m_compact && m_style == ControlButton::ButtonStyle::primary; }

void InstallActionButton::applyCompactLook() {
    // The toolkit's own button; only the primary one takes the accent as its fill.
    QPalette colors = palette();
    // The colours start from the wrapper's own palette on each call, so switching from primary to
    // another style drops the accent without a separate reset.
    if (isProminent()) {
        colors.setColor(QPalette::Button, labelColors::accent(palette()));
        colors.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    }
    m_compact->setPalette(colors);
    // Read after the accent step, so the icon is drawn in the same colour as the title.
    const QColor ink = colors.color(QPalette::ButtonText);
    if (const auto symbol = systemSymbolNamed(m_icon)) m_compact->setIcon(systemSymbolIcon(*symbol, ink, 14));
    else m_compact->setIcon(QIcon());
}

void InstallActionButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The compact icon has its ink baked in and must be made anew when the palette changes. The
    // palette is set on the inner button, so this handler isn't triggered again by it.
    if (m_compact && event->type() == QEvent::PaletteChange) applyCompactLook();
}

} // namespace glimmerdeck::ui
