#include "platform/dates/DateDetector.h"

#include "platform/dates/DateFormatter.h"
#include "platform/dates/GregorianCalendar.h"
#include "platform/dates/MonthNames.h"

#include <algorithm>
#include <optional>

namespace glimmerdeck::platform {

namespace {

// A word (letters with their combining marks), a number (ASCII digits) or one other character.
struct Token {
    enum class Kind { word, number, mark };
    Kind kind;
    qsizetype begin;
    qsizetype end;
    bool attached; // no space between this token and the one before it
};

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isWordCharacter(QChar c) { return c.isLetter() || c.isMark(); }

QList<Token> tokenize(const QString& text) {
    QList<Token> tokens;
    bool spaced = true;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c.isSpace()) {
            spaced = true;
            ++i;
            continue;
        }
        Token token{Token::Kind::mark, i, i + 1, !spaced};
        if (isAsciiDigit(c)) {
            token.kind = Token::Kind::number;
            while (token.end < text.size() && isAsciiDigit(text[token.end])) ++token.end;
        } else if (isWordCharacter(c)) {
            token.kind = Token::Kind::word;
            while (token.end < text.size() && isWordCharacter(text[token.end])) ++token.end;
        }
        tokens.append(token);
        spaced = false;
        i = token.end;
    }
    return tokens;
}

QLatin1StringView ordinalEnding(int day) {
    if (day % 100 >= 11 && day % 100 <= 13) return QLatin1StringView("th");
    switch (day % 10) {
    case 1: return QLatin1StringView("st");
    case 2: return QLatin1StringView("nd");
    case 3: return QLatin1StringView("rd");
    default: return QLatin1StringView("th");
    }
}

// A day named by the text, with the token after its expression.
struct Named {
    qsizetype end = 0;
    int month = 0;
    int day = 0;
    std::optional<int> year{};  // absent when the text gives none
    int relativeDays = 0;       // today/yesterday/tomorrow: offset from today
    bool isRelative = false;
};

// Matches the expression forms at one token; holds no state of its own.
class Matcher {
public:
    Matcher(const QString& text, const QList<Token>& tokens, const MonthNames& months, bool monthFirstNumbers)
        : m_text(text), m_tokens(tokens), m_months(months), m_monthFirstNumbers(monthFirstNumbers) {}

    std::optional<Named> at(qsizetype i) const {
        if (!canStart(i)) return std::nullopt;
        return expressionAt(i);
    }

    // The token after "X to", "X - " or "X until" when token `i` is such a separator; a dash may be
    // glued to the dates around it.
    std::optional<qsizetype> afterRangeSeparator(qsizetype i) const {
        if (!exists(i)) return std::nullopt;
        if (isKind(i, Token::Kind::mark)) {
            const QChar mark = textOf(i)[0];
            const bool dash = mark == QLatin1Char('-') || mark == QChar(0x2013) || mark == QChar(0x2014);
            if (dash && exists(i + 1) && m_tokens[i + 1].kind != Token::Kind::mark) return i + 1;
            return std::nullopt;
        }
        if (isWord(i, u"to") || isWord(i, u"until") || isWord(i, u"through") || isWord(i, u"till") ||
            isWord(i, u"bis")) {
            if (!exists(i + 1) || m_tokens[i + 1].attached) return std::nullopt;
            return i + 1;
        }
        return std::nullopt;
    }
    // The second date of a range; it starts right after the separator.
    std::optional<Named> rangeEndAt(qsizetype i) const { return expressionAt(i); }
    bool isWord(qsizetype i, QStringView word) const {
        return isKind(i, Token::Kind::word) && textOf(i).compare(word, Qt::CaseInsensitive) == 0 && isClosed(i + 1);
    }

private:
    std::optional<Named> expressionAt(qsizetype i) const {
        if (auto named = relative(i)) return named;
        if (auto named = iso(i)) return named;
        if (auto named = dotted(i)) return named;
        if (auto named = slashed(i)) return named;
        if (auto named = dayFirst(i)) return named;
        return monthFirst(i);
    }

