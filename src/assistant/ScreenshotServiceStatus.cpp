// How much of the library the assistant can see and search.
#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "platform/dates/DateFormatter.h"

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {
// A search warning needs at least this many screenshots not fully indexed, and at least this share.
constexpr qint64 searchWarningMinimumMissing = 10;
// With the minimum of 10, the share only starts to matter above 1000 screenshots. At 1000 loaded,
// 10 missing is exactly 0.01 and warns; at 5000 loaded, 10 missing is 0.002 and stays quiet until
// 50 are missing.
constexpr double searchWarningMinimumShare = 0.01;
// The status names this many of the files that cannot be read at most.
constexpr qsizetype failedNamesListed = 20;

// Loaded, neither searchable nor given up on.
qint64 notFullyIndexed(const sources::AssistantLibraryCoverage& coverage) {
    // 500 loaded, 480 processed and 5 failed leaves 15. The three counts are not checked against
    // each other, so the result can be negative and callers have to cope with that.
    return coverage.totalLoadedCount - coverage.processedLoadedCount - coverage.failedLoadedCount;
}
} // namespace

// Both reads are started before either is awaited, so the second does not wait for the first to
// finish. They are still two separate snapshots, and their counts can come from slightly different
// moments.
QCoro::Task<GlimmerdeckStatusResult> ScreenshotService::libraryStatus() const {
    auto libraryRead = m_dependencies.library->snapshot();
    auto searchRead = m_dependencies.searchStatus->snapshot();
    const sources::LibrarySnapshot library = co_await std::move(libraryRead);
    const ScreenshotSearchStatusSnapshot search = co_await std::move(searchRead);
    // A copy, because the processed count may be lowered below and the snapshot is const. The
    // counts and both coverage warnings read this copy, while failedNames reads the untouched
    // snapshot.
    sources::AssistantLibraryCoverage coverage = library.coverage;
    // While the visual model is ready, or installed and loading, a screenshot without its visual vectors
    // is not fully indexed yet (after a restart they are filled in behind the processed markers, and the
    // model starts loading just as that begins).
    using Phase = models::SearchModelStatus::Phase;
    const Phase visual = search.modelReadiness.visual.phase;
    if ((visual == Phase::ready || visual == Phase::loading) && !search.siglip2Unavailable) {
        // The minimum can only lower the count: 900 processed with 850 visual vectors becomes 850,
        // and 900 with 950 stays 900. In any other phase, or when the visual index is unavailable,
        // the processed count stands, so missing vectors do not hold it down.
        coverage.processedLoadedCount = std::min<qint64>(coverage.processedLoadedCount, search.siglip2IndexedAssetCount);
    }
    // Fetched once so that the range in photosLibrary and the one in the photo warning are worded
    // with the same locale and time zone.
    const platform::CalendarLocale calendar = m_dependencies.calendar();

    GlimmerdeckStatusResult result;
    result.totalLoadedCount = coverage.totalLoadedCount;
    result.processedLoadedCount = coverage.processedLoadedCount;
    // Clamped for display: 100 loaded, 98 processed and 5 failed would otherwise report -3.
    result.notFullyIndexedCount = std::max<qint64>(0, notFullyIndexed(coverage));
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
    // Takes the adjusted coverage, so the numbers in the warning agree with the counts reported
    // above.
    result.searchCoverageWarning = searchCoverageWarning(coverage);
    result.photoCoverageWarning = photoCoverageWarning(coverage, calendar);
    result.searchReadinessWarning = search.modelReadiness.summary();
    result.failedLoadedCount = coverage.failedLoadedCount;
    result.failedScreenshots = failedNames(library);
    if (coverage.isDiskFull) result.indexingWarning = QStringLiteral("The disk is full; indexing is paused.");
    result.indexRebuild = coverage.indexRebuild;
    result.updatedAt = internetDateTime(m_dependencies.clock->wallNow());
    co_return result;
}

// Prefers real dates, falls back to a day count, and returns nullopt when neither is known. The
// text is a phrase that also has to fit after "covers" in photoCoverageWarning.
std::optional<QString> ScreenshotService::loadedRangeText(const sources::AssistantLibraryCoverage& coverage,
                                                          const platform::CalendarLocale& calendar) {
    if (coverage.earliestLoadedPhotoDate && coverage.latestLoadedPhotoDate) {
        const platform::DateFormatter formatter(platform::DateFormatter::Style::shortStyle, calendar);
        const QTimeZone zone = calendar.timeZone();
        const QDateTime& earliest = *coverage.earliestLoadedPhotoDate;
        const QDateTime& latest = *coverage.latestLoadedPhotoDate;
        // Days are compared in the calendar's zone, not in the zone the dates carry. 23:30 UTC on
        // 1 March and 00:30 UTC on 2 March are one day at UTC+2, so a single date is given instead
        // of a range with equal ends.
        if (earliest.toTimeZone(zone).date() == latest.toTimeZone(zone).date()) return formatter.format(earliest);
        return formatter.format(earliest) + QStringLiteral(" to ") + formatter.format(latest);
    }
    if (coverage.photosLoadedDays >= 1) return QStringLiteral("the last %1 days").arg(coverage.photosLoadedDays);
    return std::nullopt;
}

// Names follow the order of the library's assets, not of the failed IDs. A failed ID with no
// matching asset adds no name, so the list can be shorter than failedLoadedCount even below the
// cap.
QStringList ScreenshotService::failedNames(const sources::LibrarySnapshot& library) const {
    const QSet<QString> failed(library.coverage.failedAssetIDs.cbegin(), library.coverage.failedAssetIDs.cend());
    QStringList names;
    for (const library::ScreenshotSource& asset : library.assets) {
        // Checked before appending, so the scan ends as soon as the list is full.
        if (names.size() == failedNamesListed) break;
        if (failed.contains(asset.id())) names.append(displayName(asset));
    }
    return names;
}

std::optional<QString> ScreenshotService::searchCoverageWarning(const sources::AssistantLibraryCoverage& coverage) {
    const qint64 missing = notFullyIndexed(coverage);
    // The test for an empty library comes first and keeps the division from ever seeing zero. A
    // negative missing count falls under the minimum and gives no warning. With 2000 loaded, 15
    // missing is 0.0075 and passes silently, while 20 reaches 0.01 and warns.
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
    // Without a range the sentence leaves the dates out altogether.
    if (!range) {
        return QStringLiteral("The photo library is only partially loaded right now, so older photos may still exist "
                              "outside the current library view.");
    }
    return QStringLiteral("The photo library is only partially loaded right now. The currently loaded photo range "
                          "covers %1, and older photos may still exist outside that range.")
        .arg(*range);
}

} // namespace glimmerdeck::assistant
