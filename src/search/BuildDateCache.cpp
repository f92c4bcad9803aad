/*
 * Formats each dated asset's creation day into lower-case strings in one pool job, with
 * cancellation polled between assets. The job owns one writer, whose map from day to list makes
 * assets of the same day share one QStringList. That sharing carries over into the returned hash,
 * so lists of one day keep a common data pointer.
 */
#include "search/BuildDateCache.h"

#include "core/AsyncKit.h"
#include "platform/dates/DateFormatter.h"
#include "platform/dates/GregorianCalendar.h"
#include "search/SearchDateQueryResolver.h"

#include <optional>
#include <vector>

namespace glimmerdeck::search {

namespace {

using platform::DateFormatter;

// The calendar and the twelve formatters of one build, made once for all its assets.
class DateStringWriter {
public:
    explicit DateStringWriter(const platform::CalendarLocale& calendar) : m_calendar(calendar) {
        m_styles.emplace_back(DateFormatter::Style::longStyle, calendar);
        m_styles.emplace_back(DateFormatter::Style::mediumStyle, calendar);
        for (const char* pattern : {"MMMM", "MMM", "M/d/yy", "MM/dd/yy", "MM/dd/yyyy", "yyyy/MM/dd", "dd/MM/yy",
                                    "dd/MM/yyyy", "M-d-yyyy", "yyyyMMdd"})
            m_patterns.emplace_back(QString::fromLatin1(pattern), calendar);
    }

    // The strings depend on the day alone: each day's list is written once and shared (implicitly) by
    // every asset of that day, which saves the formatting and most of the memory.
    QStringList dateStrings(const QDateTime& date) {
        const auto day = m_calendar.day(date);
        // A date the calendar cannot place has no key to store it under, so its list is written
        // afresh and lacks the two day keys.
        if (!day) return write(date, std::nullopt);
        // Months stay below 13 and days below 32, so no two days get the same key: 15 March 2024
        // gives (2024 * 13 + 3) * 32 + 15 = 842095.
        const qint64 key = (qint64(day->year) * 13 + day->month) * 32 + day->day;
        auto known = m_byDay.constFind(key);
        if (known == m_byDay.cend()) known = m_byDay.insert(key, write(date, day));
        return *known;
    }

private:
    QStringList write(const QDateTime& date, const std::optional<platform::CalendarDay>& day) const {
        QStringList strings;
        // Two styles, ten patterns and the two day keys make 14 strings, so the list is allocated
        // once.
        strings.reserve(static_cast<qsizetype>(m_styles.size() + m_patterns.size()) + 2);
        for (const DateFormatter& style : m_styles) strings.append(style.format(date).toLower());
        if (day) {
            strings.append(SearchDateQueryResolver::dateKey(*day, false));
            strings.append(SearchDateQueryResolver::dateKey(*day, true));
        }
        for (const DateFormatter& pattern : m_patterns) strings.append(pattern.format(date).toLower());
        return strings;
    }

    platform::GregorianCalendar m_calendar;
    std::vector<DateFormatter> m_styles;
    std::vector<DateFormatter> m_patterns;
    QHash<qint64, QStringList> m_byDay;
};

} // namespace

QCoro::Task<QHash<QString, QStringList>> buildDateCache(QList<library::ScreenshotSource> assets,
                                                        platform::CalendarLocale calendar, CancellationToken token) {
    // The job takes over the list and the locale, so it reads nothing that belongs to the
    // suspended coroutine's parameters.
    auto build = runOn(Executor::pool(), [assets = std::move(assets), calendar = std::move(calendar), token] {
        DateStringWriter writer(calendar);
        QHash<QString, QStringList> cache;
        cache.reserve(assets.size());
        for (const library::ScreenshotSource& asset : assets) {
            if (token.isCancelled()) return QHash<QString, QStringList>();
            if (const auto date = asset.creationDate()) cache.insert(asset.id(), writer.dateStrings(*date));
        }
        return cache;
    });
    co_return co_await std::move(build);
}

} // namespace glimmerdeck::search
