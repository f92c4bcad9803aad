/*
 * Reads the one period that starts at a given token, by trying the written forms in a fixed order
 * and taking the first that fits. A form returns nothing, or a Read with the period and the index
 * of the token after it, from which the caller can go on. Expressions counted from today become
 * fixed spans at once; the others keep the numbers as written, with no year where the text gives
 * none. at() accepts only periods that stand by themselves, boundAt() adds a month alone and
 * partAt() a day number alone, both marked partial. Day forms do not check that the day exists:
 * "2026-02-30" yields a Read too.
 */
#include "platform/dates/DatePeriodReader.h"

#include "platform/dates/DateDetector.h"

#include <array>

namespace glimmerdeck::platform {

namespace {

using Read = DatePeriodReader::Read;
using Unit = WrittenPeriod::Unit;

// The English ending that belongs to a number. 11 to 13 are tested first because their last digit
// would mislead: 12 takes "th", while 22 takes "nd".
QLatin1StringView ordinalEnding(int value) {
    if (value % 100 >= 11 && value % 100 <= 13) return QLatin1StringView("th");
    switch (value % 10) {
    case 1: return QLatin1StringView("st");
    case 2: return QLatin1StringView("nd");
    case 3: return QLatin1StringView("rd");
    default: return QLatin1StringView("th");
    }
}

// The years a number standing alone, or beside a month, quarter or week, is taken for.
bool isPlausibleYear(int year) { return year >= 1900 && year <= 2099; }

// QDate numbers the days from Monday as 1 to Sunday as 7, so a Wednesday goes back two days and a
// Sunday six; weeks start on Monday in every locale.
QDate mondayOf(const QDate& day) { return day.addDays(1 - day.dayOfWeek()); }
QDate firstOfMonth(const QDate& day) { return QDate(day.year(), day.month(), 1); }
// The integer division drops the months already gone in the quarter: August gives (8 - 1) / 3 * 3
// + 1 = 7, July.
QDate firstOfQuarter(const QDate& day) { return QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1); }

enum class Span { day, week, month, quarter, year };

// The calendar week, month, quarter or year that holds `day`, moved by `offset` of them.
DaySpan calendarSpanOf(const QDate& day, Span span, int offset) {
    switch (span) {
    case Span::day: return {day.addDays(offset), day.addDays(offset)};
    case Span::week: {
        const QDate first = mondayOf(day).addDays(7 * offset);
        return {first, first.addDays(6)};
    }
    case Span::month: {
        // Goes to the first of the month before moving, since addMonths() shortens a day that the
        // target month lacks. The last day is then the day before the next month's first, which
        // gets February right in leap years too.
        const QDate first = firstOfMonth(day).addMonths(offset);
        return {first, first.addMonths(1).addDays(-1)};
    }
    case Span::quarter: {
        const QDate first = firstOfQuarter(day).addMonths(3 * offset);
        return {first, first.addMonths(3).addDays(-1)};
    }
    case Span::year: {
        const QDate first(day.year() + offset, 1, 1);
        return {first, first.addYears(1).addDays(-1)};
    }
    }
    return {};
}

// `count` days, weeks, months, quarters or years up to `today`, today included.
DaySpan rollingSpanTo(const QDate& today, Span span, int count) {
    switch (span) {
    // The `1 -` makes today one of the counted days: 7 days up to 14 March start on 8 March, not
    // on the 7th.
    case Span::day: return {today.addDays(1 - count), today};
    case Span::week: return {today.addDays(1 - 7 * count), today};
    // Starts the day after the same day of the earlier month: one month up to 14 March starts on
    // 15 February. Where that month is too short, addMonths() stops at its last day, so one month
    // up to 31 March starts on 1 March.
    case Span::month: return {today.addMonths(-count).addDays(1), today};
    case Span::quarter: return {today.addMonths(-3 * count).addDays(1), today};
    case Span::year: return {today.addYears(-count).addDays(1), today};
    }
    return {};
}

// A period whose days are already known, so no year has to be found for it later.
Read placed(DaySpan span, qsizetype end) { return Read{{.unit = Unit::placed, .placed = span}, end}; }

// `end` is the token after the expression. An empty `year` means that the text leaves it out, and
// month 0 that only a day number was written, as in partAt().
Read dayRead(qsizetype end, int monthNumber, int dayNumber, std::optional<int> year) {
    return Read{{.unit = Unit::day, .year = year, .month = monthNumber, .day = dayNumber}, end};
}

// Words of a number that names something counted or numbered, not a year: "issue 2025".
const std::initializer_list<QStringView> countedThings{
    u"version", u"v", u"build", u"release", u"order", u"invoice", u"ticket", u"issue", u"number", u"no", u"nr",
    u"page", u"port", u"room", u"id", u"pr", u"bug", u"ref", u"step", u"item", u"line", u"error", u"code",
    u"model", u"flight", u"account", u"pin", u"top"};
// Words after a number that make it an amount: "2025 USD".
const std::initializer_list<QStringView> units{
    u"usd", u"eur", u"gbp", u"chf", u"jpy", u"dollar", u"dollars", u"euro", u"euros", u"pound", u"pounds",
    u"bucks", u"cents", u"items", u"files", u"pages", u"lines", u"words", u"rows", u"times", u"points", u"pts",
    u"px", u"pixels", u"kb", u"mb", u"gb", u"tb", u"ms", u"km", u"kg", u"lb", u"lbs", u"miles", u"people",
    u"users", u"hours", u"hrs", u"minutes", u"mins", u"seconds", u"secs", u"calories", u"kcal", u"steps"};

} // namespace

