/*
 * Writes English date phrases, each with the inclusive first and last day it means, for a given
 * set of screenshot days. Each pass of the class derives calendar periods from those days, words
 * them in rotating forms and hands them to one gate, which keeps a phrase only when at least one
 * of the days falls inside its period. The rotation depends on counters local to each pass, so the
 * same days and the same `today` give the same list. The passes don't depend on each other; their
 * order only sets the order of the result.
 */
#include "DatePhrasing.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <set>

namespace glimmerdeck::eval {

namespace {

// Fixed to US English, so month and day names don't follow the language of the machine.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
QString monthName(int month) { return english().monthName(month); }
QString shortMonthName(int month) { return english().monthName(month, QLocale::ShortFormat); }
QString ordinal(int n) {
    const int tens = n % 100;
    // The last digit picks the ending, except for 11 to 13: 22 gives "22nd", but 12 gives "12th".
    const char* ending = tens >= 11 && tens <= 13 ? "th" : std::array{"th", "st", "nd", "rd", "th", "th", "th", "th", "th", "th"}[n % 10];
    return QString::number(n) + QLatin1String(ending);
}
// Counts from 1; a number outside 1 to 4 gives an empty string.
QString ordinalWord(int n) { return QStringList{"first", "second", "third", "fourth"}.value(n - 1); }
// "14 March 2025", "March 14, 2025", "14 March".
QString dayMonthYear(const QDate& d) { return QStringLiteral("%1 %2 %3").arg(d.day()).arg(monthName(d.month())).arg(d.year()); }
QString monthDayYear(const QDate& d) { return QStringLiteral("%1 %2, %3").arg(monthName(d.month())).arg(d.day()).arg(d.year()); }
QString dayMonth(const QDate& d) { return QStringLiteral("%1 %2").arg(d.day()).arg(monthName(d.month())); }
QString monthYear(const QDate& d) { return monthName(d.month()) + QLatin1Char(' ') + QString::number(d.year()); }

// Qt counts Monday as 1 and Sunday as 7, so a Wednesday goes back 2 days and a Sunday 6.
QDate mondayOf(const QDate& d) { return d.addDays(1 - d.dayOfWeek()); }
// One day back from the first of the next month, which gets leap years and December right without
// a table of lengths.
QDate lastOfMonth(const QDate& d) { return QDate(d.year(), d.month(), 1).addMonths(1).addDays(-1); }

// A request for the screenshots of a phrase, as an assistant passes it on.
QString request(const QString& phrase) {
    // Phrases that begin with one of these words already read on from "screenshots": "since May
    // 2025" becomes "screenshots since May 2025", while "March 2025" becomes "screenshots from
    // March 2025".
    static const QStringList opening{"since", "before", "after", "between", "from", "prior", "in", "during", "until"};
    const bool opens = opening.contains(phrase.section(QLatin1Char(' '), 0, 0).toLower());
    return (opens ? QStringLiteral("screenshots ") : QStringLiteral("screenshots from ")) + phrase;
}

class Phrasings {
public:
    Phrasings(const std::vector<QDate>& days, QDate today) : m_days(days.begin(), days.end()), m_today(today) {}

    // Keeps the phrase only if a day lies from `first` to `last`, both included. The earliest day
    // not before `first` settles it: with days on 3 and 20 March, the span 4 to 10 March finds the
    // 20th, which is past the end, and is dropped. A span whose end comes before its start is
    // dropped the same way.
    void add(const char* kind, const QString& phrase, const QDate& first, const QDate& last) {
        const auto held = m_days.lower_bound(first);
        if (held == m_days.end() || *held > last) return;
        m_list.push_back({QString::fromLatin1(kind), phrase, request(phrase), first, last});
    }

