#pragma once

#include <QImage>
#include <QRect>

#include <functional>
#include <vector>

namespace glimmerdeck {

// A selection, a reverse-video cell or a marked line is a box of one colour behind its text. Measured
// against the paper around it, such a box reads as a grey block with the letters cut out of it, and
// Tesseract takes the block for ink ("(Stall" for "Install"), or its edge for a bracket. Within the box
// its own colour is the paper (TextContrastImage).
struct SelectionHighlight {
    QRect rect;
    QRgb colour = 0;

    // Every box of `colour` (RGB32) whose top row and side columns are one colour that stops just beyond
    // them, which covers most of the box and leaves room for some text: the stem of a glyph is one colour
    // too, but nothing lies inside it. Only colours that `standsOut` at the box's top left corner count
    // (a window's own paper is a box too, of no interest).
    static std::vector<SelectionHighlight> in(const QImage& colour, const std::function<bool(QRgb, QPoint)>& standsOut);

    static constexpr int minimumHeight = 8;
    static constexpr int minimumWidth = 4;
};

} // namespace glimmerdeck