// `monthFirstNumbers` settles only slashed pairs that could be read both ways, and `today` only
// the forms that relative() reads.
DatePeriodReader::DatePeriodReader(const DateTokens& tokens, const MonthNames& months, bool monthFirstNumbers, QDate today)
    : m_tokens(tokens), m_months(months), m_monthFirstNumbers(monthFirstNumbers), m_today(today) {}

std::optional<Read> DatePeriodReader::at(qsizetype i) const {
    // Before the periods counted from today: "the last quarter of 2025" is a quarter of that year.
    if (auto read = quarterOrHalf(i)) return read;
    if (auto read = week(i)) return read;
    if (auto read = relative(i)) return read;
    if (auto read = day(i)) return read;
    if (auto read = monthWithYear(i)) return read;
    // Tried last, because it is satisfied with the least: "2026 Q1" would otherwise end after the
    // year and lose its quarter.
    return year(i);
}

std::optional<Read> DatePeriodReader::boundAt(qsizetype i) const {
    // The full forms go first, so that "March 2026" keeps its year and is not cut down to the
    // month.
    if (auto read = at(i)) return read;
    return monthAlone(i);
}

std::optional<Read> DatePeriodReader::partAt(qsizetype i) const {
    if (auto read = boundAt(i)) return read;
    const qsizetype at = afterThe(i);
    const auto dayNumber = m_tokens.number(at, 1, 2);
    // With no month to compare with, 31 is the only upper limit that can be tested here.
    if (!dayNumber || *dayNumber < 1 || *dayNumber > 31) return std::nullopt;
    const auto end = afterOrdinal(at + 1, *dayNumber);
    if (!end) return std::nullopt;
    // Month 0 and the partial flag tell the caller that the month has to come from the other end
    // of the range, as for the 10 in "March 3 to 10, 2026".
    Read read = dayRead(*end, 0, *dayNumber, std::nullopt);
    read.partial = true;
    // The year belongs to the Read even though the month is missing, so that the other end of the
    // range can use it. dayYearAfter() has already tested what follows the year; only without a
    // year is the token after the day tested here.
    if (const auto year = dayYearAfter(*end)) {
        read.end = year->first;
        read.period.year = year->second;
    } else if (!m_tokens.isClosed(*end)) {
        return std::nullopt;
    }
    return read;
}

std::optional<Read> DatePeriodReader::relative(qsizetype i) const {
    if (const auto word = m_tokens.wordIn(i, {u"today", u"yesterday", u"tomorrow"})) {
        // Offsets in the order of the word list above: today, yesterday, tomorrow.
        const int offset = std::array{0, -1, 1}[std::size_t(*word)];
        return placed(calendarSpanOf(m_today, Span::day, offset), i + 1);
    }
    const qsizetype the = afterThe(i);
    if (m_tokens.isWord(the, u"day") && m_tokens.isWord(the + 1, u"before") && m_tokens.isWord(the + 2, u"yesterday"))
        return placed(calendarSpanOf(m_today, Span::day, -2), the + 3);
    // "<n> days ago" is that day; a longer unit is the whole week, month or year that holds it.
    if (const auto counted = count(i)) {
        // Singular and plural stand in pairs, so half the index names the unit: "weeks" is 3, and
        // 3 / 2 = 1 is the week case. A new unit has to be added as a pair and in step with the
        // cases below.
        const auto unit = m_tokens.wordIn(counted->second, {u"day", u"days", u"week", u"weeks", u"month", u"months",
                                                            u"year", u"years"});
        if (unit && m_tokens.isWord(counted->second + 1, u"ago")) {
            const int n = counted->first;
            const qsizetype end = counted->second + 2;
            switch (*unit / 2) {
            case 0: return placed(calendarSpanOf(m_today, Span::day, -n), end);
            // Steps back by whole weeks first and then takes the week around that day: "2 weeks
            // ago" on Wednesday 18 March 2026 lands on 4 March and gives 2 to 8 March.
            case 1: return placed(calendarSpanOf(m_today.addDays(-7 * qint64(n)), Span::week, 0), end);
            case 2: return placed(calendarSpanOf(m_today, Span::month, -n), end);
            default: return placed(calendarSpanOf(m_today, Span::year, -n), end);
            }
        }
    }
    return lastOrThis(i);
}