    QStringView textOf(qsizetype i) const {
        const Token& token = m_tokens[i];
        return QStringView(m_text).mid(token.begin, token.end - token.begin);
    }
    bool exists(qsizetype i) const { return i < m_tokens.size(); }
    bool isKind(qsizetype i, Token::Kind kind) const { return exists(i) && m_tokens[i].kind == kind; }
    bool isAttachedMark(qsizetype i, QChar mark) const {
        return isKind(i, Token::Kind::mark) && m_tokens[i].attached && textOf(i)[0] == mark;
    }
    std::optional<int> number(qsizetype i, qsizetype minDigits, qsizetype maxDigits) const {
        if (!isKind(i, Token::Kind::number)) return std::nullopt;
        const qsizetype digits = textOf(i).size();
        if (digits < minDigits || digits > maxDigits) return std::nullopt;
        return textOf(i).toInt();
    }
    std::optional<int> month(qsizetype i) const {
        if (!isKind(i, Token::Kind::word)) return std::nullopt;
        return m_months.indexOf(textOf(i).toString());
    }
    bool isAttachedWordOrNumber(qsizetype i) const {
        return exists(i) && m_tokens[i].attached && m_tokens[i].kind != Token::Kind::mark;
    }
    // Nothing glued to the expression's start: no word or number, nor a mark glued to one ("1.5.3.24").
    bool canStart(qsizetype i) const {
        if (i == 0 || !m_tokens[i].attached) return true;
        if (m_tokens[i - 1].kind != Token::Kind::mark) return false;
        return !(m_tokens[i - 1].attached && m_tokens[i - 2].kind != Token::Kind::mark);
    }
    // The expression ends before token `end`: no word or number glued to it.
    bool isClosed(qsizetype end) const { return !isAttachedWordOrNumber(end); }

    // After a day number: an attached ordinal ending that fits it, if any. Nothing when another word
    // is glued to the number ("5pm").
    std::optional<qsizetype> afterOrdinal(qsizetype i, int day) const {
        if (!isAttachedWordOrNumber(i)) return i;
        if (isKind(i, Token::Kind::word) && textOf(i).compare(ordinalEnding(day), Qt::CaseInsensitive) == 0) return i + 1;
        return std::nullopt;
    }
    // "[,] <yyyy>" after a day; the token after the year and the year, or nothing.
    std::optional<std::pair<qsizetype, int>> yearAfter(qsizetype i) const {
        const bool comma = isAttachedMark(i, QLatin1Char(','));
        const qsizetype at = comma ? i + 1 : i;
        const auto year = number(at, 4, 4);
        if (!year || (!comma && m_tokens[at].attached) || !isClosed(at + 1)) return std::nullopt;
        return std::pair(at + 1, *year);
    }
    std::optional<Named> withOptionalYear(qsizetype end, int monthIndex, int day) const {
        if (const auto year = yearAfter(end)) return Named{.end = year->first, .month = monthIndex + 1, .day = day, .year = year->second};
        if (!isClosed(end)) return std::nullopt;
        return Named{.end = end, .month = monthIndex + 1, .day = day};
    }

    std::optional<Named> relative(qsizetype i) const {
        if (!isKind(i, Token::Kind::word) || !isClosed(i + 1)) return std::nullopt;
        static const std::pair<QLatin1StringView, int> words[] = {
            {QLatin1StringView("today"), 0}, {QLatin1StringView("yesterday"), -1}, {QLatin1StringView("tomorrow"), 1}};
        for (const auto& [word, offset] : words) {
            if (textOf(i).compare(word, Qt::CaseInsensitive) == 0) {
                return Named{.end = i + 1, .relativeDays = offset, .isRelative = true};
            }
        }
        return std::nullopt;
    }

