#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>

namespace glimmerdeck {

// One line as the page layout analysis read it: its text, its pixels and the text block it belongs to.
struct RecognisedLine {
    QString text;
    QRect box;
    int block = 0;
};

// Code views put a column of line numbers left of the code. The layout analysis reads that column as a
// block of its own, or drops its one-digit numbers as noise, so a number ends up far from its code.
// This finds such a column beside a block of lines, reads it row by row, and puts every number back at
// the head of the line beside it, the lines top to bottom. Other layouts pass through unchanged.
class LineNumberGutter {
public:
    // Reads a rectangle of the image as one block of rows, in image pixels.
    using RowReader = std::function<QList<RecognisedLine>(QRect)>;

    // `grey` is the image as recognised (dark ink on light paper), `area` the part of it that was read.
    static QList<RecognisedLine> joined(const QList<RecognisedLine>& lines, const QImage& grey, QRect area,
                                        const RowReader& readRows);

    // The column of ink left of a block's lines that lines up with them as line numbers do, padded for
    // reading; empty when there is none.
    static QRect columnBeside(const QList<RecognisedLine>& blockLines, const QImage& grey, QRect area);

    static bool isLineNumber(const QString& text);

    // Fewest rows that make a column of numbers a gutter rather than stray digits.
    static constexpr int minimumRows = 3;
};

} // namespace glimmerdeck