    void days() {
        int n = 0;
        for (const QDate& d : m_days) {
            // Takes the days at positions 0, 4, 8 and so on. `n` is already one further in the
            // switch, but the division by 4 absorbs that: positions 0, 4 and 20 give cases 0, 1
            // and 5, and position 24 starts again at 0.
            if (n++ % 4) continue;
            switch (n / 4 % 6) {
            case 0: add("date day", d.toString(Qt::ISODate), d, d); break;
            case 1: add("date day", dayMonthYear(d), d, d); break;
            case 2: add("date day", monthDayYear(d), d, d); break;
            case 3: add("date day", QStringLiteral("the %1 of %2 %3").arg(ordinal(d.day()), monthName(d.month())).arg(d.year()), d, d); break;
            case 4: add("date day", english().dayName(d.dayOfWeek()) + QStringLiteral(", ") + monthDayYear(d), d, d); break;
            default:
                // Month first, where the day tells the order.
                add("date day", d.day() > 12 ? d.toString(QStringLiteral("M/d/yyyy"))
                                             : QStringLiteral("%1 %2, %3").arg(shortMonthName(d.month()), ordinal(d.day())).arg(d.year()),
                    d, d);
            }
        }
    }

    void months() {
        int n = 0;
        for (const QDate& first : firstDays([](const QDate& d) { return QDate(d.year(), d.month(), 1); })) {
            const QDate last = lastOfMonth(first);
            const QStringList forms{monthYear(first),
                                    shortMonthName(first.month()) + QLatin1Char(' ') + QString::number(first.year()),
                                    first.toString(QStringLiteral("yyyy-MM")),
                                    first.toString(QStringLiteral("MM/yyyy")),
                                    QStringLiteral("in ") + monthYear(first),
                                    QStringLiteral("%1 of %2").arg(monthName(first.month())).arg(first.year())};
            // Two forms for each month, three places apart in the list and so never the same one.
            // The fifth month (`n` is 4) gets "in May 2025" and "May 2025" in its short-name form;
            // six months in a row use each form twice.
            add("date month", forms[n % 6], first, last);
            add("date month", forms[(n + 3) % 6], first, last);
            ++n;
        }
    }

    void years() {
        for (const QDate& first : firstDays([](const QDate& d) { return QDate(d.year(), 1, 1); })) {
            const QDate last(first.year(), 12, 31);
            for (const char* form : {"%1", "in %1", "during %1"}) add("date year", QString::fromLatin1(form).arg(first.year()), first, last);
        }
    }

    void weeks() {
        int n = 0;
        for (const QDate& monday : firstDays(mondayOf)) {
            // Every second week, with the form chosen as in days(): positions 0, 2, 4 and 6 give
            // cases 0 to 3.
            if (n++ % 2) continue;
            const QDate sunday = monday.addDays(6);
            // The ISO week's year can differ from the Monday's own: Monday 30 December 2024 is in
            // week 1 of 2025, so the phrases must use `weekYear`.
            int weekYear = 0;
            const int week = monday.weekNumber(&weekYear);
            switch (n / 2 % 4) {
            // Names the week by its Wednesday, so the reader of the phrase has to find the Monday
            // itself.
            case 0: add("date week", QStringLiteral("the week of ") + dayMonthYear(monday.addDays(2)), monday, sunday); break;
            case 1: add("date week", QStringLiteral("week %1 of %2").arg(week).arg(weekYear), monday, sunday); break;
            case 2: add("date week", QStringLiteral("%1-W%2").arg(weekYear).arg(week, 2, 10, QLatin1Char('0')), monday, sunday); break;
            default: add("date week", QStringLiteral("the week starting ") + monthDayYear(monday), monday, sunday);
            }
        }
    }

