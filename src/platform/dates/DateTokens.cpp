/*
 * Cuts a text into tokens in a single pass, then answers questions about them by index. Tokens
 * store only offsets and an attached flag, so their text is always read back from the referenced
 * string. The word and mark checks test the token's kind first, which keeps the unchecked lookup
 * behind them in range.
 */
#include "platform/dates/DateTokens.h"

namespace glimmerdeck::platform {

namespace {

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isWordCharacter(QChar c) { return c.isLetter() || c.isMark(); }

// Signs that make the number glued after them an amount or a count.
bool isAmountSign(QChar c) {
    // The code points past ASCII are the euro, pound and yen signs and the numero sign.
    return c == QLatin1Char('$') || c == QLatin1Char('#') || c == QLatin1Char('+') || c == QChar(0x20AC) ||
           c == QChar(0x00A3) || c == QChar(0x00A5) || c == QChar(0x2116);
}

} // namespace

DateTokens::DateTokens(const QString& text) : m_text(text) {
    // Starts true so that the first token never counts as attached, which canStart relies on.
    bool spaced = true;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isSpace()) {
            spaced = true;
            ++i;
            continue;
        }
        // A character that is neither digit nor letter stays a mark of one UTF-16 unit, so
        // "14.3.26" gives five tokens, the last four attached.
        Token token{Kind::mark, i, i + 1, !spaced};
        if (isAsciiDigit(c)) {
            token.kind = Kind::number;
            while (token.end < text.size() && isAsciiDigit(text[token.end])) ++token.end;
        } else if (isWordCharacter(c)) {
            token.kind = Kind::word;
            while (token.end < text.size() && isWordCharacter(text[token.end])) ++token.end;
        }
        m_tokens.append(token);
        spaced = false;
        i = token.end;
    }
}

// Requires a valid index, unlike the questions that accept one past the end.
QStringView DateTokens::textOf(qsizetype i) const {
    const Token& token = m_tokens[i];
    return QStringView(m_text).mid(token.begin, token.end - token.begin);
}

bool DateTokens::isWord(qsizetype i, QStringView word) const {
    // The closing check makes "May5" fail as the word "may", because the number is glued to it.
    return isWord(i) && textOf(i).compare(word, Qt::CaseInsensitive) == 0 && isClosed(i + 1);
}

std::optional<qsizetype> DateTokens::wordIn(qsizetype i, std::initializer_list<QStringView> words) const {
    qsizetype index = 0;
    for (const QStringView word : words) {
        if (isWord(i, word)) return index;
        ++index;
    }
    return std::nullopt;
}

bool DateTokens::isAttachedMark(qsizetype i, QChar mark) const { return isMark(i) && isAttached(i) && textOf(i)[0] == mark; }

bool DateTokens::isDash(qsizetype i) const {
    if (!isMark(i)) return false;
    const QChar mark = textOf(i)[0];
    return mark == QLatin1Char('-') || mark == QChar(0x2013) || mark == QChar(0x2014);
}

std::optional<int> DateTokens::number(qsizetype i, qsizetype minDigits, qsizetype maxDigits) const {
    if (!isNumber(i)) return std::nullopt;
    const qsizetype digits = textOf(i).size();
    if (digits < minDigits || digits > maxDigits) return std::nullopt;
    // toInt returns 0 on overflow, so callers should keep maxDigits at 9 or less.
    return textOf(i).toInt();
}

bool DateTokens::canStart(qsizetype i) const {
    if (i == 0 || !isAttached(i)) return true;
    if (!isMark(i - 1) || isAmountSign(textOf(i - 1)[0])) return false;
    // A list is written with commas, spaced or not: "2025-05-07,2025-05-14".
    if (textOf(i - 1)[0] == QLatin1Char(',') || textOf(i - 1)[0] == QLatin1Char(';')) return true;
    // An opening bracket before "2026" passes, while the "." in "1.5" does not. Token i - 2 exists
    // whenever i - 1 is attached.
    return !(isAttached(i - 1) && !isMark(i - 2));
}

} // namespace glimmerdeck::platform
