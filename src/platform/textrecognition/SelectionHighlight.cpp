#include "platform/textrecognition/SelectionHighlight.h"

#include <algorithm>
#include <optional>

namespace glimmerdeck {

namespace {

// Pixels of one colour are compared without their alpha byte, which RGB32 leaves undefined.
class Pixels {
public:
    explicit Pixels(const QImage& image)
        : m_bits(image.constBits()), m_stride(image.bytesPerLine()), m_width(image.width()), m_height(image.height()) {}
    int width() const { return m_width; }
    int height() const { return m_height; }
    const QRgb* line(int y) const { return reinterpret_cast<const QRgb*>(m_bits + y * m_stride); }
    QRgb at(int x, int y) const { return line(y)[x] & 0xffffffu; }

private:
    const uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

// How many pixels of row `y` from `left` to `right` are `box`.
int countOn(const Pixels& image, int left, int right, int y, QRgb box) {
    const QRgb* line = image.line(y);
    int count = 0;
    for (int x = left; x <= right; ++x) count += (line[x] & 0xffffffu) == box;
    return count;
}

// The box whose top row is the run of `box` from `left` to `right` on row `top`, if it is one.
std::optional<SelectionHighlight> boxFrom(const Pixels& image, int left, int right, int top, QRgb box) {
    auto is = [&](int x, int y) { return x >= 0 && x < image.width() && image.at(x, y) == box; };
    // Above a corner (the line above may be selected too) and beside it lies something else: the box
    // stands on its paper. Its glyphs may touch its sides and reach beyond them (a cell's text is drawn at
    // fractional advances).
    if (top > 0 && is(left, top - 1) && is(right, top - 1)) return std::nullopt;
    const int width = right - left + 1;
    int bottom = top;
    int sides = 2;
    while (bottom + 1 < image.height() && !is(left - 1, bottom + 1) && !is(right + 1, bottom + 1) &&
           4 * countOn(image, left, right, bottom + 1, box) >= width) {
        ++bottom;
        sides += is(left, bottom) + is(right, bottom);
    }
    const QRect rect(QPoint(left, top), QPoint(right, bottom));
    if (rect.height() < SelectionHighlight::minimumHeight || width < SelectionHighlight::minimumWidth) return std::nullopt;
    if (sides < rect.height() || 4 * countOn(image, left, right, bottom, box) < 3 * width) return std::nullopt;
    long long own = 0;
    for (int y = top; y <= bottom; ++y) own += countOn(image, left, right, y, box);
    const long long area = static_cast<long long>(width) * rect.height();
    // Glyphs cover less than half of the box, and some of it: the stem of a glyph holds nothing.
    if (2 * own < area || 32 * (area - own) < area) return std::nullopt;
    return SelectionHighlight{rect, box};
}

} // namespace

std::vector<SelectionHighlight> SelectionHighlight::in(const QImage& colour, const std::function<bool(QRgb, QPoint)>& standsOut) {
    std::vector<SelectionHighlight> boxes;
    if (colour.format() != QImage::Format_RGB32) return boxes;
    // Boxes may nest (a selection on a window's paper): each is the paper of what lies inside it alone.
    const Pixels pixels(colour);
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* line = pixels.line(y);
        for (int x = 0; x < pixels.width();) {
            const QRgb pixel = line[x] & 0xffffffu;
            int right = x;
            while (right + 1 < pixels.width() && (line[right + 1] & 0xffffffu) == pixel) ++right;
            if (right - x + 1 >= minimumWidth && standsOut(pixel, QPoint(x, y)))
                if (const auto box = boxFrom(pixels, x, right, y, pixel)) boxes.push_back(*box);
            x = right + 1;
        }
    }
    return boxes;
}

} // namespace glimmerdeck