    void quartersAndHalves() {
        // Integer division rounds down to the start of the quarter: August gives (8 - 1) / 3 * 3 +
        // 1 = 7, so 1 July, and `q` below is 3.
        for (const QDate& first : firstDays([](const QDate& d) { return QDate(d.year(), (d.month() - 1) / 3 * 3 + 1, 1); })) {
            const int q = (first.month() - 1) / 3 + 1;
            const QString year = QString::number(first.year());
            const QStringList forms{QStringLiteral("Q%1 %2").arg(q).arg(year),
                                    QStringLiteral("the %1 quarter of %2").arg(ordinalWord(q), year),
                                    QStringLiteral("%2 Q%1").arg(q).arg(year), QStringLiteral("Q%1 of %2").arg(q).arg(year)};
            const QDate last = first.addMonths(3).addDays(-1);
            // The second form is two places after the first, wrapping round: the third quarter
            // gets "2025 Q3" and then "Q3 2025".
            add("date quarter", forms[q - 1], first, last);
            add("date quarter", forms[(q + 1) % 4], first, last);
        }
        for (const QDate& first : firstDays([](const QDate& d) { return QDate(d.year(), d.month() <= 6 ? 1 : 7, 1); })) {
            const int h = first.month() == 1 ? 1 : 2;
            const QDate last = first.addMonths(6).addDays(-1);
            add("date half", QStringLiteral("H%1 %2").arg(h).arg(first.year()), first, last);
            add("date half", QStringLiteral("the %1 half of %2").arg(ordinalWord(h)).arg(first.year()), first, last);
        }
    }

    void ranges() {
        for (const QDate& january : firstDays([](const QDate& d) { return QDate(d.year(), 1, 1); })) {
            const int y = january.year();
            // Three whole months from the month `from`: 10 gives 1 October to 31 December.
            const auto months = [&](int from) { return std::pair(QDate(y, from, 1), lastOfMonth(QDate(y, from + 2, 1))); };
            const auto [q1, q1End] = months(1);
            add("date range", QStringLiteral("between January and March %1").arg(y), q1, q1End);
            const auto [q2, q2End] = months(4);
            add("date range", QStringLiteral("April to June %1").arg(y), q2, q2End);
            const auto [q3, q3End] = months(7);
            add("date range", QStringLiteral("from July %1 to September %1").arg(y), q3, q3End);
            const auto [q4, q4End] = months(10);
            add("date range", QStringLiteral("Oct\u2013Dec %1").arg(y), q4, q4End);
        }
        int n = 0;
        for (const QDate& d : m_days) {
            // Takes positions 2, 7, 12 and 17, which give cases 0 to 3, then repeats. Each range
            // is eight days long and holds its day: 14 March gives 11 to 18 March.
            if (n++ % 5 != 2) continue;
            const QDate first = d.addDays(-3);
            const QDate last = d.addDays(4);
            // Comparing months alone is enough, since eight days can't reach the same month of
            // another year. Within one month the forms below name it once, as in "March 11–18,
            // 2025".
            const bool oneMonth = first.month() == last.month();
            switch (n / 5 % 4) {
            // The first date carries no year. Across New Year it belongs to the year before the
            // one named: "from 29 December to 5 January 2026" starts in 2025.
            case 0: add("date range", QStringLiteral("from %1 to %2").arg(dayMonth(first), dayMonthYear(last)), first, last); break;
            case 1:
                add("date range",
                    oneMonth ? QStringLiteral("%1 %2\u2013%3, %4").arg(monthName(first.month())).arg(first.day()).arg(last.day()).arg(last.year())
                             : QStringLiteral("%1 - %2").arg(dayMonthYear(first), dayMonthYear(last)),
                    first, last);
                break;
            case 2:
                add("date range",
                    oneMonth ? QStringLiteral("between %1 and %2").arg(first.day()).arg(dayMonthYear(last))
                             : QStringLiteral("between %1 and %2").arg(dayMonth(first), dayMonthYear(last)),
                    first, last);
                break;
            default:
                add("date range", first.toString(Qt::ISODate) + QLatin1Char(',') + last.toString(Qt::ISODate), first, last);
            }
        }
    }

