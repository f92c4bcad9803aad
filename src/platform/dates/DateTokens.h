#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <initializer_list>
#include <optional>

namespace glimmerdeck::platform {

// A text cut into words (letters with their combining marks), numbers (ASCII digits) and single other
// characters, with the questions the date detector asks of them. Token indexes past the end are
// valid questions with negative answers. Holds a reference to the text, which must outlive it.
class DateTokens {
public:
    explicit DateTokens(const QString& text);

    qsizetype size() const { return m_tokens.size(); }
    bool isEmpty() const { return m_tokens.isEmpty(); }
    // UTF-16 offsets of token `i` in the text.
    qsizetype begin(qsizetype i) const { return m_tokens[i].begin; }
    qsizetype end(qsizetype i) const { return m_tokens[i].end; }
    QStringView textOf(qsizetype i) const;

    bool isWord(qsizetype i) const { return is(i, Kind::word); }
    bool isNumber(qsizetype i) const { return is(i, Kind::number); }
    bool isMark(qsizetype i) const { return is(i, Kind::mark); }
    // No space between token `i` and the one before it.
    bool isAttached(qsizetype i) const { return i < size() && m_tokens[i].attached; }

    // Token `i` is `word` (any case) and nothing is glued to its end.
    bool isWord(qsizetype i, QStringView word) const;
    // The first of `words` that token `i` is, by isWord.
    std::optional<qsizetype> wordIn(qsizetype i, std::initializer_list<QStringView> words) const;
    // Token `i` is the mark `mark` glued to the token before it.
    bool isAttachedMark(qsizetype i, QChar mark) const;
    // A hyphen, en dash or em dash.
    bool isDash(qsizetype i) const;
    // A number of `minDigits` to `maxDigits` digits, its value.
    std::optional<int> number(qsizetype i, qsizetype minDigits, qsizetype maxDigits) const;
    // A word or a number glued to the token before it.
    bool isAttachedWordOrNumber(qsizetype i) const { return isAttached(i) && !isMark(i); }

    // An expression may start at token `i`: nothing glued to its start, neither a word or number nor a
    // mark other than a comma or semicolon glued to one ("1.5.3.24"), nor a sign that makes a number an
    // amount or a count ("$2025").
    bool canStart(qsizetype i) const;
    // An expression ending before token `end` stands apart: no word or number is glued to it.
    bool isClosed(qsizetype end) const { return !isAttachedWordOrNumber(end); }
    // The mark `mark` glued to the end of an expression ending before `end`, with a word or number glued
    // after it: the expression is the head of a longer run ("2024-03-05-01", "2025.5").
    bool continuesWith(qsizetype end, QChar mark) const { return isAttachedMark(end, mark) && isAttachedWordOrNumber(end + 1); }

private:
    enum class Kind { word, number, mark };
    struct Token {
        Kind kind;
        qsizetype begin;
        qsizetype end;
        bool attached;
    };
    bool is(qsizetype i, Kind kind) const { return i >= 0 && i < size() && m_tokens[i].kind == kind; }

    const QString& m_text;
    QList<Token> m_tokens;
};

} // namespace glimmerdeck::platform