std::optional<Read> DatePeriodReader::lastOrThis(qsizetype i) const {
    // In the order of the word list below, because the index found there is compared with these
    // values.
    enum Which { last, previous, past, current };
    auto which = m_tokens.wordIn(i, {u"last", u"previous", u"past", u"this"});
    if (!which) return std::nullopt;
    qsizetype at = i + 1;
    // "this past Friday" means the same as "last Friday", so both words are taken together and the
    // weekday is looked for after them.
    const bool thisPast = *which == current && m_tokens.isWord(at, u"past");
    if (thisPast) ++at;
    // The latest such weekday before today, a week ago when today is one.
    if (const auto weekdayNumber = weekday(at); weekdayNumber && (*which != current || thisPast)) {
        // Adding 7 keeps the remainder from going negative. On a Wednesday (3), "last Friday" (5)
        // gives (3 - 5 + 7) % 7 = 5 days back. A result of 0 means that today is that weekday, and
        // becomes a full week.
        const int back = (m_today.dayOfWeek() - *weekdayNumber + 7) % 7;
        return placed(calendarSpanOf(m_today, Span::day, back == 0 ? -7 : -back), at + 1);
    }
    // "this past" goes with a weekday only.
    if (thisPast) return std::nullopt;
    if (const auto unit = m_tokens.wordIn(at, {u"week", u"month", u"quarter", u"year"})) {
        const Span span = std::array{Span::week, Span::month, Span::quarter, Span::year}[std::size_t(*unit)];
        // "past" runs up to today, while "last" and "previous" mean the whole calendar unit before
        // this one. On 14 March 2026 "past month" is 15 February to 14 March, and "last month" is
        // 1 to 28 February.
        if (*which == past) return placed(rollingSpanTo(m_today, span, 1), at + 1);
        return placed(calendarSpanOf(m_today, span, *which == current ? 0 : -1), at + 1);
    }
    // "this" takes neither a count nor a month name, nor does it take a weekday without "past".
    if (*which == current) return std::nullopt;
    if (const auto counted = count(at)) {
        // Plurals first, then the singulars in the same order, so that the index modulo 4 gives
        // the unit for both: "week" is 5, and 5 % 4 = 1, like "weeks".
        const auto unit = m_tokens.wordIn(counted->second, {u"days", u"weeks", u"months", u"years", u"day", u"week",
                                                            u"month", u"year"});
        // A count of 0 would make a span that starts tomorrow and ends today.
        if (unit && counted->first > 0) {
            const Span span = std::array{Span::day, Span::week, Span::month, Span::year}[std::size_t(*unit % 4)];
            return placed(rollingSpanTo(m_today, span, counted->first), counted->second + 1);
        }
    }
    // "last March": the latest March before this month.
    if (*which == past) return std::nullopt;
    const auto monthNumber = month(at);
    if (!monthNumber || !m_tokens.isClosed(at + 1)) return std::nullopt;
    // The current month does not count as past: in March 2026 "last March" is March 2025, while
    // "last February" is February 2026.
    const int year = *monthNumber < m_today.month() ? m_today.year() : m_today.year() - 1;
    return placed(calendarSpanOf(QDate(year, *monthNumber, 1), Span::month, 0), at + 1);
}