    void openRanges() {
        // Stands in for the missing start of a range that is open towards the past; `m_today`
        // closes those open towards the present.
        const QDate earliest(1970, 1, 1);
        for (const QDate& january : firstDays([](const QDate& d) { return QDate(d.year(), 1, 1); })) {
            const int y = january.year();
            // The words decide whether the named date counts: "before" and "prior to" end the day
            // before it and "after" starts the day after, while "since", "from" and "until"
            // include it. A start later than today leaves an empty span, which add() drops.
            add("date open", QStringLiteral("before February %1").arg(y), earliest, QDate(y, 1, 31));
            add("date open", QStringLiteral("since May %1").arg(y), QDate(y, 5, 1), m_today);
            add("date open", QStringLiteral("after 15 August %1").arg(y), QDate(y, 8, 16), m_today);
            add("date open", QStringLiteral("prior to 1 November %1").arg(y), earliest, QDate(y, 10, 31));
            add("date open", QStringLiteral("from September %1 onwards").arg(y), QDate(y, 9, 1), m_today);
            add("date open", QStringLiteral("until 31 March %1").arg(y), earliest, QDate(y, 3, 31));
        }
    }

    void relative() {
        // Years are whole calendar years, not 365 days back: with today in 2025, "last year" is
        // all of 2024 and "2 years ago" all of 2023.
        const int lastYear = m_today.year() - 1;
        add("date relative", QStringLiteral("last year"), QDate(lastYear, 1, 1), QDate(lastYear, 12, 31));
        add("date relative", QStringLiteral("2 years ago"), QDate(lastYear - 1, 1, 1), QDate(lastYear - 1, 12, 31));
        int n = 0;
        for (const QDate& d : m_days)
            if (n++ % 8 == 5) add("date relative", QStringLiteral("%1 days ago").arg(d.daysTo(m_today)), d, d);
        n = 0;
        // Counted from Monday to Monday, so the division by 7 is exact. With today Tuesday 25
        // March 2025, the week of 12 March starts on the 10th, 14 days before the 24th: "2 weeks
        // ago".
        for (const QDate& monday : firstDays(mondayOf))
            if (n++ % 6 == 3)
                add("date relative", QStringLiteral("%1 weeks ago").arg(monday.daysTo(mondayOf(m_today)) / 7), monday, monday.addDays(6));
        n = 0;
        // Counts calendar months and ignores the day of the month: from November 2024 to February
        // 2025 is 12 + 2 - 11 = 3.
        for (const QDate& first : firstDays([](const QDate& d) { return QDate(d.year(), d.month(), 1); }))
            if (n++ % 3 == 1)
                add("date relative",
                    QStringLiteral("%1 months ago").arg((m_today.year() - first.year()) * 12 + m_today.month() - first.month()),
                    first, lastOfMonth(first));
    }

    // Moves the list out, so it is called last.
    std::vector<DatePhrasing> take() { return std::move(m_list); }

private:
    // The distinct first days of the periods (by `firstOf`) that hold the days, in order.
    template <typename FirstOf>
    std::set<QDate> firstDays(FirstOf firstOf) const {
        // The set merges days of one period and sorts the results, provided `firstOf` gives the
        // same date for every day of a period.
        std::set<QDate> firsts;
        for (const QDate& d : m_days) firsts.insert(firstOf(d));
        return firsts;
    }

    // Sorted and without repeats: add() searches it by order, and the passes count positions in
    // it.
    std::set<QDate> m_days;
    QDate m_today;
    std::vector<DatePhrasing> m_list;
};

} // namespace

std::vector<DatePhrasing> datePhrasings(const std::vector<QDate>& days, QDate today) {
    Phrasings phrasings(days, today);
    phrasings.days();
    phrasings.months();
    phrasings.years();
    phrasings.weeks();
    phrasings.quartersAndHalves();
    phrasings.ranges();
    phrasings.openRanges();
    phrasings.relative();
    return phrasings.take();
}

} // namespace glimmerdeck::eval
