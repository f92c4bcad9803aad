// The screenshots of a free-form date range, newest first.
#include "assistant/DateQueryResolver.h"
#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotService.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::assistant {

QCoro::Task<ScreenshotService::ScreenshotsByDate> ScreenshotService::fetchScreenshotsByDate(QString dateQuery,
                                                                                           int limit) const {
    // A query that names no range is the caller's mistake; answering with today's screenshots would
    // pass a guess off as the answer.
    const QDateTime now = m_dependencies.clock->wallNow();
    const auto range = DateQueryResolver::resolveDateQuery(dateQuery, now, m_dependencies.calendar());
    if (!range) throw ScreenshotError::invalidDateQuery();

    co_return co_await capturedWithin(co_await m_dependencies.library->allSources(), *range, limit);
}

std::optional<ScreenshotDateQueryResolution> ScreenshotService::dateOnlySearchRange(const QString& query,
                                                                                   const QString& searchType) const {
    // No text or image holds "june 2025"; the moment a screenshot was taken does.
    if (requestedSearchMode(searchType)) return std::nullopt;
    auto range =
        DateQueryResolver::resolveDateOnlyQuery(query, m_dependencies.clock->wallNow(), m_dependencies.calendar());
    if (range) {
        AppLogger::debug(QStringLiteral("Screenshot search by capture date: range=") + range->displayRange,
                         AppLogger::Category::mcp);
    }
    return range;
}

QCoro::Task<ScreenshotService::ScreenshotsByDate>
ScreenshotService::capturedWithin(QList<library::ScreenshotSource> sources, ScreenshotDateQueryResolution range,
                                  int limit) const {
    // Only screenshots in the range are returned, so an undated one elsewhere must not fail the call;
    // an undated one cannot be placed in any range and is left out.
    const CaptureDateMap dates = co_await knownCaptureDates(sources);

    struct Dated {
        library::ScreenshotSource source;
        QDateTime date;
        QString id;
    };
    std::vector<Dated> inRange;
    for (const library::ScreenshotSource& source : sources) {
        QString id = source.id();
        const auto date = dates.constFind(id);
        if (date == dates.cend() || *date < range.startDate || *date >= range.endDate) continue;
        inRange.push_back({source, *date, std::move(id)});
    }
    // Newest first; equal dates by asset id.
    std::sort(inRange.begin(), inRange.end(), [](const Dated& a, const Dated& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.id < b.id;
    });

    ScreenshotsByDate answer{{}, int(inRange.size()), range.displayRange};
    const std::size_t taken = std::min(inRange.size(), std::size_t(std::max(limit, 0)));
    // One after the other, in order.
    for (std::size_t i = 0; i < taken; ++i) {
        const Dated& hit = inRange[i];
        const library::SearchResult texts = co_await m_dependencies.library->makeSearchResult(hit.source);
        const std::optional<sources::ScreenshotContext> context = co_await m_dependencies.metadata->captureContext(hit.id);
        answer.results.append(ScreenshotSearchResult{
            .filename = displayName(hit.source),
            .description = texts.description,
            .ocrText = texts.ocrText,
            .score = 1.0,
            .lexicalTier = 0,
            .createdAt = internetDateTime(hit.date),
            .appName = context ? context->appName : std::nullopt,
            .asset = hit.source,
        });
    }
    co_return answer;
}

} // namespace glimmerdeck::assistant
