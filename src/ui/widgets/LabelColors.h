#pragma once

#include <QColor>
#include <QPalette>

namespace glimmerdeck::ui::labelColors {

// The label colours of the bars, taken from the widget's palette so that a dark palette stays
// legible: secondary text is the window text at reduced strength, tertiary the placeholder role,
// the accent the highlight role.
inline QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

inline QColor secondary(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.62F);
    return color;
}

inline QColor tertiary(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

inline QColor accent(const QPalette& palette) { return palette.color(QPalette::Highlight); }

// Hairlines and outlines: the text colour at low strength, so it shows on a light and a dark window.
inline QColor separator(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.16F);
    return color;
}

// The palette has no green or orange: the states of cards and rows (done, needs attention) take the
// system's two, picked by how light the window is.
inline QColor green(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(48, 209, 88) : QColor(40, 167, 69);
}
inline QColor orange(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(255, 159, 10) : QColor(230, 126, 0);
}
// The palette has no role for destructive actions; a red picked by how light the window is.
inline QColor destructive(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(255, 105, 97) : QColor(215, 40, 32);
}

} // namespace glimmerdeck::ui::labelColors
