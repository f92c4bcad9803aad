#pragma once

#include "assistant/CaptureDateMap.h"
#include "assistant/DateQueryResolver.h"
#include "assistant/ScreenshotClipboardWriting.h"
#include "assistant/ScreenshotContextHistoryProviding.h"
#include "assistant/ScreenshotImageProviding.h"
#include "assistant/ScreenshotLibraryProviding.h"
#include "assistant/ScreenshotMetadataProviding.h"
#include "assistant/ScreenshotOpening.h"
#include "assistant/ScreenshotRelatedProviding.h"
#include "assistant/ScreenshotSearchFilters.h"
#include "assistant/ScreenshotSearchMode.h"
#include "assistant/ScreenshotSearchStatusProviding.h"
#include "assistant/ScreenshotToolRecords.h"
#include "assistant/TextMatchEvaluation.h"
#include "assistant/TextSearchCandidate.h"
#include "core/Clock.h"
#include "platform/dates/CalendarLocale.h"
#include "sources/AssistantLibraryCoverage.h"
#include "sources/LockedValueBox.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The one object through which the assistant tools reach the screenshot library. It reaches the rest
// of the app only through its providers, so its logic runs against substitutes in tests. Immutable
// after construction except for the open guard; operations may run concurrently from any thread.
// Failures are ScreenshotError: code 3 for an id that is not loaded, code 4 for a screenshot whose
// capture date is unknown (no screenshot reaches an assistant without one).
class ScreenshotService {
public:
    using ScreenshotReference = assistant::ScreenshotReference;
    using SearchResult = ScreenshotServiceSearchResult;
    using ScreenshotsByDateResult = assistant::ScreenshotsByDateResult;
    using ContextItem = assistant::ContextItem;
    using ContextualRelevanceResult = assistant::ContextualRelevanceResult;
    using OverlapCandidate = assistant::OverlapCandidate;

    struct Dependencies {
        std::shared_ptr<ScreenshotLibraryProviding> library;
        std::shared_ptr<ScreenshotOpening> opening;
        std::shared_ptr<ScreenshotSearchStatusProviding> searchStatus;
        std::shared_ptr<ScreenshotMetadataProviding> metadata;
        std::shared_ptr<ScreenshotRelatedProviding> related;
        std::shared_ptr<ScreenshotContextHistoryProviding> contextHistory;
        std::shared_ptr<ScreenshotImageProviding> images;
        std::shared_ptr<ScreenshotClipboardWriting> clipboard;
        // Wall time for dates and ages; uptime for the open guard, which a wall-clock step must not block.
        std::shared_ptr<Clock> clock = Clock::system();
        // The user's locale and time zone at the moment of asking.
        std::function<platform::CalendarLocale()> calendar = platform::CalendarLocale::current;
    };

    // What the fetch by date answers: the hits newest first (at most the limit), how many screenshots
    // the range holds and the range's label.
    struct ScreenshotsByDate {
        QList<ScreenshotSearchResult> results;
        int totalCount = 0;
        QString dateRange;
    };

    explicit ScreenshotService(Dependencies dependencies);
    ScreenshotService(const ScreenshotService&) = delete;
    ScreenshotService& operator=(const ScreenshotService&) = delete;

    // Library status (ScreenshotServiceStatus.cpp). Never throws.
    QCoro::Task<GlimmerdeckStatusResult> libraryStatus() const;
    // The dates of the loaded Photos screenshots as a label, or the loaded days.
    static std::optional<QString> loadedRangeText(const sources::AssistantLibraryCoverage& coverage,
                                                  const platform::CalendarLocale& calendar);
    static std::optional<QString> searchCoverageWarning(const sources::AssistantLibraryCoverage& coverage);
    // The names of the first of the loaded files that cannot be read as images, in library order.
    QStringList failedNames(const sources::LibrarySnapshot& library) const;
    static std::optional<QString> photoCoverageWarning(const sources::AssistantLibraryCoverage& coverage,
                                                       const platform::CalendarLocale& calendar);

