#pragma once

#include <QImage>
#include <QRect>

namespace glimmerdeck {

// Terminals and text editors draw every character in a cell of one width, so their ink repeats at that
// pitch across the whole screen; web pages and dialogs set proportional type, whose ink does not. Small
// text on such a grid reads as well at its own size as enlarged, at a fraction of the cost.
class CharacterGrid {
public:
    // How strongly the ink of `grey` (dark ink on light paper) within `area` repeats at one horizontal
    // pitch between a third of `lineHeight` and a line height and a quarter: the autocorrelation at that
    // pitch of the columns' ink counts, less their local mean. Near 1 for a screen of monospaced text,
    // near 0 for proportional type; 0 when nothing can be measured.
    static double regularity(const QImage& grey, QRect area, int lineHeight);

    // From this regularity on, the text of an area is taken to lie on a character grid.
    static constexpr double monospacedRegularity = 0.72;
};

} // namespace glimmerdeck
