/*
 * Turns a typed date expression into a half-open range of instants with a label, by trying a fixed
 * chain of rules and taking the first that answers. resolveDateQuery trims and lower-cases the
 * text once for the rules, except the detector, which gets the query as typed. A rule that does
 * not understand the text returns nothing, which hands control to the next one. One Days object
 * carries the time zone and label format through a resolution, so boundaries and labels agree. The
 * other resolvers run a single rule, while resolveDateOnlyQuery runs the whole chain and then
 * rejects the result if a word is not about dates.
 */
#include "assistant/DateQueryResolver.h"

#include "platform/dates/DateDetector.h"
#include "platform/dates/DateFormatter.h"
#include "platform/dates/MonthNames.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace glimmerdeck::assistant::DateQueryResolver {

namespace {

using platform::CalendarLocale;
using platform::DateFormatter;

// Regular expressions follow Unicode: \s, \d and \b know every script.
QRegularExpression caseInsensitiveUnicode(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

// The calendar of one resolution: days and months in the user's time zone, labels in their locale.
class Days {
public:
    explicit Days(const CalendarLocale& calendar)
        : m_calendar(calendar), m_zone(calendar.timeZone()), m_label(DateFormatter::Style::shortStyle, calendar) {}

    // The instant is moved into the user's zone before its date is read, because the same instant
    // can fall on different dates in different zones.
    QDate dayOf(const QDateTime& instant) const { return instant.toTimeZone(m_zone).date(); }
    // startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
    // clock change skips midnight. Stepping by dates and asking again also copes with days of 23
    // or 25 hours, which adding 24 hours would not.
    QDateTime start(const QDate& day) const { return day.startOfDay(m_zone); }
    QDateTime startOfDayOf(const QDateTime& instant) const { return start(dayOf(instant)); }
    // The start of the day after the one the instant falls on.
    QDateTime startOfNextDay(const QDateTime& instant) const { return start(dayOf(instant).addDays(1)); }
    // The same wall time `years` years away (29 February becomes 28 February).
    QDateTime addingYears(const QDateTime& instant, int years) const { return instant.toTimeZone(m_zone).addYears(years); }
    // The same wall time `months` months away, on the month's last day when it is shorter.
    QDateTime addingMonths(const QDateTime& instant, int months) const {
        return instant.toTimeZone(m_zone).addMonths(months);
    }
    QString label(const QDateTime& instant) const { return m_label.format(instant); }
    const CalendarLocale& calendar() const { return m_calendar; }

private:
    CalendarLocale m_calendar;
    QTimeZone m_zone;
    DateFormatter m_label;
};

// A day written "yyyy-MM-dd" (digits as written, no time).
std::optional<QDate> isoDay(const QString& text) {
    // The whole text has to fit the pattern and name a real day, so "2024-02-30" yields nothing.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return std::nullopt;
    return day;
}

// "March 2024": the month's full English name and its year.
QString monthLabel(const QDateTime& start, const Days& days) {
    // The fixed locale keeps the name English, but the zone must stay the user's: midnight on 1
    // March in Berlin is still 29 February in UTC and would be labelled "February 2024".
    const CalendarLocale posix{QStringLiteral("en_US_POSIX"), days.calendar().timeZoneId};
    return DateFormatter(QStringLiteral("LLLL yyyy"), posix).format(start);
}

// Looks for the keywords as substrings, so "recently" counts as "recent", and the first test that
// succeeds wins: text with both "today" and "yesterday" means today. The comparison is
// case-sensitive and relies on lower-cased input.
std::optional<ScreenshotDateQueryResolution> keyword(const QString& normalized, const QDateTime& now, const Days& days) {
    const auto contains = [&](const char* word) { return normalized.contains(QLatin1StringView(word)); };
    const QDate today = days.dayOf(now);
    if (contains("today")) {
        const QDateTime start = days.start(today);
        return ScreenshotDateQueryResolution{start, days.start(today.addDays(1)),
                                             QStringLiteral("Today (") + days.label(start) + QLatin1Char(')')};
    }
    if (contains("yesterday")) {
        const QDateTime start = days.start(today.addDays(-1));
        return ScreenshotDateQueryResolution{start, days.start(today),
                                             QStringLiteral("Yesterday (") + days.label(start) + QLatin1Char(')')};
    }
    if (contains("recent")) {
        // At 15:00 on 10 May this runs from 00:00 on 7 May to 15:00 on 10 May.
        return ScreenshotDateQueryResolution{days.start(today.addDays(-3)), now, QStringLiteral("Recent (last 3 days)")};
    }
    // All three phrases mean a rolling span and not a calendar week: on 10 May it starts at 00:00
    // on 3 May.
    if (contains("past_week") || contains("last week") || contains("this week")) {
        return ScreenshotDateQueryResolution{days.start(today.addDays(-7)), now, QStringLiteral("Past week")};
    }
    if (contains("past_month") || contains("last month") || contains("this month")) {
        // Stepping back a month stops at the last day of a shorter one, so on 31 March 2024 the
        // range starts on 29 February.
        return ScreenshotDateQueryResolution{days.start(days.dayOf(days.addingMonths(now, -1))), now,
                                             QStringLiteral("Past month")};
    }
    return std::nullopt;
}

// Finds the phrase anywhere in the text; only the number is used, and the optional words before it
// change nothing.
std::optional<ScreenshotDateQueryResolution> lastDays(const QString& normalized, const QDateTime& now, const Days& days) {
    static const QRegularExpression expression = caseInsensitiveUnicode(
        QStringLiteral(R"(\b(?:in\s+)?(?:within\s+)?(?:the\s+)?(?:last|past)\s+(\d+)\s+days?\b)"));
    const QRegularExpressionMatch match = expression.match(normalized);
    if (!match.hasMatch()) return std::nullopt;
    bool fits = false;
    const qint64 written = match.captured(1).toLongLong(&fits);
    // A number too large for 64 bits makes this rule give up instead of working with a wrong
    // count.
    if (!fits) return std::nullopt;
    // Zero is raised to one, so "last 0 days" means today and is labelled "Last 1 day".
    const qint64 count = std::max<qint64>(written, 1);
    const QDate today = days.dayOf(now);
    // Today is one of the counted days: for 3 days on 10 May the offset is 1 - 3 = -2, which gives
    // 8 May.
    const QDate first = today.addDays(1 - count);
    // A huge count can lead outside the dates QDate can hold; the start of today then stands in,
    // so the range does not begin at an invalid instant.
    const QDateTime start = first.isValid() ? days.start(first) : QDateTime();
    return ScreenshotDateQueryResolution{start.isValid() ? start : days.start(today), now,
                                         QStringLiteral("Last %1 %2")
                                             .arg(count)
                                             .arg(written < 2 ? QStringLiteral("day") : QStringLiteral("days"))};
}

// Accepts the text only if it is nothing but one ISO day or two separated by a comma. Any other
// wording returns nothing, even if it contains such a day.
std::optional<ScreenshotDateQueryResolution> explicitDays(const QString& normalized, const Days& days) {
    if (normalized.contains(QLatin1Char(','))) {
        QStringList pieces = normalized.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A comma alone does not make a range: "march 5, 2024" also splits into two pieces, fails
        // as ISO days and is left to the later rules.
        if (pieces.size() != 2) return std::nullopt;
        std::optional<QDate> first = isoDay(pieces[0].trimmed());
        std::optional<QDate> last = isoDay(pieces[1].trimmed());
        if (!first || !last) return std::nullopt;
        // A range written backwards means the same days.
        if (*last < *first) std::swap(first, last);
        const QDateTime start = days.start(*first);
        // The end is exclusive but the label names the last day itself: "2024-03-01, 2024-03-05"
        // ends at 00:00 on 6 March and is labelled up to 5 March.
        return ScreenshotDateQueryResolution{start, days.start(last->addDays(1)),
                                             days.label(start) + QStringLiteral(" - ") + days.label(days.start(*last))};
    }
    const auto day = isoDay(normalized);
    if (!day) return std::nullopt;
    const QDateTime start = days.start(*day);
    return ScreenshotDateQueryResolution{start, days.start(day->addDays(1)), days.label(start)};
}

// Builds the range from what the detector finds: a single hit with a duration is a span of its
// own, and otherwise the earliest and latest hits become the two ends.
std::optional<ScreenshotDateQueryResolution> detected(const QString& query, const QDateTime& now, const Days& days) {
    const QList<platform::DetectedDate> found = platform::DateDetector::shared().dates(query, days.calendar(), now);
    if (found.isEmpty()) return std::nullopt;
    // The year is looked for in the whole query, so one year anywhere keeps every date found where
    // the detector put it.
    const bool hasYear = explicitYear(query).has_value();
    // Without a year, a day still to come is last year's.
    const auto pastDate = [&](const QDateTime& date) { return !hasYear && date > now ? days.addingYears(date, -1) : date; };

    if (found.size() == 1 && found[0].duration.count() > 0) {
        const QDateTime first = pastDate(found[0].date);
        // The end is counted from the already shifted start, so a span that begins after now moves
        // back as a whole.
        const QDateTime last = first.addSecs(found[0].duration.count());
        // One whole month is labelled as the month rule labels it, however it was written.
        const QDate firstDay = days.dayOf(first);
        // The span has to end on the month's last day itself: for 1 June, a month forward and a
        // day back gives 30 June.
        const bool wholeMonth = firstDay.day() == 1 && days.dayOf(last) == firstDay.addMonths(1).addDays(-1);
        return ScreenshotDateQueryResolution{days.startOfDayOf(first), days.startOfNextDay(last),
                                             wholeMonth ? monthLabel(days.startOfDayOf(first), days)
                                                        : days.label(first) + QStringLiteral(" - ") + days.label(last)};
    }
    QList<QDateTime> dates;
    for (const platform::DetectedDate& date : found) dates.append(pastDate(date.date));
    // Sorting has to follow the shift, which can reverse the order. On 10 May 2024, hits on 5
    // January and 20 December 2024 become 20 December 2023 and 5 January 2024.
    std::sort(dates.begin(), dates.end());
    const QString label = dates.size() == 1 ? days.label(dates.last())
                                            : days.label(dates.first()) + QStringLiteral(" - ") + days.label(dates.last());
    return ScreenshotDateQueryResolution{days.startOfDayOf(dates.first()), days.startOfNextDay(dates.last()), label};
}

// A month name as a word of the query: lower-case, punctuation trimmed from both ends.
QString monthWord(const QString& name) {
    // Trimming turns an abbreviation such as "Jan." into "jan", the form a word has after the
    // query is split at punctuation.
    QString word = name.toLower();
    qsizetype begin = 0;
    qsizetype end = word.size();
    while (begin < end && word[begin].isPunct()) ++begin;
    while (end > begin && word[end - 1].isPunct()) --end;
    return word.mid(begin, end - begin);
}

// Compares whole words with the locale's month names, so "marching" does not count as March. The
// text must already be lower-case, because the names are lower-cased and the comparison is exact.
std::optional<ScreenshotDateQueryResolution> month(const QString& normalized, const QDateTime& now, const Days& days) {
    static const QRegularExpression nonAlphanumeric(QStringLiteral(R"([^\p{L}\p{Nd}]+)"),
                                                    QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = normalized.split(nonAlphanumeric, Qt::SkipEmptyParts);
    const platform::MonthNames names = platform::MonthNames::of(days.calendar());
    QStringList fullNames;
    QStringList shortNames;
    for (const QString& name : names.lists()[0]) fullNames.append(name.toLower());
    for (const QString& name : names.lists()[1]) shortNames.append(monthWord(name));

    std::optional<int> monthNumber;
    for (const QString& word : words) {
        qsizetype index = fullNames.indexOf(word);
        if (index < 0) index = shortNames.indexOf(word);
        if (index >= 0) {
            // The lists start at index 0 and QDate counts months from 1.
            monthNumber = int(index) + 1;
            break;
        }
    }
    if (!monthNumber) return std::nullopt;
    const int year = explicitYear(normalized).value_or(days.dayOf(now).year());
    const QDate first(year, *monthNumber, 1);
    if (!first.isValid()) return std::nullopt;
    const QDateTime start = days.start(first);
    // Adding a month to the first also carries over the year: December 2024 ends at the start of 1
    // January 2025.
    return ScreenshotDateQueryResolution{start, days.start(first.addMonths(1)), monthLabel(start, days)};
}

QString normalize(const QString& query) { return query.trimmed().toLower(); }

QSet<QString> wordSet(QLatin1StringView spaceSeparated) {
    const QStringList words = QString(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return QSet<QString>(words.cbegin(), words.cend());
}

// Words of the date phrases themselves, beside numbers and month names.
bool isDateWord(const QString& word) {
    // These words are compared whole. The three keywords below are matched as substrings, as the
    // keyword rule does, so a word such as "todays" is accepted here too.
    static const QSet<QString> words = wordSet(QLatin1StringView(
        "past_week past_month last past this within week month day days between and to until through till or "
        "from of the in on tomorrow weeks months year years quarter half ago since after before prior up onwards "
        "onward beginning starting commencing previous thru sept an one two three four five six seven eight nine "
        "ten eleven twelve first second third fourth monday tuesday wednesday thursday friday saturday sunday mon "
        "tue tues wed thu thur thurs fri sat sun"));
    static const QStringList keywords{QStringLiteral("today"), QStringLiteral("yesterday"), QStringLiteral("recent")};
    return words.contains(word) || std::any_of(keywords.cbegin(), keywords.cend(),
                                               [&](const QString& keyword) { return word.contains(keyword); });
}

// Words a request for screenshots of a date is wrapped in; none of them narrows what is asked for.
bool isRequestWord(const QString& word) {
    // The lone "s" is what splitting at the apostrophe leaves of "today's".
    static const QSet<QString> words = wordSet(QLatin1StringView(
        "screenshot screenshots screen screens shot shots image images picture pictures photo photos capture "
        "captures captured taken took made saved show me find get list all any my i was were that during at for a s"));
    return words.contains(word);
}

} // namespace

std::optional<ScreenshotDateQueryResolution> resolveDateQuery(const QString& query, const QDateTime& now,
                                                              const CalendarLocale& calendar) {
    const QString normalized = normalize(query);
    if (normalized.isEmpty()) return std::nullopt;
    const Days days(calendar);
    // The order decides mixed text: "today 2024-03-01" means today, because the keywords are asked
    // before the ISO days.
    if (auto resolution = keyword(normalized, now, days)) return resolution;
    if (auto resolution = lastDays(normalized, now, days)) return resolution;
    if (auto resolution = explicitDays(normalized, days)) return resolution;
    if (auto resolution = detected(query, now, days)) return resolution;
    return month(normalized, now, days);
}

std::optional<ScreenshotDateQueryResolution> resolveLastDaysQuery(const QString& normalized, const QDateTime& now,
                                                                  const CalendarLocale& calendar) {
    return lastDays(normalized, now, Days(calendar));
}

// A single day is parsed without trimming, so the caller has to strip surrounding blanks; only the
// two halves of a range are trimmed.
std::optional<ScreenshotDateQueryResolution> resolveExplicitDateQuery(const QString& normalized,
                                                                      const CalendarLocale& calendar) {
    return explicitDays(normalized, Days(calendar));
}

std::optional<ScreenshotDateQueryResolution> resolveDetectedDateQuery(const QString& query, const QDateTime& now,
                                                                      const CalendarLocale& calendar) {
    return detected(query, now, Days(calendar));
}

std::optional<ScreenshotDateQueryResolution> resolveMonthQuery(const QString& normalized, const QDateTime& now,
                                                               const CalendarLocale& calendar) {
    return month(normalized, now, Days(calendar));
}

std::optional<ScreenshotDateQueryResolution> resolveDateOnlyQuery(const QString& query, const QDateTime& now,
                                                                  const CalendarLocale& calendar) {
    // The underscore is kept as part of a word here, so that "past_week" stays whole and is found
    // among the date words.
    static const QRegularExpression separators(QStringLiteral(R"([^\p{L}\p{Nd}_]+)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    auto resolution = resolveDateQuery(query, now, calendar);
    if (!resolution) return std::nullopt;
    const platform::MonthNames months = platform::MonthNames::of(calendar);
    const QStringList words = normalize(query).split(separators, Qt::SkipEmptyParts);
    for (const QString& word : words) {
        const bool hasDigit = std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isDigit(); });
        // Each word needs just one excuse: in "photos from 3rd march" they are, in turn, a request
        // word, a date word, a digit and a month name. The first word without one discards the
        // range already resolved.
        if (!hasDigit && !isDateWord(word) && !isRequestWord(word) && !months.indexOf(word)) return std::nullopt;
    }
    return resolution;
}

// The word boundaries reject digits inside a longer run: "2024-03" yields 2024, while "20245"
// yields nothing.
std::optional<int> explicitYear(const QString& text) {
    static const QRegularExpression expression(QStringLiteral(R"(\b(19|20)\d{2}\b)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool isNumber = false;
    // Group 1 holds only the century digits, so the year is read from the whole match. The
    // conversion is checked because \d here also accepts digits of other scripts.
    const int year = match.captured(0).toInt(&isNumber);
    if (!isNumber) return std::nullopt;
    return year;
}

} // namespace glimmerdeck::assistant::DateQueryResolver
