#pragma once

#include <QImage>

namespace glimmerdeck {

// A terminal draws its cursor as a box of one character cell in one colour: filled, or only its outline
// while the window is not focused. At the end of a prompt it stands alone on the paper, and Tesseract
// reads it as a letter ("a", "LI", "| |"). No glyph is such a box: a bar ("l", "I", "|") is far narrower
// than a cell, a dot is square, and a letter under a selection or under the cursor leaves its shape in it.
class CursorBlock {
public:
    // Paints every such box of `colour` (RGB32) over with the paper around it.
    static void erase(QImage& colour);

    // The boxes taken for a cursor: at least minimumHeight and at most maximumHeight pixels high, and
    // between narrowest and widest of their height wide (a cell of the usual monospaced fonts is about
    // half as wide as it is high).
    static constexpr int minimumHeight = 8;
    static constexpr int maximumHeight = 128;
    static constexpr double narrowest = 0.4;
    static constexpr double widest = 0.7;
};

} // namespace glimmerdeck