std::optional<Read> DatePeriodReader::week(qsizetype i) const {
    const qsizetype at = afterThe(i);
    if (m_tokens.isWord(at, u"week")) {
        if (const auto how = m_tokens.wordIn(at + 1, {u"of", u"starting", u"beginning", u"commencing"})) {
            // The day may take any form that day() knows, with or without a year. Once one of
            // these words follows "week", the expression is a week around or from a day or nothing
            // at all; no week number is looked for.
            auto read = day(at + 2);
            if (!read || read->period.unit != Unit::day) return std::nullopt;
            // Only the unit changes. The day, month and year stay as written, so a missing year
            // can still be filled in as for a single day.
            read->period.unit = *how == 0 ? Unit::weekOfDay : Unit::weekFromDay;
            return read;
        }
        const auto number = m_tokens.number(at + 1, 1, 2);
        // 53 is the highest ISO week number; whether the year in question has that many weeks is
        // not tested here.
        if (!number || *number < 1 || *number > 53 || !m_tokens.isClosed(at + 2)) return std::nullopt;
        Read read{{.unit = Unit::isoWeek, .number = *number}, at + 2};
        if (const auto year = periodYearAfter(at + 2)) {
            read.end = year->first;
            read.period.year = year->second;
        }
        return read;
    }
    // 2025-W46
    const auto year = m_tokens.number(i, 4, 4);
    if (!year || !isPlausibleYear(*year) || !m_tokens.isAttachedMark(i + 1, QLatin1Char('-'))) return std::nullopt;
    // "W" and its number are separate tokens, so "2025-W46" is four of them: year, dash, letter,
    // number. Each must be glued to the one before it.
    if (!m_tokens.isWord(i + 2) || !m_tokens.isAttached(i + 2) || m_tokens.textOf(i + 2).compare(u"w", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const auto number = m_tokens.number(i + 3, 1, 2);
    if (!number || !m_tokens.isAttached(i + 3) || *number < 1 || *number > 53) return std::nullopt;
    // A further "-3" would name a day within the week, so "2025-W46-3" is not read as the whole
    // week.
    if (!m_tokens.isClosed(i + 4) || m_tokens.continuesWith(i + 4, QLatin1Char('-'))) return std::nullopt;
    return Read{{.unit = Unit::isoWeek, .year = *year, .number = *number}, i + 4};
}

std::optional<Read> DatePeriodReader::quarterOrHalf(qsizetype i) const {
    // Q1 … Q4, H1, H2: the letter and the number glued.
    const auto lettered = [&](qsizetype at) -> std::optional<WrittenPeriod> {
        // Two tokens, with nothing glued behind them, so a caller goes on at `at + 2`.
        if (!m_tokens.isWord(at) || !m_tokens.isAttached(at + 1) || !m_tokens.isClosed(at + 2)) return std::nullopt;
        const auto number = m_tokens.number(at + 1, 1, 1);
        if (!number) return std::nullopt;
        const QStringView letter = m_tokens.textOf(at);
        if (letter.compare(u"q", Qt::CaseInsensitive) == 0 && *number >= 1 && *number <= 4)
            return WrittenPeriod{.unit = Unit::quarter, .number = *number};
        if (letter.compare(u"h", Qt::CaseInsensitive) == 0 && *number >= 1 && *number <= 2)
            return WrittenPeriod{.unit = Unit::half, .number = *number};
        return std::nullopt;
    };
    if (auto period = lettered(i)) {
        Read read{*period, i + 2};
        if (const auto year = periodYearAfter(i + 2)) {
            read.end = year->first;
            read.period.year = year->second;
        } else if (period->unit == Unit::half) {
            return std::nullopt; // "H1" alone is a heading
        }
        return read;
    }
    // 2026 Q1, 2026-Q1
    if (const auto year = m_tokens.number(i, 4, 4); year && isPlausibleYear(*year)) {
        const bool dash = m_tokens.isAttachedMark(i + 1, QLatin1Char('-'));
        const qsizetype at = dash ? i + 2 : i + 1;
        // With a dash the letter has to be glued to it, without one it has to stand apart.
        // "2026-Q1" and "2026 Q1" pass; "2026- Q1" and "2026Q1" do not.
        if (m_tokens.isAttached(at) != dash) return std::nullopt;
        auto period = lettered(at);
        if (!period) return std::nullopt;
        period->year = *year;
        return Read{*period, at + 2};
    }
    // [the] first … fourth, last, 1st … 4th quarter; first, second, last half
    const qsizetype at = afterThe(i);
    std::optional<int> ordinal;
    qsizetype next = at + 1;
    // The order matters: the index is used as the ordinal, from "first" as 1 to "fourth" as 4,
    // which leaves 0 for "last".
    if (const auto word = m_tokens.wordIn(at, {u"last", u"first", u"second", u"third", u"fourth"})) {
        ordinal = int(*word);
    } else if (const auto number = m_tokens.number(at, 1, 1); number && m_tokens.isAttachedWordOrNumber(at + 1)) {
        // Equality with `at + 2` holds only when the ending was there and fits the number: "3rd"
        // passes, "3th" does not.
        if (afterOrdinal(at + 1, *number) == at + 2) {
            ordinal = *number;
            next = at + 2;
        }
    }
    const auto unit = ordinal ? m_tokens.wordIn(next, {u"quarter", u"half"}) : std::nullopt;
    if (!unit) return std::nullopt;
    const int count = *unit == 0 ? 4 : 2;
    const auto year = periodYearAfter(next + 1);
    // "last quarter" alone counts from today; "the last quarter of 2025" is its fourth.
    if (*ordinal == 0 && !year) return std::nullopt;
    // "last" becomes the highest number of its unit, 4 for quarters and 2 for halves. The range
    // test then turns away combinations such as "third half".
    const int number = *ordinal == 0 ? count : *ordinal;
    if (number < 1 || number > count) return std::nullopt;
    Read read{{.unit = *unit == 0 ? Unit::quarter : Unit::half, .number = number}, next + 1};
    if (year) {
        read.end = year->first;
        read.period.year = year->second;
    }
    return read;
}

// Allows a weekday before the date, as in "Fri, 13 March 2026". The weekday is passed over and
// leaves no trace in the Read; alone it is no date.
std::optional<Read> DatePeriodReader::day(qsizetype i) const {
    if (weekday(i)) {
        qsizetype at = i + 1;
        if (m_tokens.isAttachedMark(at, QLatin1Char(',')) || m_tokens.isAttachedMark(at, QLatin1Char('.'))) ++at;
        if (auto read = dayForms(at)) return read;
    }
    // Also reached after a weekday that no date follows, so that a word which is a month name in
    // the locale as well still gets its turn as one.
    return dayForms(i);
}

// The forms differ in their first token or their separator, so no two of them fit the same text.
std::optional<Read> DatePeriodReader::dayForms(qsizetype i) const {
    if (auto read = iso(i)) return read;
    if (auto read = dotted(i)) return read;
    if (auto read = slashed(i)) return read;
    if (auto read = dashed(i)) return read;
    if (auto read = dayFirst(i)) return read;
    return monthFirst(i);
}

// yyyy-M-d or yyyy/M/d.
std::optional<Read> DatePeriodReader::iso(qsizetype i) const {
    const auto year = m_tokens.number(i, 4, 4);
    if (!year || !m_tokens.isMark(i + 1)) return std::nullopt;
    // The first separator is kept and asked for again after the month, so "2026-03/14" is no date.
    const QChar separator = m_tokens.textOf(i + 1)[0];
    if (separator != QLatin1Char('-') && separator != QLatin1Char('/')) return std::nullopt;
    if (!m_tokens.isAttachedMark(i + 1, separator)) return std::nullopt;
    const auto monthNumber = m_tokens.number(i + 2, 1, 2);
    if (!monthNumber || !m_tokens.isAttached(i + 2) || !m_tokens.isAttachedMark(i + 3, separator)) return std::nullopt;
    const auto dayNumber = m_tokens.number(i + 4, 1, 2);
    if (!dayNumber || !m_tokens.isAttached(i + 4)) return std::nullopt;
    const qsizetype end = i + 5;
    // "2026-03-14-2" is a longer run of numbers, and its beginning is not taken for a date.
    if (!m_tokens.isClosed(end) || m_tokens.continuesWith(end, separator)) return std::nullopt;
    return dayRead(end, *monthNumber, *dayNumber, *year);
}

// d.M.yy or d.M.yyyy.
std::optional<Read> DatePeriodReader::dotted(qsizetype i) const {
    const auto dayNumber = m_tokens.number(i, 1, 2);
    if (!dayNumber || !m_tokens.isAttachedMark(i + 1, QLatin1Char('.'))) return std::nullopt;
    const auto monthNumber = m_tokens.number(i + 2, 1, 2);
    if (!monthNumber || !m_tokens.isAttached(i + 2) || !m_tokens.isAttachedMark(i + 3, QLatin1Char('.'))) return std::nullopt;
    const auto year = m_tokens.number(i + 4, 2, 4);
    // number() is asked for two to four digits, so a year of three has to be ruled out by its
    // length.
    if (!year || !m_tokens.isAttached(i + 4) || m_tokens.textOf(i + 4).size() == 3) return std::nullopt;
    const qsizetype end = i + 5;
    // Not the start of a longer run of numbers such as "5.3.24.1", nor a version: "version 2.12.24".
    if (!m_tokens.isClosed(end) || m_tokens.continuesWith(end, QLatin1Char('.')) || followsCountedThing(i))
        return std::nullopt;
    // A two-digit year gets its century here: "5.3.24" is 5 March 2024, "5.3.70" is in 1970. Four
    // digits such as 2024 pass unchanged.
    return dayRead(end, *monthNumber, *dayNumber, DateDetector::expandTwoDigitYear(*year));
}

// a/b[/yy|yyyy] in the locale's order; a pair that fits only one order is read that way.
std::optional<Read> DatePeriodReader::slashed(qsizetype i) const {
    const auto first = m_tokens.number(i, 1, 2);
    if (!first || !m_tokens.isAttachedMark(i + 1, QLatin1Char('/'))) return std::nullopt;
    const auto second = m_tokens.number(i + 2, 1, 2);
    if (!second || !m_tokens.isAttached(i + 2)) return std::nullopt;
    qsizetype end = i + 3;
    std::optional<int> year;
    // A second slash commits to a year: if no fitting number follows, the whole expression is
    // refused and the pair before it is not read alone.
    if (m_tokens.continuesWith(end, QLatin1Char('/'))) {
        year = m_tokens.number(end + 1, 2, 4);
        if (!year || m_tokens.textOf(end + 1).size() == 3) return std::nullopt;
        year = DateDetector::expandTwoDigitYear(*year);
        end += 2;
    }
    if (!m_tokens.isClosed(end) || m_tokens.continuesWith(end, QLatin1Char('/'))) return std::nullopt;
    // "3/14" has to be month first and "14/3" day first, whatever the locale; only a pair such as
    // "3/4", with both numbers up to 12, follows m_monthFirstNumbers.
    const bool monthFirst = *second > 12 || (*first <= 12 && m_monthFirstNumbers);
    return dayRead(end, monthFirst ? *first : *second, monthFirst ? *second : *first, year);
}

// M-d-yyyy, month first in every locale.
std::optional<Read> DatePeriodReader::dashed(qsizetype i) const {
    const auto monthNumber = m_tokens.number(i, 1, 2);
    if (!monthNumber || !m_tokens.isAttachedMark(i + 1, QLatin1Char('-'))) return std::nullopt;
    const auto dayNumber = m_tokens.number(i + 2, 1, 2);
    if (!dayNumber || !m_tokens.isAttached(i + 2) || !m_tokens.isAttachedMark(i + 3, QLatin1Char('-'))) return std::nullopt;
    // The four-digit year is required, as a short run such as "3-10" may just as well be a range
    // of numbers.
    const auto year = m_tokens.number(i + 4, 4, 4);
    if (!year || !m_tokens.isAttached(i + 4)) return std::nullopt;
    const qsizetype end = i + 5;
    if (!m_tokens.isClosed(end) || m_tokens.continuesWith(end, QLatin1Char('-'))) return std::nullopt;
    return dayRead(end, *monthNumber, *dayNumber, *year);
}

// [the] d[st|nd|rd|th][.] [of] <month>[.] [[,] yyyy]
std::optional<Read> DatePeriodReader::dayFirst(qsizetype i) const {
    const qsizetype at = afterThe(i);
    const auto dayNumber = m_tokens.number(at, 1, 2);
    if (!dayNumber) return std::nullopt;
    auto next = afterOrdinal(at + 1, *dayNumber);
    if (!next) return std::nullopt;
    // Passes over the dot of an ordinal such as "3. März", then over the "of" in "3rd of March".
    if (m_tokens.isAttachedMark(*next, QLatin1Char('.'))) ++*next;
    if (m_tokens.isWord(*next, u"of")) ++*next;
    const auto monthNumber = month(*next);
    // The month must stand apart from what precedes it, so "3.March" is not read.
    if (!monthNumber || m_tokens.isAttached(*next)) return std::nullopt;
    qsizetype end = *next + 1;
    if (m_tokens.isAttachedMark(end, QLatin1Char('.'))) ++end;
    // The year is tried first because a date with a year ends further on. The test for what
    // follows the day's month is needed only when there is none.
    if (const auto year = dayYearAfter(end)) return dayRead(year->first, *monthNumber, *dayNumber, year->second);
    if (!m_tokens.isClosed(end)) return std::nullopt;
    return dayRead(end, *monthNumber, *dayNumber, std::nullopt);
}

// <month>[.] [the] d[st|nd|rd|th] [[,] yyyy]
std::optional<Read> DatePeriodReader::monthFirst(qsizetype i) const {
    const auto monthNumber = month(i);
    if (!monthNumber) return std::nullopt;
    qsizetype next = i + 1;
    if (m_tokens.isAttachedMark(next, QLatin1Char('.'))) ++next;
    if (m_tokens.isWord(next, u"the")) ++next;
    // At most two digits, so in "March 2026" the year is not mistaken for a day; monthWithYear()
    // gets that text later.
    const auto dayNumber = m_tokens.number(next, 1, 2);
    if (!dayNumber || m_tokens.isAttached(next)) return std::nullopt;
    const auto end = afterOrdinal(next + 1, *dayNumber);
    if (!end) return std::nullopt;
    if (const auto year = dayYearAfter(*end)) return dayRead(year->first, *monthNumber, *dayNumber, year->second);
    if (!m_tokens.isClosed(*end)) return std::nullopt;
    return dayRead(*end, *monthNumber, *dayNumber, std::nullopt);
}

// "March 2026", "Mar. 2026", "March, 2026", "March of 2026", 2026-03, 03/2026.
std::optional<Read> DatePeriodReader::monthWithYear(qsizetype i) const {
    const auto monthRead = [](int monthNumber, int year, qsizetype end) {
        return Read{{.unit = Unit::month, .year = year, .month = monthNumber}, end};
    };
    if (const auto monthNumber = month(i)) {
        qsizetype next = i + 1;
        if (m_tokens.isAttachedMark(next, QLatin1Char('.'))) ++next;
        const bool comma = m_tokens.isAttachedMark(next, QLatin1Char(','));
        if (comma || m_tokens.isWord(next, u"of")) ++next;
        const auto year = standingYear(next);
        // A comma may have the year glued to it ("March,2026"); otherwise the year must stand
        // apart, so "March2026" is refused.
        if (!year || (!comma && m_tokens.isAttached(next))) return std::nullopt;
        return monthRead(*monthNumber, *year, next + 1);
    }
    if (const auto year = m_tokens.number(i, 4, 4); year && isPlausibleYear(*year)) {
        if (!m_tokens.isAttachedMark(i + 1, QLatin1Char('-'))) return std::nullopt;
        // Exactly two digits: "2026-03" is a month, "2026-3" is not.
        const auto monthNumber = m_tokens.number(i + 2, 2, 2);
        if (!monthNumber || !m_tokens.isAttached(i + 2) || *monthNumber < 1 || *monthNumber > 12) return std::nullopt;
        // Keeps a longer run such as "2026-03-14" from being shortened to its month if no day form
        // has accepted it.
        if (!m_tokens.isClosed(i + 3) || m_tokens.continuesWith(i + 3, QLatin1Char('-'))) return std::nullopt;
        return monthRead(*monthNumber, *year, i + 3);
    }
    const auto monthNumber = m_tokens.number(i, 1, 2);
    // Unlike the day forms, this one tests the month itself, so "13/2026" gives nothing.
    if (!monthNumber || *monthNumber < 1 || *monthNumber > 12 || !m_tokens.isAttachedMark(i + 1, QLatin1Char('/')))
        return std::nullopt;
    const auto year = m_tokens.number(i + 2, 4, 4);
    if (!year || !isPlausibleYear(*year) || !m_tokens.isAttached(i + 2)) return std::nullopt;
    if (!m_tokens.isClosed(i + 3) || m_tokens.continuesWith(i + 3, QLatin1Char('/'))) return std::nullopt;
    return monthRead(*monthNumber, *year, i + 3);
}

std::optional<Read> DatePeriodReader::year(qsizetype i) const {
    const auto year = standingYear(i);
    // A bare number is the weakest sign of a date, so the words on both sides are asked as well:
    // "issue 2025" and "2025 files" are no years.
    if (!year || followsCountedThing(i) || m_tokens.wordIn(i + 1, units)) return std::nullopt;
    // Glued to what follows only as the first of two years: "2024-2025".
    if (m_tokens.isAttached(i + 1) && m_tokens.isDash(i + 1) && m_tokens.isAttachedWordOrNumber(i + 2)) {
        const auto next = m_tokens.number(i + 2, 4, 4);
        if (!next || !isPlausibleYear(*next)) return std::nullopt;
    }
    // Only the first year is taken; in "2024-2025" the dash and the second year are left to the
    // caller.
    return Read{{.unit = Unit::year, .year = *year}, i + 1};
}

std::optional<Read> DatePeriodReader::monthAlone(qsizetype i) const {
    const auto monthNumber = month(i);
    if (!monthNumber) return std::nullopt;
    qsizetype end = i + 1;
    if (m_tokens.isAttachedMark(end, QLatin1Char('.'))) ++end;
    if (!m_tokens.isClosed(end)) return std::nullopt;
    // The last value marks the Read as partial, so that a month name alone counts only where a
    // caller asks for the end of a range.
    return Read{{.unit = Unit::month, .month = *monthNumber}, end, true};
}

std::optional<int> DatePeriodReader::month(qsizetype i) const {
    if (!m_tokens.isWord(i)) return std::nullopt;
    const QStringView word = m_tokens.textOf(i);
    // Accepted whatever the locale, before its own month names are searched.
    if (word.compare(u"sept", Qt::CaseInsensitive) == 0) return 9;
    const auto index = m_months.indexOf(word.toString());
    if (!index) return std::nullopt;
    // The index starts at 0 and months at 1: index 2 is March, 3.
    return *index + 1;
}

// Monday is 1 and Sunday 7, as in QDate::dayOfWeek(), with which lastOrThis() compares the result.
// The names are English in every locale.
std::optional<int> DatePeriodReader::weekday(qsizetype i) const {
    if (const auto full = m_tokens.wordIn(i, {u"monday", u"tuesday", u"wednesday", u"thursday", u"friday", u"saturday", u"sunday"}))
        return int(*full) + 1;
    // One number for each abbreviation in the list below, in the same order; "tue" and "tues"
    // share 2, and the three forms of Thursday share 4.
    static constexpr std::array shortDays{1, 2, 2, 3, 4, 4, 4, 5, 6, 7};
    if (const auto abbreviated = m_tokens.wordIn(i, {u"mon", u"tue", u"tues", u"wed", u"thu", u"thur", u"thurs", u"fri", u"sat", u"sun"}))
        return shortDays[std::size_t(*abbreviated)];
    return std::nullopt;
}

// Digits, or a number word; with the token after it.
std::optional<std::pair<int, qsizetype>> DatePeriodReader::count(qsizetype i) const {
    if (const auto number = m_tokens.number(i, 1, 4); number && m_tokens.isClosed(i + 1)) return std::pair(*number, i + 1);
    // In step with the word list below; "a", "an" and "one" all count as 1, so "a week ago" works
    // like "1 week ago".
    static constexpr std::array values{1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto word = m_tokens.wordIn(i, {u"a", u"an", u"one", u"two", u"three", u"four", u"five", u"six", u"seven",
                                          u"eight", u"nine", u"ten", u"eleven", u"twelve"});
    if (!word) return std::nullopt;
    return std::pair(values[std::size_t(*word)], i + 1);
}

// After a number: an attached ordinal ending that fits it, if any. Nothing when another word is glued
// to the number ("5pm").
std::optional<qsizetype> DatePeriodReader::afterOrdinal(qsizetype i, int value) const {
    // The ending is optional: with nothing glued to the number, reading goes on at the same token.
    // An ending that does not fit, as in "3th", refuses the number altogether.
    if (!m_tokens.isAttachedWordOrNumber(i)) return i;
    if (m_tokens.isWord(i) && m_tokens.textOf(i).compare(ordinalEnding(value), Qt::CaseInsensitive) == 0) return i + 1;
    return std::nullopt;
}

// "[,] <yyyy>" after a day: the token after the year and the year.
std::optional<std::pair<qsizetype, int>> DatePeriodReader::dayYearAfter(qsizetype i) const {
    // Any four-digit year will do here, without the limits of standingYear(), because the day
    // beside it already marks the text as a date. The pair holds the token first and the year
    // second, the reverse of count(); both are integers, so a mix-up would compile.
    const bool comma = m_tokens.isAttachedMark(i, QLatin1Char(','));
    const qsizetype at = comma ? i + 1 : i;
    const auto year = m_tokens.number(at, 4, 4);
    if (!year || (!comma && m_tokens.isAttached(at)) || !m_tokens.isClosed(at + 1)) return std::nullopt;
    return std::pair(at + 1, *year);
}

// The year of a week, quarter or half: " 2026", ", 2026", " of 2026", " in 2026", "-2026", "/2026".
std::optional<std::pair<qsizetype, int>> DatePeriodReader::periodYearAfter(qsizetype i) const {
    qsizetype at = i;
    if (m_tokens.isWord(i, u"of") || m_tokens.isWord(i, u"in") || m_tokens.isAttachedMark(i, QLatin1Char(','))) {
        at = i + 1;
    } else if (m_tokens.isAttachedMark(i, QLatin1Char('-')) || m_tokens.isAttachedMark(i, QLatin1Char('/'))) {
        // After a glued dash or slash the year must be glued too: "Q1-2026" is read with its year,
        // "Q1- 2026" without one.
        if (!m_tokens.isAttached(i + 1)) return std::nullopt;
        at = i + 1;
    } else if (m_tokens.isAttached(i)) {
        return std::nullopt;
    }
    const auto year = standingYear(at);
    if (!year) return std::nullopt;
    return std::pair(at + 1, *year);
}

// A four-digit year 1900–2099 with nothing glued to it that makes it part of a longer number: not
// "2025.5", "2025,50", "2025:30" or "2025%".
std::optional<int> DatePeriodReader::standingYear(qsizetype i) const {
    const auto year = m_tokens.number(i, 4, 4);
    if (!year || !isPlausibleYear(*year) || !m_tokens.isClosed(i + 1) || m_tokens.isAttachedMark(i + 1, QLatin1Char('%')))
        return std::nullopt;
    // Only a mark with more of the number behind it counts, so the full stop in "in 2025." leaves
    // the year standing.
    for (const QChar mark : {QLatin1Char('.'), QLatin1Char(','), QLatin1Char(':'), QLatin1Char('/')})
        if (m_tokens.continuesWith(i + 1, mark)) return std::nullopt;
    return year;
}

// The number at `i` follows a word that names what it counts or numbers ("issue 2025", "no. 2025").
bool DatePeriodReader::followsCountedThing(qsizetype i) const {
    qsizetype word = i - 1;
    // Steps over one dot, so that the abbreviation in "no. 2025" is found.
    if (m_tokens.isMark(word) && m_tokens.textOf(word)[0] == QLatin1Char('.')) --word;
    // At the first token of the text `word` is below 0: nothing stands before the number, so it
    // follows no such word.
    return word >= 0 && m_tokens.isWord(word) && m_tokens.wordIn(word, countedThings).has_value();
}

// Returns `i` itself when there is no article, so callers can go on from the result either way.
qsizetype DatePeriodReader::afterThe(qsizetype i) const { return m_tokens.isWord(i, u"the") ? i + 1 : i; }

} // namespace glimmerdeck::platform