    // Related screenshots and the context window (ScreenshotServiceRelated.cpp).
    QCoro::Task<RelatedScreenshotsResult> relatedScreenshots(QString assetId, QString mode = QStringLiteral("auto"),
                                                             int limit = 5, bool includeOCR = false) const;
    // `before` and `after` must not be negative.
    QCoro::Task<ScreenshotContextWindowResult> contextWindow(QString assetId, int before = 3, int after = 3,
                                                             bool includeOCR = false) const;
    QCoro::Task<ScreenshotReference> makeReference(library::ScreenshotSource source, bool includeOCR,
                                                   CaptureDateMap dates) const;
    // In the order of `sources`; the first failure fails the list.
    QCoro::Task<QList<ScreenshotReference>> makeReferences(QList<library::ScreenshotSource> sources, bool includeOCR,
                                                           CaptureDateMap dates) const;
    // Earlier capture first; equal or missing dates by asset id.
    static bool capturedEarlier(const library::ScreenshotSource& a, const library::ScreenshotSource& b,
                                const CaptureDateMap& dates);

    // Screenshot search (ScreenshotServiceSearch.cpp). `limit` is at least 1.
    QCoro::Task<QList<ScreenshotSearchResult>> search(QString query, int limit = 10,
                                                      QString searchType = QStringLiteral("auto"),
                                                      ScreenshotSearchFilters filters = {}) const;
    // The sources that pass the id and kind filters and the date bounds, in their order. Under date
    // bounds a screenshot whose capture date is unknown cannot be placed and is left out.
    QCoro::Task<QList<library::ScreenshotSource>> filteredCandidates(QList<library::ScreenshotSource> sources,
                                                                     ScreenshotSearchFilters filters) const;
    static bool matchesSearchFilters(const library::ScreenshotSource& source, const ScreenshotSearchFilters& filters);
    // Both bounds inclusive.
    static bool matchesDateBounds(const QDateTime& captureDate, const ScreenshotSearchFilters& filters);
    // The mode that `searchType` names (case-insensitive); nothing for "auto" or any other value.
    static std::optional<ScreenshotSearchMode> requestedSearchMode(const QString& searchType);
    // The mode asked for (case-insensitive), else the one the query suits; OCR while semantic search
    // is not ready.
    QCoro::Task<ScreenshotSearchMode> resolveSearchMode(QString query, QString searchType) const;

    // Lookup, capture dates, names and fetch by date (ScreenshotServiceLookup.cpp,
    // ScreenshotServiceFetchByDate.cpp).
    // The loaded screenshot whose id equals `assetId` exactly.
    QCoro::Task<std::optional<library::ScreenshotSource>> resolveSource(QString assetId) const;
    // A date for every screenshot, from its record or else the asset-dates table; throws code 4
    // (after logging the integrity line) when any stays unknown.
    QCoro::Task<CaptureDateMap> verifyCaptureDates(QList<library::ScreenshotSource> sources) const;
    // The dates that are known, for steps that only choose among screenshots: the undated ones are
    // left out with one warning per call. What is finally returned still goes through
    // verifyCaptureDates or verifiedCaptureDate.
    QCoro::Task<CaptureDateMap> knownCaptureDates(QList<library::ScreenshotSource> sources) const;
    // The source's date in a verified map; throws code 4 when it has none.
    static QDateTime verifiedCaptureDate(const library::ScreenshotSource& source, const CaptureDateMap& dates);
    QCoro::Task<QDateTime> verifiedCaptureDate(library::ScreenshotSource source) const;
    // The file name an assistant sees: a Photos item's own file's name, or "Photos screenshot " and its
    // capture date (else the start of its identifier) when the library gives none.
    QString displayName(const library::ScreenshotSource& source) const;
    // The screenshots captured in the range a free-form date expression names, newest first, at most
    // `limit` (at least 0). Throws code 2 for an expression that names no range.
    QCoro::Task<ScreenshotsByDate> fetchScreenshotsByDate(QString dateQuery, int limit = 20) const;

    // Relevance-ranked context (ScreenshotServiceRelevantContext.cpp).
    QCoro::Task<ContextualRelevanceResult> findRelevantContext(QString topic, int maxResults = 5,
                                                               bool includeOCR = false, bool freshOnly = false,
                                                               QStringList excludeAssetIds = {}) const;

