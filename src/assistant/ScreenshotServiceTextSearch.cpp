#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ScreenshotToolHandlerRecords.h"
#include "assistant/SourceKindName.h"
#include "assistant/TextMatchEvaluation.h"
#include "assistant/TextSearchCandidate.h"
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace glimmerdeck::assistant {

using library::ScreenshotSource;

namespace {

constexpr int concurrentEvaluations = 8;
// Screenshots go out in runs so that a large library costs a few hand-offs between threads per run
// rather than per screenshot; small libraries go one by one, keeping all eight evaluations busy.
constexpr qsizetype runsPerEvaluation = 4;
constexpr qsizetype longestRun = 64;

// What the evaluations of one search share: the best candidates so far and the first error.
struct TextSearchProgress {
    explicit TextSearchProgress(int limit) : shortlist(limit) {}
    std::mutex mutex;
    TextSearchShortlist shortlist;
    std::exception_ptr error;
};

struct FetchedRecord {
    ScreenshotSource screenshot;
    QString fileName;
    library::SearchResult record;
};

} // namespace

QCoro::Task<QList<TextSearchCandidate>>
ScreenshotService::makeTextSearchCandidates(int firstIndex, QList<ScreenshotSource> screenshots,
                                            std::shared_ptr<ScreenshotLibraryProviding> library,
                                            std::shared_ptr<const TextMatchQuery> query, bool includeOCR) const {
    auto fetched = std::make_shared<std::vector<FetchedRecord>>();
    fetched->reserve(static_cast<std::size_t>(screenshots.size()));
    for (const ScreenshotSource& screenshot : screenshots) {
        library::SearchResult record = co_await library->makeSearchResult(screenshot);
        fetched->push_back({screenshot, displayName(screenshot), std::move(record)});
    }
    // The recognised text always takes part in the match, whatever the caller wants returned.
    auto judge = runOn(Executor::pool(), [fetched, query, includeOCR, firstIndex] {
        QList<TextSearchCandidate> matches;
        for (std::size_t i = 0; i < fetched->size(); ++i) {
            FetchedRecord& item = (*fetched)[i];
            std::optional<TextMatch> match =
                evaluateTextMatch(*query, item.fileName, item.record.ocrText, item.record.description);
            if (!match) continue;
            matches.append(TextSearchCandidate{item.screenshot,
                                               includeOCR ? std::move(item.record.ocrText) : std::nullopt,
                                               std::move(item.record.description), match->score, match->tier,
                                               std::move(match->matchInfo), firstIndex + static_cast<int>(i)});
        }
        return matches;
    });
    co_return co_await std::move(judge);
}

QCoro::Task<QList<ScreenshotService::SearchResult>>
ScreenshotService::textSearch(QString query, int limit, QString matchMode, bool includeOCR,
                              ScreenshotSearchFilters filters) const {
    if (normalizedMatchText(query).isEmpty() || limit < 1) co_return QList<SearchResult>{};
    QList<ScreenshotSource> all = co_await m_dependencies.library->allSources();
    const QList<ScreenshotSource> screenshots = co_await filteredCandidates(std::move(all), std::move(filters));
    if (screenshots.isEmpty()) co_return QList<SearchResult>{};
    const auto library = m_dependencies.library;
    const auto prepared = std::make_shared<const TextMatchQuery>(prepareTextMatchQuery(query, matchMode));

    // At most eight evaluations at once: each finished one hands its slot to the next run of
    // screenshots. The shortlist keeps only the best `limit` seen so far, whatever order they finish in.
    auto progress = std::make_shared<TextSearchProgress>(limit);
    AsyncSemaphore slots(concurrentEvaluations);
    const auto evaluate = [](const ScreenshotService* service, int firstIndex, QList<ScreenshotSource> run,
                             std::shared_ptr<ScreenshotLibraryProviding> library,
                             std::shared_ptr<const TextMatchQuery> query, bool includeOCR, AsyncSemaphore::Permit slot,
                             std::shared_ptr<TextSearchProgress> progress) -> QCoro::Task<> {
        try {
            QList<TextSearchCandidate> candidates = co_await service->makeTextSearchCandidates(
                firstIndex, std::move(run), std::move(library), std::move(query), includeOCR);
            std::lock_guard lock(progress->mutex);
            for (TextSearchCandidate& candidate : candidates) progress->shortlist.offer(std::move(candidate));
        } catch (...) {
            std::lock_guard lock(progress->mutex);
            if (!progress->error) progress->error = std::current_exception();
        }
        slot.release();
    };
    const qsizetype runLength =
        std::clamp<qsizetype>((screenshots.size() + concurrentEvaluations * runsPerEvaluation - 1) /
                                  (concurrentEvaluations * runsPerEvaluation),
                              1, longestRun);
    for (qsizetype first = 0; first < screenshots.size(); first += runLength) {
        AsyncSemaphore::Permit slot = co_await slots.acquire();
        // Not awaited: the evaluation gives its slot back when it ends, and the slots are all taken
        // back below, which waits for the last of them.
        evaluate(this, static_cast<int>(first), screenshots.mid(first, runLength), library, prepared, includeOCR,
                 std::move(slot), progress);
    }
    std::vector<AsyncSemaphore::Permit> drained;
    for (int i = 0; i < concurrentEvaluations; ++i) drained.push_back(co_await slots.acquire());
    if (progress->error) std::rethrow_exception(progress->error);
    const QList<TextSearchCandidate> candidates = progress->shortlist.takeOrdered();

    QList<ScreenshotSource> kept;
    kept.reserve(candidates.size());
    for (const TextSearchCandidate& candidate : candidates) kept.append(candidate.asset);
    const CaptureDateMap dates = co_await verifyCaptureDates(kept);

    QList<SearchResult> results;
    results.reserve(candidates.size());
    for (const TextSearchCandidate& candidate : candidates) {
        SearchResult result;
        result.filename = displayName(candidate.asset);
        result.description = candidate.description ? std::optional<QString>(candidate.description->trimmed()) : std::nullopt;
        result.ocrText = includeOCR ? candidate.ocrText : std::nullopt;
        result.score = candidate.score;
        result.createdAt = internetDateTime(verifiedCaptureDate(candidate.asset, dates));
        result.assetId = candidate.asset.id();
        result.instructions = screenshotOpenInstructions();
        result.sourceKind = sourceKindName(candidate.asset);
        result.matchSource = candidate.matchInfo.source;
        result.matchSnippet = candidate.matchInfo.snippet;
        result.matchedTerms = candidate.matchInfo.terms;
        results.append(std::move(result));
    }
    co_return results;
}

} // namespace glimmerdeck::assistant
