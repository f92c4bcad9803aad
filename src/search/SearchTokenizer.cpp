/*
 * Text is lower-cased once and then scanned code point by code point; a token opens at the first
 * letter or number and closes at the next separator or the end of the text. The scan hands out
 * views into the lower-cased string, so each public function keeps that string in a local for as
 * long as the views are read. The functions differ in what they do with a view: pass it on, copy
 * it into a list, or gather all of them for TextIndexUpdate::fromViews.
 */
#include "search/SearchTokenizer.h"

#include "library/CharacterCount.h"

namespace glimmerdeck::search {

namespace {

enum class CodePointKind { separator, wordCharacter, combiningMark };

// ASCII is decided by range, without asking for the Unicode category.
CodePointKind kindOf(char32_t codePoint) {
    if (codePoint < 0x80) {
        const bool alphanumeric = (codePoint >= u'a' && codePoint <= u'z') || (codePoint >= u'A' && codePoint <= u'Z') ||
                                  (codePoint >= u'0' && codePoint <= u'9');
        return alphanumeric ? CodePointKind::wordCharacter : CodePointKind::separator;
    }
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return CodePointKind::wordCharacter;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return CodePointKind::combiningMark;
    default:
        return CodePointKind::separator;
    }
}

// The tokens of text that is lower-cased already, as views into it.
template <typename Sink> void forEachTokenOfLowerCased(QStringView view, Sink&& sink) {
    // Start of the open token, or -1 while the scan is between tokens.
    qsizetype tokenStart = -1;
    auto finishToken = [&](qsizetype end) {
        if (tokenStart < 0) return;
        const QStringView token = view.sliced(tokenStart, end - tokenStart);
        // The length test is the cheap one and rules out single code units. The second rules out
        // pieces such as an "e" with a combining accent: two code units, but one character.
        if (token.size() >= 2 && library::characterCount(token) >= 2) sink(token);
        tokenStart = -1;
    };
    for (qsizetype i = 0; i < view.size();) {
        char32_t codePoint = view[i].unicode();
        qsizetype width = 1;
        // A surrogate without its partner stays a code point of width 1; its category is none of
        // those listed in kindOf, so it separates.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(view[i], view[i + 1]);
            width = 2;
        }
        switch (kindOf(codePoint)) {
        case CodePointKind::wordCharacter:
            if (tokenStart < 0) tokenStart = i;
            break;
        case CodePointKind::combiningMark:
            break; // part of the character before it; outside a word it is skipped
        case CodePointKind::separator:
            finishToken(i);
            break;
        }
        i += width;
    }
    // The last token may have no separator after it.
    finishToken(view.size());
}

// Most texts come lower-cased already (the index is fed normalised text): those are read where they
// lie instead of being copied.
QString lowerCased(QStringView text) {
    // Wraps the caller's memory without copying. When it is returned as is, the result still
    // points there, so `text` must outlive it.
    const QString raw = QString::fromRawData(text.constData(), text.size());
    return raw.isLower() ? raw : raw.toLower();
}

} // namespace

void forEachSearchToken(QStringView text, const std::function<void(QStringView)>& sink) {
    const QString lower = lowerCased(text);
    forEachTokenOfLowerCased(lower, sink);
}

QStringList tokenizeSearchText(QStringView text) {
    QStringList tokens;
    forEachSearchToken(text, [&](QStringView token) { tokens.append(token.toString()); });
    return tokens;
}

TextIndexUpdate makeTextIndexUpdate(const QString& assetID, QStringView text) {
    const QString lower = lowerCased(text);
    std::vector<QStringView> tokens;
    // A guess of one token per six code units; it only saves reallocations, and more tokens still
    // fit.
    tokens.reserve(std::size_t(lower.size() / 6));
    forEachTokenOfLowerCased(lower, [&](QStringView token) { tokens.push_back(token); });
    return TextIndexUpdate::fromViews(assetID, tokens);
}

} // namespace glimmerdeck::search
