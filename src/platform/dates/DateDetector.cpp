#include "platform/dates/DateDetector.h"

#include "platform/dates/DateFormatter.h"
#include "platform/dates/DatePeriodReader.h"
#include "platform/dates/DateTokens.h"
#include "platform/dates/GregorianCalendar.h"
#include "platform/dates/MonthNames.h"

#include <algorithm>
#include <array>
#include <optional>

namespace glimmerdeck::platform {

namespace {

// The first day of a range open to the past: no screenshot is older.
const QDate kEarliestDay(1970, 1, 1);

// How far a day without year looks for a year that has it: a leap day waits at most eight years (1896
// to 1904, 2096 to 2104).
constexpr int kLeapDayWait = 8;

// One date expression: the token after it and the days it names.
struct Expression {
    qsizetype end;
    DaySpan span;
};

// Reads the expressions of DateDetector (its header states them and the years they take) from the
// periods of DatePeriodReader.
class ExpressionReader {
public:
    ExpressionReader(const DateTokens& tokens, const DatePeriodReader& periods, QDate today)
        : m_tokens(tokens), m_periods(periods), m_today(today) {}

    std::optional<Expression> at(qsizetype i) const {
        if (!m_tokens.canStart(i)) return std::nullopt;
        if (auto expression = between(i)) return expression;
        if (auto expression = openRange(i)) return expression;
        return periodOrRange(i);
    }

private:
    enum class Bound { since, after, before, until };

    std::optional<Expression> between(qsizetype i) const {
        if (!m_tokens.isWord(i, u"between")) return std::nullopt;
        const auto from = m_periods.partAt(i + 1);
        if (!from || !m_tokens.isWord(from->end, u"and")) return std::nullopt;
        const auto to = m_periods.partAt(from->end + 1);
        if (!to) return std::nullopt;
        const auto span = joined(from->period, to->period);
        if (!span) return std::nullopt;
        return Expression{to->end, *span};
    }

    std::optional<Expression> openRange(qsizetype i) const {
        Bound bound = Bound::since;
        qsizetype at = i + 1;
        if (const auto word = m_tokens.wordIn(i, {u"since", u"after", u"before", u"until", u"till"})) {
            bound = std::array{Bound::since, Bound::after, Bound::before, Bound::until, Bound::until}[std::size_t(*word)];
        } else if (m_tokens.isWord(i, u"prior") && m_tokens.isWord(i + 1, u"to")) {
            bound = Bound::before;
            at = i + 2;
        } else if (m_tokens.isWord(i, u"up") && m_tokens.wordIn(i + 1, {u"to", u"until"})) {
            bound = Bound::until;
            at = i + 2;
        } else if (m_tokens.isWord(i, u"from")) {
            // "from X on"; "from X to Y" leaves "from" outside the range, as "from X" alone.
            const auto from = m_periods.boundAt(at);
            if (!from || !m_tokens.wordIn(from->end, {u"on", u"onwards", u"onward"})) return std::nullopt;
            return bounded(Bound::since, from->period, from->end + 1);
        } else {
            return std::nullopt;
        }
        const auto period = m_periods.boundAt(at);
        if (!period) return std::nullopt;
        return bounded(bound, period->period, period->end);
    }

    std::optional<Expression> periodOrRange(qsizetype i) const {
        const auto from = m_periods.partAt(i);
        if (!from) return std::nullopt;
        if (const auto next = afterRangeSeparator(from->end)) {
            if (const auto to = m_periods.partAt(*next)) {
                if (const auto span = joined(from->period, to->period)) return Expression{to->end, *span};
            }
        }
        if (from->partial) return std::nullopt;
        if (m_tokens.wordIn(from->end, {u"onwards", u"onward"})) return bounded(Bound::since, from->period, from->end + 1);
        const auto span = alone(from->period);
        if (!span) return std::nullopt;
        return Expression{from->end, *span};
    }

    // The token after "X to", "X - " or "X until" when token `i` is such a separator; a dash may be
    // glued to the periods around it.
    std::optional<qsizetype> afterRangeSeparator(qsizetype i) const {
        if (m_tokens.isDash(i)) {
            if (i + 1 < m_tokens.size() && !m_tokens.isMark(i + 1)) return i + 1;
            return std::nullopt;
        }
        if (!m_tokens.wordIn(i, {u"to", u"until", u"through", u"thru", u"till", u"bis"})) return std::nullopt;
        if (i + 1 >= m_tokens.size() || m_tokens.isAttached(i + 1)) return std::nullopt;
        return i + 1;
    }

    std::optional<Expression> bounded(Bound bound, const WrittenPeriod& period, qsizetype end) const {
        const auto span = latest(period, bound == Bound::after);
        if (!span) return std::nullopt;
        switch (bound) {
        case Bound::since: return Expression{end, {span->first, m_today}};
        case Bound::after: return Expression{end, {span->last.addDays(1), m_today}};
        case Bound::before:
            if (span->first <= kEarliestDay) return std::nullopt;
            return Expression{end, {kEarliestDay, span->first.addDays(-1)}};
        case Bound::until:
            if (span->last < kEarliestDay) return std::nullopt;
            return Expression{end, {kEarliestDay, span->last}};
        }
        return std::nullopt;
    }

