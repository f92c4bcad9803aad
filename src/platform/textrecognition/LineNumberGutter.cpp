#include "platform/textrecognition/LineNumberGutter.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace glimmerdeck {

namespace {

// How far left of a block a gutter may start, and how wide it may be, in line heights.
constexpr int searchWidthInLines = 8;
constexpr int maximumWidthInLines = 6;
// How much darker than the paper a pixel must be to count as ink (gutters are drawn dim).
constexpr int inkContrast = 48;

bool startsWithLineNumber(const QString& text) {
    return LineNumberGutter::isLineNumber(text.section(QLatin1Char(' '), 0, 0));
}

int medianHeight(const QList<RecognisedLine>& lines) {
    std::vector<int> heights;
    for (const auto& line : lines) heights.push_back(line.box.height());
    std::nth_element(heights.begin(), heights.begin() + long(heights.size() / 2), heights.end());
    return std::max(1, heights[heights.size() / 2]);
}

int verticalOverlap(QRect a, QRect b) {
    return std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
}

} // namespace

bool LineNumberGutter::isLineNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\d{1,6}$"));
    return number.match(text).hasMatch();
}

QRect LineNumberGutter::columnBeside(const QList<RecognisedLine>& blockLines, const QImage& grey, QRect area) {
    QList<RecognisedLine> code;
    for (const auto& line : blockLines)
        if (!line.text.isEmpty() && !isLineNumber(line.text)) code.append(line);
    if (code.size() < minimumRows || grey.format() != QImage::Format_Grayscale8) return {};

    const int h = medianHeight(code);
    // Lines that already begin with their number span the gutter; the code starts where the others do.
    int codeLeft = area.right() + 1;
    int top = area.bottom();
    int bottom = area.top();
    for (const auto& line : code) {
        if (!startsWithLineNumber(line.text)) codeLeft = std::min(codeLeft, line.box.left());
        top = std::min(top, line.box.top());
        bottom = std::max(bottom, line.box.bottom());
    }
    const int stripLeft = std::max(area.left(), codeLeft - searchWidthInLines * h);
    // Antialiasing puts faint ink a pixel or two left of the boxes Tesseract gives.
    const int stripRight = codeLeft - 1 - std::max(1, h / 5);
    top = std::max(top, area.top());
    bottom = std::min(bottom, area.bottom());
    if (stripRight - stripLeft < h || bottom < top) return {};

    // The paper is the strip's commonest grey.
    std::array<int, 256> histogram{};
    for (int y = top; y <= bottom; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = stripLeft; x <= stripRight; ++x) ++histogram[row[x]];
    }
    const int paper = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    const int ink = paper - inkContrast;
    if (ink <= 0) return {};
    auto inkIn = [&](int left, int right, int fromY, int toY) {
        for (int y = std::max(fromY, area.top()); y <= std::min(toY, area.bottom()); ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = left; x <= right; ++x)
                if (row[x] < ink) return true;
        }
        return false;
    };

    int right = stripRight;
    while (right >= stripLeft && !inkIn(right, right, top, bottom)) --right;
    if (right < stripLeft || codeLeft - right < std::max(2, h * 3 / 10)) return {};
    // Walk left over the digits until a gap of a line height; a column that runs on to the strip's edge
    // is the text of a neighbouring column, not a gutter.
    auto leftEdge = [&](int fromY, int toY) -> std::optional<int> {
        int edge = right;
        int gap = 0;
        for (int x = right - 1; x >= stripLeft && gap < h; --x) {
            if (inkIn(x, x, fromY, toY)) {
                edge = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        if ((gap < h && stripLeft > area.left()) || right - edge + 1 > maximumWidthInLines * h) return std::nullopt;
        return edge;
    };
    const std::optional<int> blockLeft = leftEdge(top, bottom);
    if (!blockLeft) return {};
    int left = *blockLeft;
    int besideLines = 0;
    for (const auto& line : code)
        if (inkIn(left, right, line.box.top(), line.box.bottom())) ++besideLines;
    if (besideLines < minimumRows || 2 * besideLines < code.size()) return {};

    // The column runs on above and below the block where the layout analysis cut the code into several;
    // longer numbers there reach further left. Where it runs into wider text (a tab bar, a heading), the
    // block's own rows are read.
    int first = top;
    for (int y = top - 1; y >= area.top() && first - y <= 2 * h; --y)
        if (inkIn(left, right, y, y)) first = y;
    int last = bottom;
    for (int y = bottom + 1; y <= area.bottom() && y - last <= 2 * h; ++y)
        if (inkIn(left, right, y, y)) last = y;
    if (const std::optional<int> columnLeft = leftEdge(first, last)) {
        left = *columnLeft;
    } else {
        first = top;
        last = bottom;
    }

    const int pad = h / 2;
    const QRect column(QPoint(std::max(stripLeft, left - pad), first - pad),
                       QPoint(right + std::min(pad, (codeLeft - right) / 2), last + pad));
    return column & area;
}

QList<RecognisedLine> LineNumberGutter::joined(const QList<RecognisedLine>& lines, const QImage& grey, QRect area,
                                               const RowReader& readRows) {
    QList<RecognisedLine> result = lines;
    QList<int> done;
    bool gutterRead = false;
    for (int index = 0; index < result.size(); ++index) {
        const int block = result[index].block;
        if (done.contains(block)) continue;
        done.append(block);
        QList<RecognisedLine> blockLines;
        for (const auto& line : result)
            if (line.block == block) blockLines.append(line);
        const QRect column = columnBeside(blockLines, grey, area);
        if (column.isEmpty()) continue;
        QList<RecognisedLine> numbers;
        for (const auto& row : readRows(column))
            if (isLineNumber(row.text)) numbers.append(row);
        if (numbers.size() < minimumRows) continue;

        // The code beside the column: every block that starts close right of it and shares its rows.
        const int reach = column.right() + searchWidthInLines * medianHeight(numbers);
        QList<int> codeBlocks;
        for (const auto& line : result) {
            if (codeBlocks.contains(line.block) || line.box.left() <= column.right() || line.box.left() > reach ||
                line.box.bottom() < column.top() || line.box.top() > column.bottom() || isLineNumber(line.text))
                continue;
            codeBlocks.append(line.block);
        }
        // The numbers read before, wherever the layout analysis put them, give way to the rows read now.
        auto inColumn = [&](const RecognisedLine& line) {
            return isLineNumber(line.text) && column.contains(line.box.center());
        };
        QList<RecognisedLine> rows;
        for (const auto& line : result)
            if (codeBlocks.contains(line.block) && !inColumn(line)) rows.append(line);
        for (const auto& number : numbers) {
            RecognisedLine* beside = nullptr;
            int best = 0;
            for (auto& row : rows) {
                const int overlap = verticalOverlap(number.box, row.box);
                if (2 * overlap < std::min(number.box.height(), row.box.height()) || overlap <= best) continue;
                best = overlap;
                beside = &row;
            }
            if (!beside) {
                // A number of rows a block before this one already holds stays where it is.
                const bool placed = std::any_of(result.begin(), result.end(), [&](const RecognisedLine& line) {
                    return !codeBlocks.contains(line.block) && !inColumn(line) && line.text.section(QLatin1Char(' '), 0, 0) == number.text &&
                           2 * verticalOverlap(number.box, line.box) >= std::min(number.box.height(), line.box.height());
                });
                if (placed) continue;
                RecognisedLine alone = number;
                alone.block = block;
                rows.append(alone);
            } else if (beside->box.left() > column.right() && !beside->text.isEmpty() &&
                       !startsWithLineNumber(beside->text)) {
                beside->text = number.text + QLatin1Char(' ') + beside->text;
                beside->box = beside->box.united(number.box);
            } // else the line already begins with its number
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const RecognisedLine& a, const RecognisedLine& b) { return a.box.top() < b.box.top(); });
        for (auto& row : rows) row.block = block;

        // The rows take the place of the first line they replace.
        QList<RecognisedLine> next;
        bool placed = false;
        for (const auto& line : result) {
            const bool replaced = codeBlocks.contains(line.block) || inColumn(line);
            if (replaced && !placed) {
                next.append(rows);
                placed = true;
                index = int(next.size()) - 1;
            }
            if (!replaced) next.append(line);
        }
        result = std::move(next);
        done.append(codeBlocks);
        gutterRead = true;
    }
    // The layout analysis may also have read a stretch of the column as one line of numbers, which the
    // rows now hold each at its own line.
    if (gutterRead)
        result.removeIf([](const RecognisedLine& line) {
            const QStringList words = line.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return words.size() >= minimumRows && std::all_of(words.begin(), words.end(), isLineNumber);
        });
    return result;
}

} // namespace glimmerdeck
