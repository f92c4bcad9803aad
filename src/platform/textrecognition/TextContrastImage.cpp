#include "platform/textrecognition/TextContrastImage.h"

#include "platform/textrecognition/CursorBlock.h"
#include "platform/textrecognition/SelectionHighlight.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace glimmerdeck {

namespace {

struct Tile {
    long long greySum = 0;
    int pixels = 0;
    int brightest[3] = {0, 0, 0};    // per channel, red green blue
    int darkest[3] = {255, 255, 255};
};

// The paper of one tile: whether it is dark, and its colour (the lightest, or the darkest, of each
// channel around the tile, which the ink never reaches; or the tile's own flat colour, see below).
struct Paper {
    bool dark = false;
    bool picture = false; // a wallpaper or a photo away from any ink: read as blank paper
    int colour[3] = {255, 255, 255};
    QRect inside; // at a window's edge beside a picture, the part within the window; the rest is paper
};

// The one colour that covers over a third of a tile, when there is one: the paper of a window or a
// page, rather than a wallpaper or a photo, where no colour repeats much. Drawn ink repeats its colour
// too, so a tile without paper but with a colour on a sixteenth of it still holds ink (text on a photo).
struct Flat {
    bool found = false;
    QRgb colour = 0;
    bool repeats = false;
};

bool someColourRepeats(const QImage& colour, QRect tile) {
    std::vector<QRgb> pixels;
    pixels.reserve(std::size_t(tile.width()) * std::size_t(tile.height()));
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        for (int x = tile.left(); x <= tile.right(); ++x) pixels.push_back(line[x] | 0xff000000u);
    }
    std::sort(pixels.begin(), pixels.end());
    const std::size_t enough = std::max<std::size_t>(2, pixels.size() / 16);
    std::size_t run = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        run = i > 0 && pixels[i] == pixels[i - 1] ? run + 1 : 1;
        if (run > enough) return true;
    }
    return false;
}

Flat flatColourOf(const QImage& colour, QRect tile) {
    // Two candidates counted the Misra-Gries way find any colour of more than a third of the pixels.
    QRgb candidate[2] = {0, 0};
    int weight[2] = {0, 0};
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        for (int x = tile.left(); x <= tile.right(); ++x) {
            const QRgb pixel = line[x] | 0xff000000u;
            if (weight[0] > 0 && candidate[0] == pixel) ++weight[0];
            else if (weight[1] > 0 && candidate[1] == pixel) ++weight[1];
            else if (weight[0] == 0) candidate[0] = pixel, weight[0] = 1;
            else if (weight[1] == 0) candidate[1] = pixel, weight[1] = 1;
            else --weight[0], --weight[1];
        }
    }
    Flat best;
    int bestCount = 0;
    for (int k = 0; k < 2; ++k) {
        if (weight[k] == 0) continue;
        int count = 0;
        for (int y = tile.top(); y <= tile.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            for (int x = tile.left(); x <= tile.right(); ++x) count += (line[x] | 0xff000000u) == candidate[k];
        }
        if (count > bestCount) best = {true, candidate[k], true}, bestCount = count;
    }
    if (3 * bestCount <= tile.width() * tile.height()) return {false, 0, someColourRepeats(colour, tile)};
    return best;
}

// The part of a tile at a window's edge that lies within the window: on each side where a picture lies,
// the rows or columns beyond the window's straight edge hold none of the window's paper colour.
QRect insideWindow(const QImage& colour, QRect tile, QRgb paper, const bool pictureBeside[4]) {
    auto rowHolds = [&](int y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        for (int x = tile.left(); x <= tile.right(); ++x)
            if ((line[x] | 0xff000000u) == paper) return true;
        return false;
    };
    auto columnHolds = [&](int x) {
        for (int y = tile.top(); y <= tile.bottom(); ++y)
            if ((reinterpret_cast<const QRgb*>(colour.constScanLine(y))[x] | 0xff000000u) == paper) return true;
        return false;
    };
    QRect inside = tile;
    if (pictureBeside[0]) while (inside.width() > 0 && !columnHolds(inside.left())) inside.setLeft(inside.left() + 1);
    if (pictureBeside[1]) while (inside.height() > 0 && !rowHolds(inside.top())) inside.setTop(inside.top() + 1);
    if (pictureBeside[2]) while (inside.width() > 0 && !columnHolds(inside.right())) inside.setRight(inside.right() - 1);
    if (pictureBeside[3]) while (inside.height() > 0 && !rowHolds(inside.bottom())) inside.setBottom(inside.bottom() - 1);
    return inside;
}

