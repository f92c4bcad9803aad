#pragma once

#include <QImage>
#include <QRect>

namespace glimmerdeck {

// Screens mix light and dark parts (a dark terminal on a light page, a light dialog over a dark editor)
// and colour their text (syntax colours, links). Tesseract reads dark text on light paper best, and a
// grey copy by luminance alone drops blue on black or yellow on white into the paper. So each part of
// the image is measured against its own background: in tiles of a few text lines, the neighbourhood's
// mean grey tells whether the paper there is light or dark, and every pixel's grey is how far any of its
// colour channels stands from that paper (darker on light paper, lighter on dark paper). The result is
// dark ink on white wherever the screen showed text, whatever its colours. A wallpaper or a photo, where no
// colour repeats in a tile or beside it, holds no drawn ink and reads as blank paper, and so
// does the strip of it that a tile at a window's edge holds beyond the edge, and a terminal's cursor
// (CursorBlock). Within a selection's box (SelectionHighlight) the box is the paper.
class TextContrastImage {
public:
    // 8-bit grey, dark ink on light paper; transparent parts read as paper.
    static QImage of(const QImage& image);

    // The typical height in pixels of a line of ink in `grey` (dark ink on light paper) within `area`:
    // the median height of the runs of rows that hold ink, in narrow columns. 0 when too few lines show.
    static int lineHeight(const QImage& grey, QRect area);

    // Side of the square tiles the paper is measured in, and how many tiles either side count with it.
    static constexpr int tileSize = 16;
    static constexpr int neighbourhood = 2;
};

} // namespace glimmerdeck
