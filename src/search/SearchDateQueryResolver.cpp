/*
 * Turns a typed query into a date key and tests that key against the date strings of assets.
 * resolve tries a month name, then the date detector, then parseNumericDate; single days from the
 * last two become keys through dateKey, so both readings of a day give the same text.
 * matchesDateQuery then compares key and strings, and assetIDsMatchingDate applies it to a list of
 * ids through the cache grouped by day.
 */
#include "search/SearchDateQueryResolver.h"

#include "platform/dates/DateFormatter.h"
#include "search/DateCacheDays.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <utility>

namespace glimmerdeck::search::SearchDateQueryResolver {

namespace {

using platform::CalendarLocale;

// ASCII only, unlike QChar::isDigit, which also accepts the decimal digits of other scripts.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// True for an empty text too; resolve returns before asking about one, and parseNumericDate checks
// for eight characters first.
bool isDigitsOnly(const QString& text) { return std::all_of(text.cbegin(), text.cend(), isAsciiDigit); }

// "2024-03-05": the full-day key form.
bool isFullDayString(QStringView text) {
    // Only the shape is checked, not the calendar: "2024-13-45" passes as well.
    if (text.size() != 10) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != QLatin1Char('-') : !isAsciiDigit(text[i])) return false;
    }
    return true;
}

// "2024-03": the month key form.
bool isMonthKey(QStringView text) {
    if (text.size() != 7) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 4 ? text[i] != QLatin1Char('-') : !isAsciiDigit(text[i])) return false;
    }
    return true;
}

// The month key of a detected range that is exactly one calendar month.
std::optional<QString> monthKey(const platform::DetectedDate& detected, const CalendarLocale& calendar) {
    const platform::GregorianCalendar days(calendar);
    const auto first = days.day(detected.date);
    // The end has to fall on the month's last day. For March 2026 that means a start on the 1st
    // and an end on the 31st; an end at midnight of 1 April would read as another month and give
    // nothing.
    const auto last = days.day(detected.date.addSecs(detected.duration.count()));
    if (!first || !last || first->day != 1 || last->year != first->year || last->month != first->month) return std::nullopt;
    if (last->day != QDate(first->year, first->month, 1).daysInMonth()) return std::nullopt;
    return QString::asprintf("%04d-%02d", first->year, first->month);
}

// Month and day of two numbers a/b where either may come first.
std::pair<int, int> monthAndDay(int a, int b, const CalendarLocale& calendar) {
    // A number above 12 can only be the day: 3/25 and 25/3 both give month 3, day 25. With 3/5 the
    // locale decides between 5 March and 3 May. If both exceed 12, as in 13/25, month 13 comes out
    // and parseNumericDate's calendar check rejects it.
    if (b > 12) return {a, b};
    if (a > 12) return {b, a};
    return isMonthFirst(calendar) ? std::pair(a, b) : std::pair(b, a);
}

} // namespace

std::optional<Resolution> resolve(const QString& query, const CalendarLocale& calendar,
                                  const platform::DateDetector& detector) {
    const QString text = query.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const auto resolution = [&](const QString& key) { return Resolution{key, text.toLower(), isDigitsOnly(text)}; };

    const platform::MonthNames names = monthSymbolLists(calendar);
    // The key is the locale's full name for the month found, not the typed text, so every spelling
    // monthIndex accepts leads to the same key.
    if (const auto month = monthIndex(text, names)) return resolution(names.fullNames()[*month].toLower());

    const QList<platform::DetectedDate> detected = detector.dates(text, calendar);
    if (!detected.isEmpty()) {
        const platform::DetectedDate& first = detected.first();
        // Duration 0 is read as a single day. The date must span the whole query, so one inside a
        // longer phrase does not turn that phrase into a date search.
        if (first.spansWholeText && first.duration == std::chrono::seconds(0) && first.date.isValid()) {
            // "march 5" has no year but a digit and a month name, so its key is "3/5". "today"
            // names neither year nor month, so the detected year is kept and the key is a full
            // day.
            const bool includesYear = hasExplicitYear(text) || !namesDateWithoutYear(text, calendar);
            const auto key = dateKey(first.date, includesYear, calendar);
            if (!key) return std::nullopt;
            return resolution(*key);
        }
        // "March 2026" is the whole month, not its first day.
        if (first.spansWholeText) {
            // A range that is not exactly one month gets no key here and goes on to the numeric
            // reading.
            if (const auto key = monthKey(first, calendar)) return resolution(*key);
        }
    }

    const auto numeric = parseNumericDate(text, calendar);
    if (!numeric) return std::nullopt;
    const auto key = dateKey(numeric->date, numeric->includesYear, calendar);
    if (!key) return std::nullopt;
    return resolution(*key);
}

