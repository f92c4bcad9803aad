#include "platform/textrecognition/CursorBlock.h"

#include <QRect>

#include <algorithm>
#include <optional>
#include <vector>

namespace glimmerdeck {

namespace {

// Pixels of one colour are compared without their alpha byte, which RGB32 leaves undefined.
QRgb at(const QImage& image, int x, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] & 0xffffffu;
}

struct Box {
    QRect rect;
    QRgb paper = 0;
};

class BoxFinder {
public:
    explicit BoxFinder(const QImage& colour) : m_image(colour) {}

    // The box whose top edge is the run of one colour from `left` to `right` on row `top`, if it is one.
    std::optional<Box> from(int left, int right, int top) const {
        const QRgb ink = at(m_image, left, top);
        const int width = right - left + 1;
        int edge = 0; // how many rows the top edge is thick
        while (edge <= CursorBlock::maximumHeight && top + edge < m_image.height() && full(left, right, top + edge, ink))
            ++edge;
        int height = edge;
        std::optional<QRgb> inside;
        if (4 * edge <= width) { // an outline: rows of its two sides, then its bottom edge
            int sides = 0;
            while (height <= CursorBlock::maximumHeight && top + height < m_image.height()) {
                const std::optional<QRgb> paper = sidesOnly(left, right, top + height, edge, ink);
                if (!paper || (inside && *inside != *paper)) break;
                inside = paper;
                ++height;
                ++sides;
            }
            if (sides == 0) return std::nullopt;
            int bottom = 0;
            while (bottom <= edge && top + height < m_image.height() && full(left, right, top + height, ink)) {
                ++height;
                ++bottom;
            }
            if (bottom == 0 || bottom > edge) return std::nullopt;
        }
        if (height < CursorBlock::minimumHeight || height > CursorBlock::maximumHeight) return std::nullopt;
        if (width < CursorBlock::narrowest * height || width > CursorBlock::widest * height) return std::nullopt;
        if (top + height < m_image.height() && holds(left - 1, right + 1, top + height, ink)) return std::nullopt;
        const QRect rect(left, top, width, height);
        const std::optional<QRgb> paper = paperAround(rect);
        if (!paper || (inside && *inside != *paper)) return std::nullopt;
        return Box{rect, *paper};
    }

    // Whether row `y` holds `ink` anywhere from `left` to `right`.
    bool holds(int left, int right, int y, QRgb ink) const {
        for (int x = std::max(0, left); x <= std::min(m_image.width() - 1, right); ++x)
            if (at(m_image, x, y) == ink) return true;
        return false;
    }

private:
    // Row `y` is `ink` from `left` to `right` and not beyond.
    bool full(int left, int right, int y, QRgb ink) const {
        for (int x = left; x <= right; ++x)
            if (at(m_image, x, y) != ink) return false;
        return !beyond(left, right, y, ink);
    }

    bool beyond(int left, int right, int y, QRgb ink) const {
        return (left > 0 && at(m_image, left - 1, y) == ink) || (right + 1 < m_image.width() && at(m_image, right + 1, y) == ink);
    }

    // Row `y` is `ink` on `edge` pixels at either end and one other colour between: that colour.
    std::optional<QRgb> sidesOnly(int left, int right, int y, int edge, QRgb ink) const {
        for (int k = 0; k < edge; ++k)
            if (at(m_image, left + k, y) != ink || at(m_image, right - k, y) != ink) return std::nullopt;
        if (beyond(left, right, y, ink)) return std::nullopt;
        const QRgb paper = at(m_image, left + edge, y);
        if (paper == ink) return std::nullopt;
        for (int x = left + edge + 1; x <= right - edge; ++x)
            if (at(m_image, x, y) != paper) return std::nullopt;
        return paper;
    }

    // The colour of nearly all the pixels just left and right of `rect`, when one colour is: the paper.
    // Beside anything else drawn the box is part of something larger. Above and below, the row may be
    // the edge of the window (the cursor of a first row fills its cell up to it).
    std::optional<QRgb> paperAround(QRect rect) const {
        std::vector<QRgb> ring;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (const int x : {rect.left() - 1, rect.right() + 1})
                if (x >= 0 && x < m_image.width()) ring.push_back(at(m_image, x, y));
        if (ring.empty()) return std::nullopt;
        std::sort(ring.begin(), ring.end());
        QRgb commonest = ring.front();
        std::size_t most = 0;
        for (std::size_t i = 0, run = 0; i < ring.size(); ++i) {
            run = i > 0 && ring[i] == ring[i - 1] ? run + 1 : 1;
            if (run > most) most = run, commonest = ring[i];
        }
        if (10 * most < 9 * ring.size()) return std::nullopt;
        return commonest;
    }

    const QImage& m_image;
};

void paint(QImage& colour, const Box& box) {
    for (int y = box.rect.top(); y <= box.rect.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(colour.scanLine(y));
        std::fill(line + box.rect.left(), line + box.rect.right() + 1, box.paper | 0xff000000u);
    }
}

} // namespace

void CursorBlock::erase(QImage& colour) {
    if (colour.format() != QImage::Format_RGB32) return;
    const BoxFinder finder(colour);
    const int narrowestWidth = int(narrowest * minimumHeight);
    const int widestWidth = int(widest * maximumHeight);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width();) {
            const QRgb ink = at(colour, x, y);
            int right = x;
            while (right + 1 < colour.width() && at(colour, right + 1, y) == ink) ++right;
            const int width = right - x + 1;
            // Only the top edge of a box can start one: nothing of its colour lies just above it. A box
            // is painted over at once, so that the paper inside an outline is not taken for a box too.
            if (width >= narrowestWidth && width <= widestWidth && (y == 0 || !finder.holds(x - 1, right + 1, y - 1, ink)))
                if (const std::optional<Box> box = finder.from(x, right, y)) paint(colour, *box);
            x = right + 1;
        }
}

} // namespace glimmerdeck
