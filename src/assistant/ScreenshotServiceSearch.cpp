/*
 * Turns a query into a list of screenshot hits. `search` narrows the loaded sources by the
 * filters, then either reads the whole query as a capture-date range or settles on a mode, which
 * decides whether the semantic, text and visual searches run alone or together. Semantic and
 * visual hits are built by one child task each and scored by their rank, while text hits keep the
 * score and tier the library gave them. The record builders leave name, date and app empty, and
 * `search` sets these fields on each hit just before it returns.
 */
#include "assistant/HybridSearchMerge.h"
#include "assistant/InternetDateTime.h"
#include "assistant/OrderedChildTasks.h"
#include "assistant/ScreenshotService.h"
#include "assistant/SearchQueryTraits.h"
#include "assistant/SourceKindName.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"

#include <cmath>
#include <memory>

namespace glimmerdeck::assistant {

using library::ScreenshotSource;

namespace {

constexpr auto mcp = LoggingConfig::Category::mcp;
constexpr double rankDecay = 0.3;
constexpr int minimumSemanticTier = 3;
constexpr int visualTier = 3;
constexpr int hybridOverFetch = 2;

// e^(-0.3 i): 1.0 for the first hit, about 0.741 for the second.
double rankScore(qsizetype position) {
    return std::exp(-rankDecay * static_cast<double>(position));
}

// Fills the record by member position, so the values must follow the order in which
// ScreenshotSearchResult declares its fields. The empty file name and the two absent values are
// createdAt and appName's places, which `search` settles at the end.
ScreenshotSearchResult recordOf(const library::SearchResult& found, double score, int tier) {
    return ScreenshotSearchResult{QString(), found.description, found.ocrText, score, tier,
                                  std::nullopt, std::nullopt, found.asset};
}

// A semantic hit at rank `position`: its text match lifts it, never below the tier of a text match.
QCoro::Task<ScreenshotSearchResult> semanticRecord(std::shared_ptr<ScreenshotLibraryProviding> library,
                                                   QString query, ScreenshotSource asset, qsizetype position) {
    const library::SearchResult found = co_await library->makeSearchResult(std::move(asset));
    const auto match = library->lexicalMatch(query, found.ocrText, found.description);
    // The text score is added to the rank score, and the tier is raised to at least 3. A second
    // hit (position 1) with a text score of 0.5 and tier 1 gets about 1.241 and tier 3; a tier of
    // 5 would stay 5.
    co_return recordOf(found, match.score + rankScore(position), std::max(match.tier, minimumSemanticTier));
}

QCoro::Task<ScreenshotSearchResult> visualRecord(std::shared_ptr<ScreenshotLibraryProviding> library,
                                                 ScreenshotSource asset, qsizetype position) {
    const library::SearchResult found = co_await library->makeSearchResult(std::move(asset));
    // No text match is computed here: rank alone gives the score, and the tier is fixed at the
    // same value as the floor for semantic hits.
    co_return recordOf(found, rankScore(position), visualTier);
}

} // namespace

// An excluded id is refused whatever its kind. Without a sourceKind filter both kinds pass.
bool ScreenshotService::matchesSearchFilters(const ScreenshotSource& source, const ScreenshotSearchFilters& filters) {
    if (filters.excludedAssetIDs.contains(source.id())) return false;
    return !filters.sourceKind || *filters.sourceKind == sourceKindName(source);
}

// Both bounds are inclusive and either may be absent. This differs from the range in
// capturedWithin, whose end date is itself outside the range.
bool ScreenshotService::matchesDateBounds(const QDateTime& captureDate, const ScreenshotSearchFilters& filters) {
    if (filters.createdAfter && captureDate < *filters.createdAfter) return false;
    return !filters.createdBefore || captureDate <= *filters.createdBefore;
}

QCoro::Task<QList<ScreenshotSource>> ScreenshotService::filteredCandidates(QList<ScreenshotSource> sources,
                                                                          ScreenshotSearchFilters filters) const {
    QList<ScreenshotSource> kept;
    for (const ScreenshotSource& source : sources) {
        if (matchesSearchFilters(source, filters)) kept.append(source);
    }
    // Dates are gathered only when a bound needs them, and only for sources that passed the
    // cheaper filters. Without bounds, undated screenshots therefore remain candidates.
    if (!filters.hasDateBounds() || kept.isEmpty()) co_return kept;
    // Only choosing here: an undated screenshot cannot be placed within the bounds and is left out.
    // What is finally returned is verified where it is returned.
    const CaptureDateMap dates = co_await knownCaptureDates(kept);
    QList<ScreenshotSource> dated;
    for (const ScreenshotSource& source : kept) {
        const auto date = dates.constFind(source.id());
        if (date != dates.cend() && matchesDateBounds(*date, filters)) dated.append(source);
    }
    co_return dated;
}

// Ignores case. An empty or unknown type gives nullopt, which leaves the choice to
// resolveSearchMode and also lets dateOnlySearchRange try the query as a date.
std::optional<ScreenshotSearchMode> ScreenshotService::requestedSearchMode(const QString& searchType) {
    const QString type = searchType.toLower();
    if (type == u"semantic") return ScreenshotSearchMode::semantic;
    if (type == u"ocr") return ScreenshotSearchMode::ocr;
    if (type == u"hybrid") return ScreenshotSearchMode::hybrid;
    return std::nullopt;
}

QCoro::Task<ScreenshotSearchMode> ScreenshotService::resolveSearchMode(QString query, QString searchType) const {
    // An explicit mode wins before readiness is asked, so a requested semantic search is not
    // switched to OCR here.
    if (const auto requested = requestedSearchMode(searchType)) co_return *requested;
    if (!co_await m_dependencies.searchStatus->isSearchReady()) {
        AppLogger::debug(QStringLiteral("Semantic search unavailable; using OCR fallback"), mcp);
        co_return ScreenshotSearchMode::ocr;
    }
    // The order of these checks decides: a short single word is hybrid whatever its traits say,
    // and a query that prefers both semantic and OCR goes to semantic. One that prefers neither is
    // hybrid.
    if (isShortSingleWordQuery(query)) co_return ScreenshotSearchMode::hybrid;
    const SearchQueryTraits traits = analyzeSearchQuery(query);
    if (traits.prefersSemantic) co_return ScreenshotSearchMode::semantic;
    co_return traits.prefersOCR ? ScreenshotSearchMode::ocr : ScreenshotSearchMode::hybrid;
}

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::semanticSearch(QString query,
                                                                            QList<ScreenshotSource> candidates,
                                                                            int limit) const {
    AppLogger::info(QStringLiteral("ScreenshotService: Performing semantic search"), mcp);
    // Each child gets its own copy of this shared pointer, which keeps the library alive while the
    // child is suspended.
    const auto library = m_dependencies.library;
    const QList<ScreenshotSource> hits = co_await library->gatedSemanticSearch(query, limit, std::move(candidates));
    // One child per hit, put back in rank order whatever order they finish in.
    auto building = gatherInOrder<ScreenshotSearchResult>(
        hits.size(), [&](qsizetype i) { return semanticRecord(library, query, hits[i], i); });
    co_return co_await std::move(building);
}

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::ocrSearch(QString query, QList<ScreenshotSource> candidates,
                                                                       int limit) const {
    // The whole query is one term: the engine's lexical search ranks the candidates by it.
    const QList<library::SearchResult> found =
        co_await m_dependencies.library->lexicalSearchResults(std::move(query), limit, std::move(candidates));
    QList<ScreenshotSearchResult> records;
    records.reserve(found.size());
    // Score and tier are passed on as the library set them, with no rank decay, so they are not on
    // the same scale by construction as the rank scores of visual hits.
    for (const library::SearchResult& hit : found) records.append(recordOf(hit, hit.score, hit.lexicalTier));
    co_return records;
}

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::visualSearch(QString query,
                                                                          QList<ScreenshotSource> candidates,
                                                                          int limit) const {
    const auto library = m_dependencies.library;
    const QList<ScreenshotSource> hits = co_await library->visualSearch(std::move(query), limit, std::move(candidates));
    // The position in `hits` is the rank that sets the score, so the list must keep the order the
    // library returned.
    auto building =
        gatherInOrder<ScreenshotSearchResult>(hits.size(), [&](qsizetype i) { return visualRecord(library, hits[i], i); });
    co_return co_await std::move(building);
}

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::hybridSearch(QString query,
                                                                          QList<ScreenshotSource> candidates,
                                                                          int limit) const {
    // Each list over-fetches so that the merge can reorder before the final cut.
    const int fetched = hybridOverFetch * limit;
    // All three tasks are created before the first await so that they can overlap. Each takes its
    // own copy of the query and candidates, which is why neither is moved here.
    auto semantic = semanticSearch(query, candidates, fetched);
    auto ocr = ocrSearch(query, candidates, fetched);
    auto visual = visualSearch(query, candidates, fetched);
    const QList<ScreenshotSearchResult> semanticHits = co_await std::move(semantic);
    const QList<ScreenshotSearchResult> ocrHits = co_await std::move(ocr);
    const QList<ScreenshotSearchResult> visualHits = co_await std::move(visual);
    co_return mergeHybridResults(semanticHits, ocrHits, visualHits, limit);
}

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::search(QString query, int limit, QString searchType,
                                                                     ScreenshotSearchFilters filters) const {
    // Only the length of the query is logged, not its text.
    AppLogger::debug(QStringLiteral("Screenshot search started: queryLength=") +
                         QString::number(library::characterCount(query)) + QStringLiteral(", limit=") +
                         QString::number(limit) + QStringLiteral(", type=") + searchType,
                     mcp);
    QList<ScreenshotSource> all = co_await m_dependencies.library->allSources();
    const QList<ScreenshotSource> candidates = co_await filteredCandidates(std::move(all), std::move(filters));
    // Stops before any mode is resolved or search started when the filters leave nothing to
    // search.
    if (candidates.isEmpty()) {
        AppLogger::debug(QStringLiteral("Screenshot search skipped: library is empty"), mcp);
        co_return QList<ScreenshotSearchResult>{};
    }

    QList<ScreenshotSearchResult> hits;
    // A query that is only a date skips the text and image searches. The filters still hold,
    // because capturedWithin gets the filtered candidates, and the hits come newest first.
    if (const auto range = dateOnlySearchRange(query, searchType)) {
        hits = (co_await capturedWithin(candidates, *range, limit)).results;
    } else switch (co_await resolveSearchMode(query, searchType)) {
    case ScreenshotSearchMode::semantic: {
        // The vector neighbours may miss or bury the screenshot that holds the query word for word.
        auto semantic = semanticSearch(query, candidates, limit);
        auto lexical = ocrSearch(query, candidates, limit);
        const QList<ScreenshotSearchResult> semanticHits = co_await std::move(semantic);
        const QList<ScreenshotSearchResult> lexicalHits = co_await std::move(lexical);
        hits = leadWithExactTextMatches(semanticHits, lexicalHits, limit);
        break;
    }
    case ScreenshotSearchMode::ocr:
        hits = co_await ocrSearch(query, candidates, limit);
        break;
    case ScreenshotSearchMode::hybrid:
        hits = co_await hybridSearch(query, candidates, limit);
        break;
    }
    // Every branch passes through here, which is why the record builders can leave the name empty.
    // The date is the one the source itself carries, so a hit whose source has none gets no
    // createdAt. The app name is cleared for date hits too, although capturedWithin may have set
    // it.
    for (ScreenshotSearchResult& hit : hits) {
        hit.filename = displayName(hit.asset);
        const std::optional<QDateTime> created = hit.asset.creationDate();
        hit.createdAt = created ? std::optional<QString>(internetDateTime(*created)) : std::nullopt;
        hit.appName = std::nullopt;
    }
    AppLogger::debug(QStringLiteral("Screenshot search completed: results=") + QString::number(hits.size()), mcp);
    co_return hits;
}

} // namespace glimmerdeck::assistant