    // The period in its year, or else in the latest year in which it has begun by today (or, with
    // `ended`, ended before today); nothing when it has not.
    std::optional<DaySpan> latest(const WrittenPeriod& period, bool ended) const {
        const auto fits = [&](const DaySpan& span) { return ended ? span.last < m_today : span.first <= m_today; };
        if (period.hasYear()) {
            const auto span = period.span();
            if (span && fits(*span)) return span;
            return std::nullopt;
        }
        for (int year = m_today.year(); year >= m_today.year() - kLeapDayWait; --year) {
            if (const auto span = period.in(year); span && fits(*span)) return span;
        }
        return std::nullopt;
    }

    std::optional<DaySpan> alone(const WrittenPeriod& period) const {
        if (period.hasYear()) return period.span();
        if (!period.namesDay()) return period.in(m_today.year());
        for (int year = m_today.year(); year <= m_today.year() + kLeapDayWait; ++year) {
            if (auto span = period.in(year)) return span;
        }
        return std::nullopt;
    }

    // `period` in the year of `other`, moved a year to come before (or after) it as the range needs.
    static std::optional<DaySpan> beside(const WrittenPeriod& period, const DaySpan& other, bool before) {
        const int year = before ? other.first.year() : other.last.year();
        const auto span = period.in(year);
        if (!span || span->first.month() == other.first.month()) return span;
        if (before && span->first > other.first) return period.in(year - 1);
        if (!before && span->first < other.first) return period.in(year + 1);
        return span;
    }

    // The days from the earlier period's first to the later one's last.
    std::optional<DaySpan> joined(WrittenPeriod from, WrittenPeriod to) const {
        // A day number alone takes its month from the day at the range's other end.
        const auto bareDay = [](const WrittenPeriod& p) { return p.unit == WrittenPeriod::Unit::day && p.month == 0; };
        if (bareDay(from) && bareDay(to)) return std::nullopt;
        if (bareDay(from)) {
            if (to.unit != WrittenPeriod::Unit::day) return std::nullopt;
            from.month = to.month;
        } else if (bareDay(to)) {
            if (from.unit != WrittenPeriod::Unit::day) return std::nullopt;
            to.month = from.month;
        }
        std::optional<DaySpan> first;
        std::optional<DaySpan> last;
        if (from.hasYear()) {
            first = from.span();
            if (first) last = to.hasYear() ? to.span() : beside(to, *first, false);
        } else {
            last = alone(to);
            if (last) first = beside(from, *last, true);
        }
        if (!first || !last) return std::nullopt;
        return DaySpan{std::min(first->first, last->first), std::max(first->last, last->last)};
    }

    const DateTokens& m_tokens;
    const DatePeriodReader& m_periods;
    QDate m_today;
};

// Whether the locale writes a numeric day month first (en_US "3/5/24") rather than day first.
bool writesMonthFirst(const CalendarLocale& calendar) {
    const auto pattern = DateFormatter::patternForTemplate(QStringLiteral("yMd"), calendar);
    if (!pattern) return false;
    const qsizetype month = pattern->indexOf(QLatin1Char('M'));
    const qsizetype day = pattern->indexOf(QLatin1Char('d'));
    return month >= 0 && day >= 0 && month < day;
}

CalendarDay calendarDayOf(const QDate& date) { return {date.year(), date.month(), date.day()}; }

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
    const DateTokens tokens(text);
    if (tokens.isEmpty()) return {};
    const MonthNames months = MonthNames::of(calendarLocale);
    const GregorianCalendar calendar(calendarLocale);
    const CalendarDay today = calendar.day(now).value_or(CalendarDay{});
    const QDate todayDate(today.year, today.month, today.day);
    const DatePeriodReader periods(tokens, months, writesMonthFirst(calendarLocale), todayDate);
    const ExpressionReader expressions(tokens, periods, todayDate);

    QList<DetectedDate> found;
    for (qsizetype i = 0; i < tokens.size();) {
        const auto expression = expressions.at(i);
        const auto first = expression ? calendar.startOfDay(calendarDayOf(expression->span.first)) : std::nullopt;
        const auto last = first ? calendar.startOfDay(calendarDayOf(expression->span.last)) : std::nullopt;
        if (!last) {
            ++i;
            continue;
        }
        const qsizetype begin = tokens.begin(i);
        const qsizetype end = tokens.end(expression->end - 1);
        found.append({begin, end - begin, *first, std::chrono::seconds(first->secsTo(*last)),
                      begin == 0 && end == text.size()});
        i = expression->end;
    }
    return found;
}

int DateDetector::expandTwoDigitYear(int year) {
    if (year > 99) return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

} // namespace glimmerdeck::platform
