/*
 * Shortens a line by trying its words in order and keeping the longest head that fits together
 * with the ellipsis.
 */
#include "ui/widgets/WordElision.h"

#include <QTextBoundaryFinder>

namespace glimmerdeck::ui {

QString elidedAtWord(const QString& text, const QFontMetricsF& metrics, double width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = QStringLiteral("\u2026");
    QString best;
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // The finder returns -1 once it is past the end, which stops the loop.
    for (qsizetype end = words.toNextBoundary(); end > 0; end = words.toNextBoundary()) {
        if (!words.boundaryReasons().testFlag(QTextBoundaryFinder::EndOfItem)) continue;
        // Punctuation and spaces before the cut are dropped: "downloaded —" reads "downloaded…".
        QString head = text.left(end);
        while (!head.isEmpty() && !head.back().isLetterOrNumber()) head.chop(1);
        if (head.isEmpty()) continue;
        // Later heads are never shorter, so the first one too wide ends the search.
        if (metrics.horizontalAdvance(head + ellipsis) > width) break;
        best = head;
    }
    if (!best.isEmpty()) return best + ellipsis;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

} // namespace glimmerdeck::ui