    // Strict text search (ScreenshotServiceTextSearch.cpp).
    QCoro::Task<QList<SearchResult>> textSearch(QString query, int limit = 10,
                                                QString matchMode = QStringLiteral("all_terms"),
                                                bool includeOCR = false, ScreenshotSearchFilters filters = {}) const;

    // Result shaping (ScreenshotServiceResultShaping.cpp).
    QCoro::Task<SearchResult> makeSearchResults(ScreenshotSearchResult hit, std::optional<QString> textMatchQuery,
                                                QString instructions, bool includeOCR) const;

    // The open tool's guard: false when the same screenshot was accepted less than a second ago,
    // otherwise remembers this one and returns true.
    bool tryRecordOpen(const QString& assetId);

    // What the screenshot tools reach through the service (ScreenshotServiceToolAccess.cpp). None
    // fails.
    // Every loaded screenshot in library order, newest first.
    QCoro::Task<QList<library::ScreenshotSource>> loadedSources() const;
    // The search engine's view of one screenshot: its cached recognised text and description.
    QCoro::Task<library::SearchResult> engineSearchResult(library::ScreenshotSource source) const;
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString assetId) const;
    // The stored recognised text; an empty one gives nothing.
    QCoro::Task<std::optional<QString>> cachedText(QString assetId) const;
    // Recognises and stores the screenshot's text now, unless the text cache holds an entry for it
    // (an empty one too).
    QCoro::Task<> recognizeAndCacheText(library::ScreenshotSource source) const;
    // Shows the screenshot in the main window, on the main thread.
    QCoro::Task<> openInMainWindow(QString assetId) const;
    // Replaces the clipboard's contents with the plain text, on the main thread; whether it took it.
    QCoro::Task<bool> copyToClipboard(QString text) const;

private:
    // The screenshots among `sources` captured within [startDate, endDate), newest first (equal dates
    // by asset id): all of them counted, the first `limit` as records with the range's label.
    // Undated ones are left out.
    QCoro::Task<ScreenshotsByDate> capturedWithin(QList<library::ScreenshotSource> sources,
                                                  ScreenshotDateQueryResolution range, int limit) const;
    // Left to choose its surface, a search for nothing but a date is answered by capture date: the
    // range it names, or nothing when the search asks for a mode or for more than a date.
    std::optional<ScreenshotDateQueryResolution> dateOnlySearchRange(const QString& query,
                                                                     const QString& searchType) const;
    // The three searches of a screenshot search and their merge (ScreenshotServiceSearch.cpp), each
    // over `candidates`, best first, at most `limit`.
    QCoro::Task<QList<ScreenshotSearchResult>> semanticSearch(QString query, QList<library::ScreenshotSource> candidates,
                                                              int limit) const;
    QCoro::Task<QList<ScreenshotSearchResult>> ocrSearch(QString query, QList<library::ScreenshotSource> candidates,
                                                         int limit) const;
    QCoro::Task<QList<ScreenshotSearchResult>> visualSearch(QString query, QList<library::ScreenshotSource> candidates,
                                                            int limit) const;
    QCoro::Task<QList<ScreenshotSearchResult>> hybridSearch(QString query, QList<library::ScreenshotSource> candidates,
                                                            int limit) const;
    // The strict text matches among `screenshots`, whose library positions start at `firstIndex`:
    // their records fetched one after another, then judged on the pool one after another.
    QCoro::Task<QList<TextSearchCandidate>>
    makeTextSearchCandidates(int firstIndex, QList<library::ScreenshotSource> screenshots,
                             std::shared_ptr<ScreenshotLibraryProviding> library,
                             std::shared_ptr<const TextMatchQuery> query, bool includeOCR) const;
    // One item of relevance-ranked context, dated by its verified capture date.
    QCoro::Task<ContextItem> makeContextItem(library::ScreenshotSource source, bool includeOCR, QDateTime captureDate,
                                             QString relevanceHint) const;

    // The last accepted open: uptime then, and the id; nothing before the first.
    struct RecentOpen {
        std::optional<Nanoseconds> time;
        QString assetId;
    };

    Dependencies m_dependencies;
    sources::LockedValueBox<RecentOpen> m_recentOpenState;
};

} // namespace glimmerdeck::assistant
