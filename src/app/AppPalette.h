#pragma once

#include <QColor>

namespace glimmerdeck::app {

// The semantic colours the app's views draw with. Each is read from the application palette when
// asked, so it follows a change of theme (light, dark, another accent) by itself; the three status
// colours are fixed.
namespace AppPalette {

QColor accent();            // the palette's Highlight
QColor accentTint();        // the same colour, for tinted controls
QColor windowBackground();  // Window
QColor controlBackground(); // Base
QColor separator();         // Mid
QColor primaryText();       // WindowText
QColor secondaryText();     // PlaceholderText
QColor tertiaryText();      // disabled WindowText
QColor success();
QColor warning();
QColor danger();
QColor accentFill();    // accent at opacity 0.10
QColor selectionFill(); // accent at opacity 0.14, stronger than accentFill

} // namespace AppPalette
} // namespace glimmerdeck::app
