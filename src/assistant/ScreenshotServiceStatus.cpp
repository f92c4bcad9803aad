// How much of the library the assistant can see and search.
#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "platform/dates/DateFormatter.h"

namespace glimmerdeck::assistant {

namespace {
// A search warning needs at least this many screenshots not fully indexed, and at least this share.
constexpr qint64 searchWarningMinimumMissing = 10;
constexpr double searchWarningMinimumShare = 0.01;
} // namespace

QCoro::Task<GlimmerdeckStatusResult> ScreenshotService::libraryStatus() const {
    auto libraryRead = m_dependencies.library->snapshot();
    auto searchRead = m_dependencies.searchStatus->snapshot();
    const sources::AssistantLibraryCoverage coverage = (co_await std::move(libraryRead)).coverage;
    const ScreenshotSearchStatusSnapshot search = co_await std::move(searchRead);
    const platform::CalendarLocale calendar = m_dependencies.calendar();

    GlimmerdeckStatusResult result;
    result.totalLoadedCount = coverage.totalLoadedCount;
    result.processedLoadedCount = coverage.processedLoadedCount;
    result.notFullyIndexedCount = std::max<qint64>(0, coverage.totalLoadedCount - coverage.processedLoadedCount);
    result.photosLibrary = StatusPhotosLibrary{
        .enabled = coverage.photosLibraryEnabled,
        .loadedCount = coverage.photosLoadedCount,
        .hasLoadedAllPhotos = coverage.hasLoadedAllPhotos,
        .canLoadMorePhotos = coverage.canLoadMorePhotos,
        .isInitialLoad = coverage.isInitialPhotosLoad,
        .loadedDays = coverage.photosLoadedDays,
        .loadedRange = loadedRangeText(coverage, calendar),
    };
    result.search = StatusSearch{
        .semanticReady = search.semanticReady,
        .semanticModelLoaded = search.semanticModelLoaded,
        .semanticPendingLoad = search.semanticPendingLoad,
        .semanticRegisteredAssetCount = search.semanticRegisteredAssetCount,
        .semanticQueryCacheCount = search.semanticQueryCacheCount,
        .siglip2ModelLoaded = search.siglip2ModelLoaded,
        .siglip2Unavailable = search.siglip2Unavailable,
        .siglip2IndexedAssetCount = search.siglip2IndexedAssetCount,
        .semanticSearchState = search.modelReadiness.semantic.phaseName(),
        .visualSearchState = search.modelReadiness.visual.phaseName(),
    };
    result.searchCoverageWarning = searchCoverageWarning(coverage);
    result.photoCoverageWarning = photoCoverageWarning(coverage, calendar);
    result.searchReadinessWarning = search.modelReadiness.summary();
    result.indexRebuild = coverage.indexRebuild;
    result.updatedAt = internetDateTime(m_dependencies.clock->wallNow());
    co_return result;
}

std::optional<QString> ScreenshotService::loadedRangeText(const sources::AssistantLibraryCoverage& coverage,
                                                          const platform::CalendarLocale& calendar) {
    if (coverage.earliestLoadedPhotoDate && coverage.latestLoadedPhotoDate) {
        const platform::DateFormatter formatter(platform::DateFormatter::Style::shortStyle, calendar);
        const QTimeZone zone = calendar.timeZone();
        const QDateTime& earliest = *coverage.earliestLoadedPhotoDate;
        const QDateTime& latest = *coverage.latestLoadedPhotoDate;
        if (earliest.toTimeZone(zone).date() == latest.toTimeZone(zone).date()) return formatter.format(earliest);
        return formatter.format(earliest) + QStringLiteral(" to ") + formatter.format(latest);
    }
    if (coverage.photosLoadedDays >= 1) return QStringLiteral("the last %1 days").arg(coverage.photosLoadedDays);
    return std::nullopt;
}

std::optional<QString> ScreenshotService::searchCoverageWarning(const sources::AssistantLibraryCoverage& coverage) {
    const qint64 missing = coverage.totalLoadedCount - coverage.processedLoadedCount;
    if (coverage.totalLoadedCount <= 0 || missing < searchWarningMinimumMissing ||
        double(missing) / double(coverage.totalLoadedCount) < searchWarningMinimumShare)
        return std::nullopt;
    return QStringLiteral("%1 of %2 loaded screenshots are not fully indexed for content search, so some matches may "
                          "be missing.")
        .arg(missing)
        .arg(coverage.totalLoadedCount);
}

std::optional<QString> ScreenshotService::photoCoverageWarning(const sources::AssistantLibraryCoverage& coverage,
                                                               const platform::CalendarLocale& calendar) {
    if (!coverage.photosLibraryEnabled || coverage.hasLoadedAllPhotos) return std::nullopt;
    const std::optional<QString> range = loadedRangeText(coverage, calendar);
    if (!range) {
        return QStringLiteral("The photo library is only partially loaded right now, so older photos may still exist "
                              "outside the current library view.");
    }
    return QStringLiteral("The photo library is only partially loaded right now. The currently loaded photo range "
                          "covers %1, and older photos may still exist outside that range.")
        .arg(*range);
}

} // namespace glimmerdeck::assistant