// How far `pixel` stands from `paper` towards ink, 0 to 255: lighter on dark paper, darker on light.
inline int inkOn(QRgb pixel, const Paper& paper) {
    const int channel[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    int ink = 0;
    for (int k = 0; k < 3; ++k) ink = std::max(ink, paper.dark ? channel[k] - paper.colour[k] : paper.colour[k] - channel[k]);
    return std::clamp(ink, 0, 255);
}

// A box as faint as this against its paper stays as it is: too pale to be taken for ink. Its text stands
// at least as much further from the paper.
constexpr int boxAsInk = 32;

QImage opaqueColour(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    QPainter painter(&opaque);
    painter.drawImage(0, 0, image);
    return opaque;
}

} // namespace

QImage TextContrastImage::of(const QImage& image) {
    if (image.isNull()) return {};
    QImage colour = opaqueColour(image);
    CursorBlock::erase(colour);
    const int width = colour.width();
    const int height = colour.height();
    const int columns = (width + tileSize - 1) / tileSize;
    const int rows = (height + tileSize - 1) / tileSize;

    std::vector<Tile> tiles(std::size_t(columns) * std::size_t(rows));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        Tile* rowTiles = &tiles[std::size_t(y / tileSize) * std::size_t(columns)];
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const int channel[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            Tile& tile = rowTiles[x / tileSize];
            tile.greySum += qGray(pixel);
            ++tile.pixels;
            for (int c = 0; c < 3; ++c) {
                tile.brightest[c] = std::max(tile.brightest[c], channel[c]);
                tile.darkest[c] = std::min(tile.darkest[c], channel[c]);
            }
        }
    }

    std::vector<Flat> flats(tiles.size());
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            flats[std::size_t(row) * std::size_t(columns) + std::size_t(column)] =
                flatColourOf(colour, QRect(column * tileSize, row * tileSize, tileSize, tileSize) & colour.rect());
    auto textured = [&](int row, int column) {
        return !flats[std::size_t(row) * std::size_t(columns) + std::size_t(column)].found;
    };
    // A tile of a wallpaper or a photo with no ink in it or beside it.
    auto picture = [&](int row, int column) {
        if (!textured(row, column) || flats[std::size_t(row) * std::size_t(columns) + std::size_t(column)].repeats) return false;
        for (int r = std::max(0, row - 1); r <= std::min(rows - 1, row + 1); ++r)
            for (int c = std::max(0, column - 1); c <= std::min(columns - 1, column + 1); ++c)
                if (textured(r, c) && flats[std::size_t(r) * std::size_t(columns) + std::size_t(c)].repeats) return false;
        return true;
    };

    std::vector<Paper> papers(tiles.size());
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            long long greySum = 0;
            long long pixels = 0;
            Tile around;
            bool nearTexture = false;
            for (int r = std::max(0, row - neighbourhood); r <= std::min(rows - 1, row + neighbourhood); ++r)
                for (int c = std::max(0, column - neighbourhood); c <= std::min(columns - 1, column + neighbourhood); ++c) {
                    nearTexture = nearTexture || textured(r, c);
                    const Tile& tile = tiles[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
                    greySum += tile.greySum;
                    pixels += tile.pixels;
                    for (int k = 0; k < 3; ++k) {
                        around.brightest[k] = std::max(around.brightest[k], tile.brightest[k]);
                        around.darkest[k] = std::min(around.darkest[k], tile.darkest[k]);
                    }
                }
            const std::size_t index = std::size_t(row) * std::size_t(columns) + std::size_t(column);
            Paper& paper = papers[index];
            const Flat& flat = flats[index];
            if (picture(row, column)) {
                paper.picture = true;
                continue;
            }
            if (!flat.found || !nearTexture) {
                paper.dark = greySum < 128 * pixels;
                for (int k = 0; k < 3; ++k) paper.colour[k] = paper.dark ? around.darkest[k] : around.brightest[k];
                continue;
            }
            // Beside a wallpaper or a photo, the mean of the neighbourhood is the wallpaper's: a tile at
            // a window's edge is read against the window's own flat paper instead.
            paper.dark = qGray(flat.colour) < 128;
            paper.colour[0] = qRed(flat.colour);
            paper.colour[1] = qGreen(flat.colour);
            paper.colour[2] = qBlue(flat.colour);
            const bool pictureBeside[4] = {column > 0 && picture(row, column - 1), row > 0 && picture(row - 1, column),
                                           column + 1 < columns && picture(row, column + 1), row + 1 < rows && picture(row + 1, column)};
            if (std::find(pictureBeside, pictureBeside + 4, true) != pictureBeside + 4)
                paper.inside = insideWindow(colour, QRect(column * tileSize, row * tileSize, tileSize, tileSize) & colour.rect(),
                                            flat.colour, pictureBeside);
        }

    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* out = grey.scanLine(y);
        const Paper* rowPapers = &papers[std::size_t(y / tileSize) * std::size_t(columns)];
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const Paper& paper = rowPapers[x / tileSize];
            // Read against any paper, a wallpaper is ink: glued to a window's first glyphs at its edge,
            // and words of noise within it.
            if (paper.picture || (!paper.inside.isNull() && !paper.inside.contains(x, y))) {
                out[x] = 255;
                continue;
            }
            out[x] = uchar(255 - inkOn(pixel, paper));
        }
    }
    // A box that reads as ink against the paper around it, behind text that stands further from that
    // paper than the box (light text on a dark selection, dark text on a light one), is the paper of its
    // text, whose contrast is stretched to the full: a selection's colour may lie close to its text's.
    // A glyph's stem may be taken for a box, but it holds only the paper and the glyph's shading.
    auto paperAt = [&](int x, int y) -> const Paper& {
        return papers[std::size_t(y / tileSize) * std::size_t(columns) + std::size_t(x / tileSize)];
    };
    auto readsAsInk = [&](QRgb pixel, QPoint at) {
        const Paper& paper = paperAt(at.x(), at.y());
        return !paper.picture && (paper.inside.isNull() || paper.inside.contains(at)) && inkOn(pixel, paper) >= boxAsInk;
    };
    for (const SelectionHighlight& box : SelectionHighlight::in(colour, readsAsInk)) {
        auto inkOnBox = [&](QRgb pixel) {
            return std::max({std::abs(qRed(pixel) - qRed(box.colour)), std::abs(qGreen(pixel) - qGreen(box.colour)),
                             std::abs(qBlue(pixel) - qBlue(box.colour))});
        };
        int strongest = 0;
        int strongestOnPaper = 0;
        for (int y = box.rect.top(); y <= box.rect.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            for (int x = box.rect.left(); x <= box.rect.right(); ++x) {
                strongest = std::max(strongest, inkOnBox(line[x]));
                strongestOnPaper = std::max(strongestOnPaper, inkOn(line[x], paperAt(x, y)));
            }
        }
        if (strongestOnPaper < inkOn(box.colour, paperAt(box.rect.left(), box.rect.top())) + boxAsInk) continue;
        for (int y = box.rect.top(); y <= box.rect.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
            uchar* out = grey.scanLine(y);
            for (int x = box.rect.left(); x <= box.rect.right(); ++x)
                if (readsAsInk(box.colour, QPoint(x, y))) out[x] = uchar(255 - inkOnBox(line[x]) * 255 / strongest);
        }
    }
    return grey;
}

int TextContrastImage::lineHeight(const QImage& grey, QRect area) {
    constexpr int columnWidth = 96;
    constexpr int inkBelow = 128;
    constexpr int shortestLine = 4;
    constexpr int tallestLine = 160;
    constexpr std::size_t fewestLines = 5;
    const QRect rect = (area.isEmpty() ? grey.rect() : area) & grey.rect();
    if (grey.format() != QImage::Format_Grayscale8 || rect.isEmpty()) return 0;
    std::vector<int> heights;
    for (int left = rect.left(); left <= rect.right(); left += columnWidth) {
        const int right = std::min(rect.right(), left + columnWidth - 1);
        int run = 0;
        for (int y = rect.top(); y <= rect.bottom() + 1; ++y) {
            bool ink = false;
            if (y <= rect.bottom()) {
                const uchar* row = grey.constScanLine(y);
                for (int x = left; x <= right && !ink; ++x) ink = row[x] < inkBelow;
            }
            if (ink) {
                ++run;
                continue;
            }
            if (run >= shortestLine && run <= tallestLine) heights.push_back(run);
            run = 0;
        }
    }
    if (heights.size() < fewestLines) return 0;
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

} // namespace glimmerdeck