std::optional<NumericDate> parseNumericDate(const QString& text, const CalendarLocale& calendar) {
    // Anchored, so the whole text must be the date, and static, so the pattern is built once.
    static const QRegularExpression numericDate(QRegularExpression::anchoredPattern(QStringLiteral(
        R"(\d{1,2}/\d{1,2}(?:/\d{2,4})?|\d{4}[/-]\d{1,2}[/-]\d{1,2}|\d{1,2}-\d{1,2}-\d{4}|\d{8})")));
    if (!numericDate.match(text).hasMatch()) return std::nullopt;

    platform::CalendarDay day;
    bool includesYear = true;
    // The length alone is not enough: "3/5/2024" also has eight characters. "20240305" is cut into
    // 2024, 03 and 05.
    if (text.size() == 8 && isDigitsOnly(text)) {
        day = {text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt()};
    } else {
        const QChar separator = text.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('-');
        const QStringList segments = text.split(separator, Qt::KeepEmptyParts);
        if (segments.size() != 2 && segments.size() != 3) return std::nullopt;
        QList<int> numbers;
        for (const QString& segment : segments) {
            bool ok = false;
            const int number = segment.toInt(&ok);
            // The pattern lets mixed separators through: "2024/3-5" splits at the slash into
            // "2024" and "3-5", and the second is no number.
            if (!ok) return std::nullopt;
            numbers.append(number);
        }
        if (numbers.size() == 2) {
            const auto [month, dayOfMonth] = monthAndDay(numbers[0], numbers[1], calendar);
            // 2000 only makes the day checkable, so 2/29 is accepted; with includesYear false,
            // dateKey leaves the year out.
            day = {2000, month, dayOfMonth};
            includesYear = false;
        } else if (segments[0].size() == 4) {
            day = {numbers[0], numbers[1], numbers[2]};
        } else if (separator == QLatin1Char('-')) {
            // No swap by size or locale here: 3-5-2024 is 5 March, and 25-3-2024 gives month 25,
            // which the calendar check rejects.
            day = {numbers[2], numbers[0], numbers[1]};
        } else {
            const auto [month, dayOfMonth] = monthAndDay(numbers[0], numbers[1], calendar);
            day = {platform::DateDetector::expandTwoDigitYear(numbers[2]), month, dayOfMonth};
        }
    }
    // The calendar reads the day back, which rejects month 13, day 32, 31 April and 30 February.
    const auto date = platform::GregorianCalendar(calendar).startOfDay(day);
    if (!date) return std::nullopt;
    return NumericDate{*date, includesYear};
}

bool hasExplicitYear(const QString& text) {
    // Matches 2024 and 20240305 but not 202403: the word boundaries allow four or eight digits,
    // nothing between.
    static const QRegularExpression year(QStringLiteral(R"(\b(?:19|20)(?:\d{2}|\d{6})\b)"));
    static const QRegularExpression dayWithShortYear(QStringLiteral(R"(\b\d{1,2}[/.-]\d{1,2}[/.-]\d{2}\b)"));
    return year.match(text).hasMatch() || dayWithShortYear.match(text).hasMatch();
}

