#include "search/BuildDateCache.h"

#include "core/AsyncKit.h"
#include "platform/dates/DateFormatter.h"
#include "platform/dates/GregorianCalendar.h"
#include "search/SearchDateQueryResolver.h"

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

    QStringList dateStrings(const QDateTime& date) const {
        QStringList strings;
        strings.reserve(static_cast<qsizetype>(m_styles.size() + m_patterns.size()) + 2);
        for (const DateFormatter& style : m_styles) strings.append(style.format(date).toLower());
        if (const auto day = m_calendar.day(date)) {
            strings.append(SearchDateQueryResolver::dateKey(*day, false));
            strings.append(SearchDateQueryResolver::dateKey(*day, true));
        }
        for (const DateFormatter& pattern : m_patterns) strings.append(pattern.format(date).toLower());
        return strings;
    }

private:
    platform::GregorianCalendar m_calendar;
    std::vector<DateFormatter> m_styles;
    std::vector<DateFormatter> m_patterns;
};

} // namespace

QCoro::Task<QHash<QString, QStringList>> buildDateCache(QList<library::ScreenshotSource> assets,
                                                        platform::CalendarLocale calendar, CancellationToken token) {
    auto build = runOn(Executor::pool(), [assets = std::move(assets), calendar = std::move(calendar), token] {
        const DateStringWriter writer(calendar);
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