    std::optional<Named> dotted(qsizetype i) const {
        const auto day = number(i, 1, 2);
        if (!day || !isAttachedMark(i + 1, QLatin1Char('.'))) return std::nullopt;
        const auto monthNumber = number(i + 2, 1, 2);
        if (!monthNumber || !m_tokens[i + 2].attached || !isAttachedMark(i + 3, QLatin1Char('.'))) return std::nullopt;
        const auto year = number(i + 4, 2, 4);
        if (!year || !m_tokens[i + 4].attached || textOf(i + 4).size() == 3) return std::nullopt;
        const qsizetype end = i + 5;
        // Not the start of a longer run of numbers such as "5.3.24.1".
        if (!isClosed(end) || (isAttachedMark(end, QLatin1Char('.')) && isAttachedWordOrNumber(end + 1)))
            return std::nullopt;
        return Named{.end = end, .month = *monthNumber, .day = *day, .year = DateDetector::expandTwoDigitYear(*year)};
    }

    // yyyy-M-d or yyyy/M/d.
    std::optional<Named> iso(qsizetype i) const {
        const auto year = number(i, 4, 4);
        if (!year || !exists(i + 1)) return std::nullopt;
        const QChar separator = isKind(i + 1, Token::Kind::mark) ? textOf(i + 1)[0] : QChar();
        if (separator != QLatin1Char('-') && separator != QLatin1Char('/')) return std::nullopt;
        if (!isAttachedMark(i + 1, separator)) return std::nullopt;
        const auto monthNumber = number(i + 2, 1, 2);
        if (!monthNumber || !m_tokens[i + 2].attached || !isAttachedMark(i + 3, separator)) return std::nullopt;
        const auto day = number(i + 4, 1, 2);
        if (!day || !m_tokens[i + 4].attached) return std::nullopt;
        const qsizetype end = i + 5;
        if (!isClosed(end) || (isAttachedMark(end, separator) && isAttachedWordOrNumber(end + 1))) return std::nullopt;
        return Named{.end = end, .month = *monthNumber, .day = *day, .year = *year};
    }

    // a/b[/yy|yyyy] in the locale's order; a pair that fits only one order is read that way.
    std::optional<Named> slashed(qsizetype i) const {
        const auto first = number(i, 1, 2);
        if (!first || !isAttachedMark(i + 1, QLatin1Char('/'))) return std::nullopt;
        const auto second = number(i + 2, 1, 2);
        if (!second || !m_tokens[i + 2].attached) return std::nullopt;
        qsizetype end = i + 3;
        std::optional<int> year;
        if (isAttachedMark(end, QLatin1Char('/')) && isAttachedWordOrNumber(end + 1)) {
            year = number(end + 1, 2, 4);
            if (!year || textOf(end + 1).size() == 3) return std::nullopt;
            year = DateDetector::expandTwoDigitYear(*year);
            end += 2;
        }
        if (!isClosed(end) || (isAttachedMark(end, QLatin1Char('/')) && isAttachedWordOrNumber(end + 1)))
            return std::nullopt;
        const bool monthFirst = *second > 12 || (*first <= 12 && m_monthFirstNumbers);
        return Named{.end = end, .month = monthFirst ? *first : *second, .day = monthFirst ? *second : *first, .year = year};
    }

    std::optional<Named> dayFirst(qsizetype i) const {
        const auto day = number(i, 1, 2);
        if (!day) return std::nullopt;
        auto next = afterOrdinal(i + 1, *day);
        if (!next) return std::nullopt;
        if (isAttachedMark(*next, QLatin1Char('.'))) ++*next;
        const auto monthIndex = month(*next);
        if (!monthIndex || m_tokens[*next].attached) return std::nullopt;
        qsizetype end = *next + 1;
        if (isAttachedMark(end, QLatin1Char('.'))) ++end;
        return withOptionalYear(end, *monthIndex, *day);
    }

    std::optional<Named> monthFirst(qsizetype i) const {
        const auto monthIndex = month(i);
        if (!monthIndex) return std::nullopt;
        qsizetype next = i + 1;
        if (isAttachedMark(next, QLatin1Char('.'))) ++next;
        const auto day = number(next, 1, 2);
        if (!day || m_tokens[next].attached) return std::nullopt;
        const auto end = afterOrdinal(next + 1, *day);
        if (!end) return std::nullopt;
        return withOptionalYear(*end, *monthIndex, *day);
    }

    const QString& m_text;
    const QList<Token>& m_tokens;
    const MonthNames& m_months;
    bool m_monthFirstNumbers;
};

