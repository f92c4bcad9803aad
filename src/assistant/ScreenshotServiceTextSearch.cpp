#include "assistant/InternetDateTime.h"
#include "assistant/ScreenshotService.h"
#include "assistant/SourceKindName.h"
#include "assistant/TextMatchEvaluation.h"
#include "assistant/TextSearchCandidate.h"
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"

#include <exception>
#include <memory>
#include <mutex>

namespace glimmerdeck::assistant {

using library::ScreenshotSource;

namespace {

constexpr int concurrentEvaluations = 8;
const QString openInstructions = QStringLiteral("Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app.");

// What the evaluations of one search share: the best candidates so far and the first error.
struct TextSearchProgress {
    explicit TextSearchProgress(int limit) : shortlist(limit) {}
    std::mutex mutex;
    TextSearchShortlist shortlist;
    std::exception_ptr error;
};

} // namespace

QCoro::Task<std::optional<TextSearchCandidate>>
ScreenshotService::makeTextSearchCandidate(int index, ScreenshotSource screenshot,
                                           std::shared_ptr<ScreenshotLibraryProviding> library, QString query,
                                           QString matchMode, bool includeOCR) const {
    library::SearchResult record = co_await library->makeSearchResult(screenshot);
    const QString fileName = displayName(screenshot);
    // The recognised text always takes part in the match, whatever the caller wants returned.
    auto judge = runOn(Executor::pool(), [query, matchMode, fileName, ocrText = record.ocrText,
                                          description = record.description] {
        return evaluateTextMatch(query, matchMode, fileName, ocrText, description);
    });
    std::optional<TextMatch> match = co_await std::move(judge);
    if (!match) co_return std::nullopt;
    co_return TextSearchCandidate{std::move(screenshot),
                                  includeOCR ? std::move(record.ocrText) : std::nullopt,
                                  std::move(record.description),
                                  match->score,
                                  match->tier,
                                  std::move(match->matchInfo),
                                  index};
}

QCoro::Task<QList<ScreenshotService::SearchResult>>
ScreenshotService::textSearch(QString query, int limit, QString matchMode, bool includeOCR,
                              ScreenshotSearchFilters filters) const {
    if (normalizedMatchText(query).isEmpty() || limit < 1) co_return QList<SearchResult>{};
    QList<ScreenshotSource> all = co_await m_dependencies.library->allSources();
    const QList<ScreenshotSource> screenshots = co_await filteredCandidates(std::move(all), std::move(filters));
    if (screenshots.isEmpty()) co_return QList<SearchResult>{};
    const auto library = m_dependencies.library;

    // At most eight evaluations at once: each finished one hands its slot to the next screenshot.
    // The shortlist keeps only the best `limit` seen so far, whatever order they finish in.
    auto progress = std::make_shared<TextSearchProgress>(limit);
    AsyncSemaphore slots(concurrentEvaluations);
    const auto evaluate = [](const ScreenshotService* service, int index, ScreenshotSource screenshot,
                             std::shared_ptr<ScreenshotLibraryProviding> library, QString query, QString matchMode,
                             bool includeOCR, AsyncSemaphore::Permit slot,
                             std::shared_ptr<TextSearchProgress> progress) -> QCoro::Task<> {
        try {
            std::optional<TextSearchCandidate> candidate = co_await service->makeTextSearchCandidate(
                index, std::move(screenshot), std::move(library), std::move(query), std::move(matchMode), includeOCR);
            std::lock_guard lock(progress->mutex);
            if (candidate) progress->shortlist.offer(std::move(*candidate));
        } catch (...) {
            std::lock_guard lock(progress->mutex);
            if (!progress->error) progress->error = std::current_exception();
        }
        slot.release();
    };
    for (qsizetype i = 0; i < screenshots.size(); ++i) {
        AsyncSemaphore::Permit slot = co_await slots.acquire();
        // Not awaited: the evaluation gives its slot back when it ends, and the slots are all taken
        // back below, which waits for the last of them.
        evaluate(this, static_cast<int>(i), screenshots[i], library, query, matchMode, includeOCR, std::move(slot),
                 progress);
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
        result.instructions = openInstructions;
        result.sourceKind = sourceKindName(candidate.asset);
        result.matchSource = candidate.matchInfo.source;
        result.matchSnippet = candidate.matchInfo.snippet;
        result.matchedTerms = candidate.matchInfo.terms;
        results.append(std::move(result));
    }
    co_return results;
}

} // namespace glimmerdeck::assistant
