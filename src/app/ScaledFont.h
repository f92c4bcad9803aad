#pragma once

#include <QFont>

namespace glimmerdeck::app {

// How the app's views set their text: a size given at the default text size that grows and shrinks
// with the user's text-size preference, a weight and a design.
struct ScaledFont {
    enum class Design { standard, rounded, monospaced, serif };

    qreal baseSize = 13; // in points, at the default text size
    QFont::Weight weight = QFont::Normal;
    Design design = Design::standard;

    // The user's text size against the platform's default: the application font's point size over
    // the system's general font size; 1 when either is unknown.
    static qreal environmentTextScale();

    qreal scaledSize(qreal textScale = environmentTextScale()) const { return baseSize * textScale; }
    // The system font at the scaled size with the weight and design. Rounded faces have no common
    // family on Linux: they take the standard face.
    QFont font(qreal textScale = environmentTextScale()) const;
};

} // namespace glimmerdeck::app
