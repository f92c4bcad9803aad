#include "app/AppPalette.h"

#include <QGuiApplication>
#include <QPalette>

namespace glimmerdeck::app::AppPalette {
namespace {

QColor role(QPalette::ColorRole colorRole, QPalette::ColorGroup group = QPalette::Active) {
    return QGuiApplication::palette().color(group, colorRole);
}

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

QColor accent() { return role(QPalette::Highlight); }
QColor accentTint() { return role(QPalette::Highlight); }
QColor windowBackground() { return role(QPalette::Window); }
QColor controlBackground() { return role(QPalette::Base); }
QColor separator() { return role(QPalette::Mid); }
QColor primaryText() { return role(QPalette::WindowText); }
QColor secondaryText() { return role(QPalette::PlaceholderText); }
QColor tertiaryText() { return role(QPalette::WindowText, QPalette::Disabled); }
QColor success() { return QColor(0x2e, 0x9d, 0x48); }
QColor warning() { return QColor(0xe8, 0x83, 0x0c); }
QColor danger() { return QColor(0xd9, 0x3a, 0x33); }
QColor accentFill() { return withOpacity(accent(), 0.10); }
QColor selectionFill() { return withOpacity(accent(), 0.14); }

} // namespace glimmerdeck::app::AppPalette
