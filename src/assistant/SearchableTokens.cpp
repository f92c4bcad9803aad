/*
 * Walks the lowered topic once by code point, closing a piece at each separator and filtering it
 * there and then.
 */
#include "assistant/SearchableTokens.h"

#include "assistant/WholeWordRange.h"
#include "library/CharacterCount.h"
#include "search/SearchStopWords.h"

namespace glimmerdeck::assistant {

QStringList searchableTokens(QStringView topic) {
    const QString lowered = topic.toString().toLower().normalized(QString::NormalizationForm_C);
    QStringList tokens;
    qsizetype pieceStart = 0;
    qsizetype position = 0;
    const auto endPiece = [&](qsizetype pieceEnd) {
        const QStringView piece = QStringView(lowered).sliced(pieceStart, pieceEnd - pieceStart);
        // Adjacent separators close an empty piece, which the length test drops.
        if (library::characterCount(piece) >= minimumSearchableTokenLength &&
            !search::searchStopWords().contains(piece.toString())) {
            tokens.append(piece.toString());
        }
    };
    while (position < lowered.size()) {
        const qsizetype codePointStart = position;
        const QChar unit = lowered[position++];
        char32_t codePoint = unit.unicode();
        // A surrogate without its partner keeps its own value as the code point, and the bounds
        // check stops a read past the end.
        if (unit.isHighSurrogate() && position < lowered.size() && lowered[position].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, lowered[position++]);
        }
        if (!isAlphanumericScalar(codePoint)) {
            endPiece(codePointStart);
            pieceStart = position;
        }
    }
    // The last piece has no separator behind it, so it is closed here.
    endPiece(lowered.size());
    return tokens;
}

} // namespace glimmerdeck::assistant
