#include "assistant/CharacterPreview.h"
#include "assistant/CompletionGate.h"
#include "assistant/ContextRelevanceScorer.h"
#include "assistant/ContextRetrieval.h"
#include "assistant/InternetDateTime.h"
#include "assistant/OrderedChildTasks.h"
#include "assistant/RelevantContextText.h"
#include "assistant/ScreenshotService.h"
#include "assistant/SearchableTokens.h"
#include "core/CancellationToken.h"
#include "core/SharedResult.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace glimmerdeck::assistant {

using library::ScreenshotSource;

namespace {

constexpr auto mcp = LoggingConfig::Category::mcp;
constexpr std::chrono::milliseconds retrievalTimeLimit{8000};
constexpr int retrievalFactor = 4;
constexpr int minimumRetrievalBase = 5;
constexpr int directLexicalTierAbove = 4;

ContextualRelevanceResult emptyResult(const QString& topic, QString suggestion) {
    return ContextualRelevanceResult{topic, {}, 0, std::move(suggestion)};
}

// The semantic hits in rank order, then the direct text matches semantic search did not find.
QCoro::Task<ContextRetrieval> retrieve(std::shared_ptr<ScreenshotLibraryProviding> library, QString topic, int limit) {
    auto semanticSearch = library->semanticCandidates(topic, limit);
    auto lexicalSearch = library->lexicalSearchResults(topic, limit);
    QList<RetrievalCandidate> semantic = co_await std::move(semanticSearch);
    const QList<library::SearchResult> lexical = co_await std::move(lexicalSearch);

    ContextRetrieval retrieval;
    if (semantic.size() > limit) semantic.erase(semantic.begin() + limit, semantic.end());
    retrieval.semanticCount = static_cast<int>(semantic.size());
    QSet<QString> seen;
    for (const RetrievalCandidate& hit : semantic) seen.insert(hit.asset.id());
    retrieval.candidates = std::move(semantic);
    for (const library::SearchResult& result : lexical) {
        if (result.lexicalTier <= directLexicalTierAbove) continue;
        const QString id = result.asset.id();
        retrieval.directLexicalAssetIDs.insert(id);
        ++retrieval.lexicalCount;
        if (!seen.contains(id)) {
            seen.insert(id);
            retrieval.candidates.append({result.asset, std::nullopt});
        }
    }
    co_return retrieval;
}

struct RetrievalRace {
    CompletionGate gate;
    SharedResult<SearchOutcome> outcome;
    CancellationSource retrievalCancellation;
    CancellationSource timeoutCancellation;
};

// Not awaited by the call: delivers the retrieval unless the time-out came first.
QCoro::Task<> runRetrieval(std::shared_ptr<RetrievalRace> race, std::shared_ptr<ScreenshotLibraryProviding> library,
                           QString topic, int limit) {
    std::optional<ContextRetrieval> retrieval;
    try {
        retrieval = co_await retrieve(std::move(library), std::move(topic), limit);
    } catch (...) {
        // The library's searches do not fail; should one throw, the time-out answers the call.
        co_return;
    }
    if (race->retrievalCancellation.token().isCancelled() || !race->gate.claim()) co_return;
    // The time-out has nothing left to decide, so its sleep need not hold the clock.
    race->timeoutCancellation.cancel();
    race->outcome.setValue(SearchOutcome{std::move(retrieval)});
}

// Not awaited by the call: answers "timed out" unless the retrieval came first.
QCoro::Task<> runTimeout(std::shared_ptr<RetrievalRace> race, std::shared_ptr<Clock> clock) {
    try {
        co_await clock->sleep(retrievalTimeLimit, race->timeoutCancellation.token());
    } catch (const CancellationError&) {
        co_return;
    }
    if (!race->gate.claim()) co_return;
    race->retrievalCancellation.cancel();
    race->outcome.setValue(SearchOutcome{std::nullopt});
}

} // namespace