bool namesDateWithoutYear(const QString& text, const CalendarLocale& calendar) {
    if (const auto numeric = parseNumericDate(text, calendar); numeric && !numeric->includesYear) return true;
    // A month name without a number, such as "march", names no day.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isNumber(); })) return false;
    const platform::MonthNames names = monthSymbolLists(calendar);
    qsizetype start = -1;
    // Runs one step past the end so that a word closing the text is tested too: in "5 march" the
    // word starts at 2 and is cut at 7.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool letter = i < text.size() && text[i].isLetter();
        if (letter && start < 0) start = i;
        if (!letter && start >= 0) {
            if (monthIndex(text.mid(start, i - start), names)) return true;
            start = -1;
        }
    }
    return false;
}

platform::MonthNames monthSymbolLists(const CalendarLocale& calendar) { return platform::MonthNames::of(calendar); }

std::optional<int> monthIndex(const QString& text, const platform::MonthNames& names) { return names.indexOf(text); }

bool isMonthFirst(const CalendarLocale& calendar) {
    // Compares positions in the locale's own pattern: "M/d" has the month at 0 and the day at 2,
    // "d.M." the reverse. L is the standalone form of the month letter. Without a usable pattern,
    // month first is assumed.
    const auto pattern = platform::DateFormatter::patternForTemplate(QStringLiteral("Md"), calendar);
    if (!pattern) return true;
    const qsizetype month = pattern->indexOf(QRegularExpression(QStringLiteral("[ML]")));
    const qsizetype day = pattern->indexOf(QLatin1Char('d'));
    if (month < 0 || day < 0) return true;
    return month < day;
}

std::optional<QString> dateKey(const QDateTime& date, bool includeYear, const CalendarLocale& calendar) {
    const auto day = platform::GregorianCalendar(calendar).day(date);
    if (!day) return std::nullopt;
    return dateKey(*day, includeYear);
}

QString dateKey(const platform::CalendarDay& day, bool includeYear) {
    // Month before day in every locale: isMonthFirst affects how a query is read, not how its key
    // is written.
    if (!includeYear) return QStringLiteral("%1/%2").arg(day.month).arg(day.day);
    return QString::asprintf("%04d-%02d-%02d", day.year, day.month, day.day);
}

namespace {
template <typename Strings>
bool matchesDateStrings(const Strings& dateStrings, QStringView dateKey, QStringView normalizedQuery) {
    const auto holds = [&](QStringView wanted) {
        return std::any_of(dateStrings.begin(), dateStrings.end(), [&](const auto& text) { return text == wanted; });
    };
    if (holds(dateKey)) return true;
    // The month key "2024-03" matches the string "2024-03-05" by prefix; keys of other forms skip
    // this test.
    if (isMonthKey(dateKey) && std::any_of(dateStrings.begin(), dateStrings.end(), [&](const auto& text) {
            return isFullDayString(text) && QStringView(text).startsWith(dateKey);
        }))
        return true;
    // A full-day string settles the matter: an asset dated "2024-03-05" does not match the key
    // "2024-04-01", even if the typed text is among its strings.
    if (std::any_of(dateStrings.begin(), dateStrings.end(), [](const auto& text) { return isFullDayString(text); }))
        return false;
    return holds(normalizedQuery);
}
} // namespace

bool matchesDateQuery(const QStringList& dateStrings, const QString& dateKey, const QString& normalizedQuery) {
    return matchesDateStrings(dateStrings, dateKey, normalizedQuery);
}

bool matchesDateQuery(std::span<const QStringView> dateStrings, QStringView dateKey, QStringView normalizedQuery) {
    return matchesDateStrings(dateStrings, dateKey, normalizedQuery);
}

QStringList assetIDsMatchingDate(const QStringList& assetIDs, const QHash<QString, QStringList>& dateCache,
                                 const Resolution& resolution) {
    // Without ids there is nothing to match, so the cache is not grouped.
    if (assetIDs.isEmpty()) return {};
    return DateCacheDays::of(dateCache)->idsMatching(assetIDs, [&](DateCacheDays::DayStrings strings) {
        return matchesDateQuery(strings, resolution.dateKey, resolution.normalizedQuery);
    });
}

} // namespace glimmerdeck::search::SearchDateQueryResolver