// Whether the locale writes a numeric day month first (en_US "3/5/24") rather than day first.
bool writesMonthFirst(const CalendarLocale& calendar) {
    const auto pattern = DateFormatter::patternForTemplate(QStringLiteral("yMd"), calendar);
    if (!pattern) return false;
    const qsizetype month = pattern->indexOf(QLatin1Char('M'));
    const qsizetype day = pattern->indexOf(QLatin1Char('d'));
    return month >= 0 && day >= 0 && month < day;
}

std::optional<QDateTime> firstInstant(const Named& named, const GregorianCalendar& calendar, const CalendarDay& today) {
    if (named.isRelative) return calendar.startOfDay(calendar.addingDays(today, named.relativeDays));
    if (named.year) return calendar.startOfDay({*named.year, named.month, named.day});
    // A leap day waits at most eight years for its next occurrence (1896 to 1904, 2096 to 2104).
    for (int year = today.year; year <= today.year + 8; ++year) {
        if (auto instant = calendar.startOfDay({year, named.month, named.day})) return instant;
    }
    return std::nullopt;
}

} // namespace

DateDetector::DateDetector(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

const DateDetector& DateDetector::shared() {
    static const DateDetector detector(Clock::system());
    return detector;
}

QList<DetectedDate> DateDetector::dates(const QString& text, const CalendarLocale& calendar) const {
    return dates(text, calendar, m_clock->wallNow());
}

QList<DetectedDate> DateDetector::dates(const QString& text, const CalendarLocale& calendarLocale,
                                        const QDateTime& now) const {
    const QList<Token> tokens = tokenize(text);
    if (tokens.isEmpty()) return {};
    const MonthNames months = MonthNames::of(calendarLocale);
    const GregorianCalendar calendar(calendarLocale);
    const CalendarDay today = calendar.day(now).value_or(CalendarDay{});
    const Matcher matcher(text, tokens, months, writesMonthFirst(calendarLocale));

    // An expression: its first and end tokens, its first day and the span to its last day.
    struct Expression {
        qsizetype first;
        qsizetype end;
        QDateTime date;
        std::chrono::seconds duration{0};
    };
    const auto single = [&](qsizetype i, std::optional<Named> named) -> std::optional<Expression> {
        const auto instant = named ? firstInstant(*named, calendar, today) : std::nullopt;
        if (!instant) return std::nullopt;
        return Expression{i, named->end, *instant};
    };
    // Two days in either order make the range from the earlier to the later.
    const auto range = [](qsizetype first, const Expression& from, const Expression& to) {
        const auto [earlier, later] = std::minmax(from.date, to.date);
        return Expression{first, to.end, earlier, std::chrono::seconds(earlier.secsTo(later))};
    };
    const auto expressionAt = [&](qsizetype i) -> std::optional<Expression> {
        // "between X and Y"
        if (matcher.isWord(i, u"between") && (i == 0 || !tokens[i].attached)) {
            const auto from = single(i + 1, matcher.at(i + 1));
            if (from && matcher.isWord(from->end, u"and")) {
                if (const auto to = single(from->end + 1, matcher.at(from->end + 1))) return range(i, *from, *to);
            }
        }
        const auto from = single(i, matcher.at(i));
        if (!from) return std::nullopt;
        // "X to Y", "X - Y"
        if (const auto next = matcher.afterRangeSeparator(from->end)) {
            if (const auto to = single(*next, matcher.rangeEndAt(*next))) return range(i, *from, *to);
        }
        return from;
    };

    QList<DetectedDate> found;
    for (qsizetype i = 0; i < tokens.size();) {
        const auto expression = expressionAt(i);
        if (!expression) {
            ++i;
            continue;
        }
        const qsizetype begin = tokens[expression->first].begin;
        const qsizetype end = tokens[expression->end - 1].end;
        found.append({begin, end - begin, expression->date, expression->duration, begin == 0 && end == text.size()});
        i = expression->end;
    }
    return found;
}

int DateDetector::expandTwoDigitYear(int year) {
    if (year > 99) return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

} // namespace glimmerdeck::platform