QCoro::Task<ContextItem> ScreenshotService::makeContextItem(ScreenshotSource source, bool includeOCR,
                                                            QDateTime captureDate, QString relevanceHint) const {
    const QString id = source.id();
    auto searchResultRead = m_dependencies.library->makeSearchResult(source);
    auto contextRead = m_dependencies.metadata->captureContext(id);
    const library::SearchResult found = co_await std::move(searchResultRead);
    const std::optional<sources::ScreenshotContext> context = co_await std::move(contextRead);
    ContextItem item;
    item.assetId = id;
    item.summary = found.description ? std::optional<QString>(found.description->trimmed()) : std::nullopt;
    item.appName = context ? context->appName : std::nullopt;
    item.sourceURL = context ? context->url : std::nullopt;
    item.timestamp = internetDateTime(captureDate);
    if (includeOCR && found.ocrText) item.ocrPreview = ocrPreview(*found.ocrText);
    item.relevanceHint = std::move(relevanceHint);
    co_return item;
}

QCoro::Task<ContextualRelevanceResult> ScreenshotService::findRelevantContext(QString topic, int maxResults,
                                                                              bool includeOCR, bool freshOnly,
                                                                              QStringList excludeAssetIds) const {
    const QString topicLength = QString::number(library::characterCount(topic));
    AppLogger::info(QStringLiteral("get_relevant_context: topicLength=") + topicLength + QStringLiteral(", max=") +
                        QString::number(maxResults),
                    mcp);
    if (maxResults < 1) {
        co_return emptyResult(topic, QStringLiteral("maxResults was ") + QString::number(maxResults) +
                                         QStringLiteral("; pass a positive count to receive results."));
    }
    const QStringList tokens = searchableTokens(topic);
    if (tokens.isEmpty()) {
        AppLogger::info(QStringLiteral("get_relevant_context: no searchable tokens — skipping semantic search"), mcp);
        co_return emptyResult(topic, QStringLiteral("No searchable tokens in topic '") + topic + QStringLiteral("' ") +
                                         QStringLiteral("(after dropping stopwords and tokens shorter than ") +
                                         QString::number(minimumSearchableTokenLength) + QStringLiteral(" characters). ") +
                                         QStringLiteral("Try a longer or more specific topic, or use `screenshots_search`."));
    }
    // Computed wide: a huge maxResults must not overflow into a negative limit.
    const int limit = static_cast<int>(std::min<qint64>(qint64(retrievalFactor) * std::max(minimumRetrievalBase, maxResults),
                                                        std::numeric_limits<int>::max()));

    // The retrieval races the time limit: the library may be busy ingesting. Neither task belongs to
    // this call, so cancelling the call reaches neither; the gate lets exactly one of them answer.
    auto race = std::make_shared<RetrievalRace>();
    runRetrieval(race, m_dependencies.library, topic, limit);
    runTimeout(race, m_dependencies.clock);
    const SearchOutcome outcome = co_await race->outcome.result();
    if (!outcome.completed) {
        AppLogger::warning(QStringLiteral("get_relevant_context: timed out after ") +
                               QString::number(std::chrono::duration<double>(retrievalTimeLimit).count(), 'f', 1) +
                               QStringLiteral("s waiting for semantic search — library likely mid-ingest"),
                           mcp);
        co_return emptyResult(topic, QStringLiteral("Your screenshot library is still indexing in the background, so "
                                                    "relevant-context search is temporarily unavailable. Try again in "
                                                    "a minute, or use `screenshots_search` which has a separate fast "
                                                    "path."));
    }
    const ContextRetrieval& retrieval = *outcome.completed;
    const QString distances = distanceSummary(retrieval.candidates);
    const QList<OverlapCandidate> overlaps =
        co_await m_dependencies.metadata->overlapCandidates(retrieval.candidates, tokens);

    const CaptureDateMap captureDates = co_await m_dependencies.metadata->captureDates();
    const QDateTime now = m_dependencies.clock->wallNow();
    const QSet<QString> recentlyReturned = co_await m_dependencies.contextHistory->recentlyReturnedAssetIds(now);
    const auto decision = ContextRelevanceScorer::decide(
        makeRelevanceCandidates(overlaps, captureDates, retrieval.directLexicalAssetIDs), tokens, maxResults,
        recentlyReturned, QSet<QString>(excludeAssetIds.cbegin(), excludeAssetIds.cend()), freshOnly, now);
    const auto demotedCount = std::count_if(decision.kept.cbegin(), decision.kept.cend(),
                                            [](const ContextRelevanceScorer::Decision& kept) { return kept.demoted; });
    AppLogger::info(QStringLiteral("get_relevant_context: topicLength=") + topicLength +
                        QStringLiteral(", topicTokenCount=") + QString::number(tokens.size()) +
                        QStringLiteral(", candidates=") + QString::number(retrieval.candidates.size()) +
                        QStringLiteral(", semantic=") + QString::number(retrieval.semanticCount) +
                        QStringLiteral(", lexical=") + QString::number(retrieval.lexicalCount) +
                        QStringLiteral(", scored=") + QString::number(decision.scored.size()) +
                        QStringLiteral(", kept=") + QString::number(decision.kept.size()) + QStringLiteral(" (") +
                        QString::number(demotedCount) + QStringLiteral(" demoted repeats, freshOnly=") +
                        (freshOnly ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("); ") +
                        distances,
                    mcp);

    if (decision.kept.isEmpty()) {
        co_return emptyResult(
            topic, QStringLiteral("No screenshots in your library look genuinely relevant to '") + topic +
                       QStringLiteral("' (no candidate shared any of the tokens ") + quotedTokenList(tokens) +
                       (freshOnly ? QStringLiteral("; freshOnly=true excluded assets already returned this session")
                                  : QString()) +
                       QStringLiteral("; ") + distances +
                       QStringLiteral("). If you expect real matches, try `screenshots_search` with a specific query."));
    }

    QList<ScreenshotSource> sources;
    QStringList keptIds;
    QStringList hints;
    for (const ContextRelevanceScorer::Decision& kept : decision.kept) {
        const auto candidate = std::find_if(retrieval.candidates.cbegin(), retrieval.candidates.cend(),
                                            [&](const RetrievalCandidate& c) { return c.asset.id() == kept.candidate.assetId; });
        sources.append(candidate->asset);
        keptIds.append(kept.candidate.assetId);
        hints.append(relevanceHint(kept, topic));
    }
    const QString ranking = QString::number(decision.kept.size()) + QStringLiteral(" kept by hybrid relevance (") +
                            QString::number(retrieval.lexicalCount) +
                            QStringLiteral(" direct lexical candidates; lexical floor intact; ") +
                            QString::number(demotedCount) + QStringLiteral(" demoted repeats); ") + distances;
    const CaptureDateMap verified = co_await verifyCaptureDates(sources);

    QList<QDateTime> captured;
    for (const ScreenshotSource& source : sources) captured.append(verifiedCaptureDate(source, verified));
    // One child per item, put back in the order of the decisions, best first.
    auto building = gatherInOrder<ContextItem>(sources.size(), [&](qsizetype i) {
        return makeContextItem(sources[i], includeOCR, captured[i], hints[i]);
    });
    const QList<ContextItem> items = co_await std::move(building);

    // Remembered only once the items exist, so a failure above hides nothing from later calls.
    co_await m_dependencies.contextHistory->recordReturned(keptIds, now);
    AppLogger::info(QStringLiteral("get_relevant_context: returning ") + QString::number(items.size()) +
                        QStringLiteral(" relevant screenshots"),
                    mcp);
    const int found = static_cast<int>(items.size());
    co_return ContextualRelevanceResult{topic, items, found,
                                        QStringLiteral("Found ") + QString::number(found) +
                                            QStringLiteral(" screenshots that may be relevant to '") + topic +
                                            QStringLiteral("' (") + ranking +
                                            QStringLiteral("). Use screenshot_fetch or screenshot_open for more details.")};
}

} // namespace glimmerdeck::assistant
