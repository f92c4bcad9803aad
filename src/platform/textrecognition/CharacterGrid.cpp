/*
 * Measures how evenly spaced the ink of a text area is. It counts the dark pixels of each column,
 * subtracts the local mean, then compares the result with itself shifted by each candidate pitch.
 * The best match, as a share of the unshifted energy, is the answer.
 */
#include "platform/textrecognition/CharacterGrid.h"

#include <algorithm>
#include <vector>

namespace glimmerdeck {

double CharacterGrid::regularity(const QImage& grey, QRect area, int lineHeight) {
    constexpr int inkBelow = 128;
    const QRect rect = (area.isEmpty() ? grey.rect() : area) & grey.rect();
    if (grey.format() != QImage::Format_Grayscale8 || rect.isEmpty() || lineHeight <= 0) return 0;
    const auto width = std::size_t(rect.width());
    std::vector<double> ink(width, 0.0);
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y) + rect.left();
        for (std::size_t x = 0; x < width; ++x) ink[x] += row[x] < inkBelow ? 1.0 : 0.0;
    }
    // Less the mean of a few cells around each column, what stays is the ink's rhythm within the cells,
    // not where the lines begin and end.
    const auto reach = std::size_t(2 * lineHeight);
    std::vector<double> sums(width + 1, 0.0);
    // sums[x] is the ink left of column x, so a window's total takes one subtraction.
    for (std::size_t x = 0; x < width; ++x) sums[x + 1] = sums[x] + ink[x];
    std::vector<double> rhythm(width);
    double energy = 0;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t from = x > reach ? x - reach : 0;
        const std::size_t to = std::min(width, x + reach + 1);
        rhythm[x] = ink[x] - (sums[to] - sums[from]) / double(to - from);
        energy += rhythm[x] * rhythm[x];
    }
    // Blank paper or equally inked columns have no rhythm, and the division below needs a positive
    // energy.
    if (energy <= 0) return 0;
    double best = 0;
    // A line height of 20 tries pitches 6 to 25.
    for (auto pitch = std::size_t(std::max(3, lineHeight / 3)); pitch <= std::size_t(lineHeight + lineHeight / 4) && pitch < width; ++pitch) {
        double sum = 0;
        for (std::size_t x = 0; x + pitch < width; ++x) sum += rhythm[x] * rhythm[x + pitch];
        best = std::max(best, sum / energy);
    }
    return best;
}

} // namespace glimmerdeck
