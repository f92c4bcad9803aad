/*
 * Carries one search from query to published snapshots, filling a single snapshot as its stages
 * finish. Date queries branch off first; others get text matches, then description matches, and
 * then, if the flags and the classifier allow it, the semantic and visual stages under an
 * interactive lease. The coroutines can suspend at each wait, so they compare the cancellation
 * token and the asset generation with the present state afterwards, and an outdated search ends
 * without publishing more. Failures inside the semantic and visual lookups become empty results,
 * so they cannot undo the text matches already sent out.
 */
#include "search/SearchEngine.h"

#include "core/AsyncKit.h"
#include "library/CharacterCount.h"
#include "logging/AppLogger.h"
#include "platform/dates/CalendarLocale.h"
#include "search/SearchDateQueryResolver.h"
#include "search/SearchExecutionInterval.h"
#include "vectors/QueryClassifier.h"

#include <QDateTime>

#include <optional>
#include <utility>

namespace glimmerdeck::search {

namespace {

using Stage = SearchExecutionSnapshot::PublicationStage;

// Cap on the neighbours requested. The distance filter works on what comes back, so a visual
// search can yield fewer than 15 assets even when the store holds more.
constexpr int visualSearchLimit = 15;
// Image-text matches farther than this from the query are noise.
constexpr float visualDistanceFloor = 1.85F;

void logDebug(const QString& message) { AppLogger::debug(message, AppLogger::Category::searchIndexing); }

// Wall-clock seconds, for the elapsed times of the log lines.
double nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
QString seconds(double value) { return QString::asprintf("%.3f", value); }

// The callback may be empty; the search then does the same work, including the date cache refresh,
// and reports nothing.
void publishSnapshot(const SearchEngine::Publish& publish, const SearchExecutionSnapshot& snapshot) {
    if (publish) publish(snapshot);
}

// Empty slow-stage results for `query` and the default blend: the answer of a pass that skips them.
void settleWithoutSlowStages(SearchExecutionSnapshot& snapshot, const QString& query) {
    snapshot.semanticResults = library::ScreenshotSourceSet();
    snapshot.visualResults = library::ScreenshotSourceSet();
    snapshot.semanticResultsQuery = query;
    snapshot.visualResultsQuery = query;
    // A default classification with its flag raised replaces the blend of an earlier query. The
    // semantic and visual flags are left as they were, so a caller that may have lowered them has
    // to raise them itself.
    snapshot.queryClassification = SearchQueryClassificationSnapshot();
    snapshot.shouldReplaceQueryClassification = true;
}

// With all three flags down, whatever the slow-stage fields of this snapshot hold is not an
// answer, and the receiver is told to keep what it already has.
void keepPreviousSlowStages(SearchExecutionSnapshot& snapshot) {
    snapshot.shouldReplaceSemanticResults = false;
    snapshot.shouldReplaceVisualResults = false;
    snapshot.shouldReplaceQueryClassification = false;
    logDebug(QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for fast-only pass"));
}

// Counts exact and partial text matches only: two exact, one partial and four of another kind give
// 3. The number goes into the decision whether the slow stages are worth running.
qsizetype strongMatchCount(const TextMatchMap& results) {
    qsizetype count = 0;
    for (const TextMatchMap::Entry& entry : results)
        if (entry.match == TextMatchType::exact || entry.match == TextMatchType::partial) ++count;
    return count;
}

// Takes the pointer by value so that the coroutine frame shares ownership of the state. The cancel
// callback starts this without awaiting it, and a reference could dangle there.
QCoro::Task<> finishLease(std::shared_ptr<SearchInteractiveLeaseState> state) { co_await state->finish(); }

} // namespace

// The token covers the cancelling of this one search; the generation covers a change of the corpus
// under a search that nobody cancelled. A true answer holds only until the next suspension or
// callback, which is why callers ask again after each.
bool SearchEngine::isStillCurrent(const CancellationToken& token, std::uint64_t assetGeneration) const {
    return !token.isCancelled() && m_corpusIndex.assetGeneration() == assetGeneration;
}

// Parameters are taken by value because the coroutine outlives the call that started it. A normal
// query that runs all stages publishes four times: text, text with descriptions, semantic,
// complete. If the slow stages are skipped it publishes three times, and a digits-only date query
// publishes once.
QCoro::Task<> SearchEngine::executeSearch(QString query, library::ScreenshotSourceSet assets,
                                          std::uint64_t assetGeneration, bool allowsExhaustiveLexicalScan,
                                          bool runsSlowStages, bool fastOnly, Publish publish,
                                          CancellationToken token) {
    const double startTime = nowSeconds();
    const qsizetype queryLength = library::characterCount(query);
    const auto assetCount = static_cast<qsizetype>(assets.size());
    // Lives in the coroutine frame across all suspensions, so it ends with the search on every
    // path, early returns included.
    const SearchExecutionInterval interval(queryLength, assetCount);
    logDebug(QStringLiteral("Search started: queryLength=%1, assetCount=%2").arg(queryLength).arg(assetCount));

    SearchExecutionSnapshot snapshot;
    // Set before the first publication because the early text and description snapshots carry
    // these flags too; a fast-only pass must not mark its empty slow-stage fields as replacements
    // at any point.
    snapshot.shouldReplaceSemanticResults = !fastOnly;
    snapshot.shouldReplaceVisualResults = !fastOnly;
    snapshot.shouldReplaceQueryClassification = !fastOnly;

    // Date queries are answered from the date cache. A number that reads as a date may as well be
    // an order or invoice number: its text matches are the whole answer besides the days.
    if (const auto date = SearchDateQueryResolver::resolve(query, platform::CalendarLocale::current())) {
        // The date cache is refreshed before anything else, and for a query that is not
        // digits-only this is the whole job: the function returns below without publishing a
        // snapshot.
        auto refreshing = ensureDateCache(assets, assetGeneration, token);
        co_await std::move(refreshing);
        if (!date->isDigitsOnly || !isStillCurrent(token, assetGeneration)) co_return;
        auto lexical = runLexicalStage(query, assets, assetGeneration, allowsExhaustiveLexicalScan, token);
        TextMatchMap textResults = co_await std::move(lexical);
        if (!isStillCurrent(token, assetGeneration)) co_return;
        snapshot.textSearchResults = std::move(textResults);
        snapshot.textSearchResultsQuery = query;
        // No description stage runs on this path. Naming the query beside the empty description
        // results marks them as the answer for this query and not as left over from another.
        snapshot.descriptionResultsQuery = query;
        settleWithoutSlowStages(snapshot, query);
        // Raised by hand because a fast-only pass lowered them at the start, while here the empty
        // slow-stage results really are the final answer.
        snapshot.shouldReplaceSemanticResults = true;
        snapshot.shouldReplaceVisualResults = true;
        snapshot.publicationStage = Stage::complete;
        logDebug(QStringLiteral("Text search complete: %1 matches in %2s")
                     .arg(snapshot.textSearchResults.size())
                     .arg(seconds(nowSeconds() - startTime)));
        publishSnapshot(publish, snapshot);
        co_return;
    }

    auto lexical = runLexicalStage(query, assets, assetGeneration, allowsExhaustiveLexicalScan, token);
    TextMatchMap textResults = co_await std::move(lexical);
    if (!isStillCurrent(token, assetGeneration)) co_return;
    // Results and the query they belong to are always set together, so that a snapshot never pairs
    // matches with the wrong query.
    snapshot.textSearchResults = std::move(textResults);
    snapshot.textSearchResultsQuery = query;
    logDebug(QStringLiteral("Text search complete: %1 matches in %2s")
                 .arg(snapshot.textSearchResults.size())
                 .arg(seconds(nowSeconds() - startTime)));
    // Text matches go out before the descriptions are looked at, so the first results do not wait
    // for a metadata load.
    publishSnapshot(publish, snapshot);

    auto descriptions = runDescriptionStage(query, assets, assetGeneration, token);
    QHash<QString, bool> descriptionResults = co_await std::move(descriptions);
    if (!isStillCurrent(token, assetGeneration)) co_return;
    snapshot.descriptionSearchResults = std::move(descriptionResults);
    snapshot.descriptionResultsQuery = query;
    logDebug(QStringLiteral("Search complete (fast path): OCR=%1, description=%2, total=%3s")
                 .arg(snapshot.textSearchResults.size())
                 .arg(snapshot.descriptionSearchResults.size())
                 .arg(seconds(nowSeconds() - startTime)));
    publishSnapshot(publish, snapshot);
    // The callback runs synchronously and may itself cancel this search or change the corpus, so
    // the state is checked again before more work is started.
    if (!isStillCurrent(token, assetGeneration)) co_return;

    if (!runsSlowStages) {
        if (fastOnly) {
            keepPreviousSlowStages(snapshot);
        } else {
            settleWithoutSlowStages(snapshot, query);
            logDebug(QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for debounced query"));
        }
    } else {
        // Description matches are not counted here, only the text results.
        const auto strongMatches = static_cast<int>(strongMatchCount(snapshot.textSearchResults));
        // The classifier runs on the pool, so the lambda captures copies and touches neither the
        // engine nor the snapshot.
        auto deciding = runOn(Executor::pool(), [query, strongMatches] {
            return QueryClassifier::shared().crossModalFollowOnDecision(query, strongMatches);
        });
        const CrossModalFollowOnDecision decision = co_await std::move(deciding);
        if (!isStillCurrent(token, assetGeneration)) co_return;
        auto classifying = runOn(Executor::pool(), [query] { return QueryClassifier::shared().classify(query); });
        const QueryClassification classification = co_await std::move(classifying);
        if (!isStillCurrent(token, assetGeneration)) co_return;
        // This value counts only when the decision is to run. On a skip, either the default
        // classification overwrites it or its replace flag is lowered.
        snapshot.queryClassification =
            makeQueryClassificationSnapshot(query, classification.visualWeight, classification.confidence);
        if (decision == CrossModalFollowOnDecision::run) {
            // Assets, snapshot and callback are moved away here, so the return after the wait is
            // required: falling through would publish a moved-from snapshot through a moved-from
            // callback.
            auto slowStages = runSlowStages(query, std::move(assets), assetGeneration, std::move(snapshot),
                                            std::move(publish), token, startTime);
            co_await std::move(slowStages);
            co_return;
        }
        // Only a caller that mixes up its flags asks for both; the fast-only answer then wins.
        if (fastOnly) keepPreviousSlowStages(snapshot);
        else settleWithoutSlowStages(snapshot, query);
        logDebug(decision == CrossModalFollowOnDecision::skipLowSignal
                     ? QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for low-signal query")
                     : QStringLiteral("Search skipped semantic/SigLIP 2 follow-on for abundant fast-path matches"));
    }
    // Reached only when the slow stages were skipped. Otherwise the final snapshot comes from
    // runSlowStages.
    snapshot.publicationStage = Stage::complete;
    publishSnapshot(publish, snapshot);
}

// Runs the semantic stage and then the visual one, one after the other, while holding an
// interactive lease. Once the lease is held, each return in this function must finish it first; a
// new early return needs the same two lines.
QCoro::Task<> SearchEngine::runSlowStages(QString query, library::ScreenshotSourceSet assets,
                                          std::uint64_t assetGeneration, SearchExecutionSnapshot snapshot,
                                          Publish publish, CancellationToken token, double startTime) {
    if (!isStillCurrent(token, assetGeneration)) co_return;
    markLaunchPhase(LaunchPhase::interactiveLeaseRequested);
    // Stays empty when admission is cancelled or fails. Cancellation is an ordinary outcome and
    // passes silently, while other errors leave a warning; in both cases no slow stage starts.
    std::optional<SearchInteractiveLease> lease;
    try {
        auto acquiring = m_dependencies.interactiveSearchLease->acquire(token);
        lease = co_await std::move(acquiring);
    } catch (const CancellationError&) {
    } catch (...) {
        AppLogger::warning(QStringLiteral("Search slow stages skipped because interactive-search admission failed"),
                           AppLogger::Category::searchIndexing);
    }
    if (!lease) co_return;
    markLaunchPhase(LaunchPhase::interactiveLeaseAcquired);

    // A cancelled search releases its lease at once, even while a stage still waits; the path below
    // finishes it too, and the lease state runs the release once.
    const std::shared_ptr<SearchInteractiveLeaseState> leaseState = lease->state;
    // The callback holds only the shared lease state, so it needs neither the engine nor this
    // frame. The finishing work is posted to the main thread and its task is dropped there, which
    // works because a QCoro task starts on its own and its frame keeps the state alive.
    const CancellationRegistration releaseOnCancel = token.onCancel([leaseState] {
        Executor::mainThread().post([leaseState] { finishLease(leaseState); });
    });

    // The search may have become outdated while it waited for admission, so the lease can be
    // handed back before any stage has used it.
    if (!isStillCurrent(token, assetGeneration)) {
        auto stopping = finishLease(leaseState);
        co_await std::move(stopping);
        co_return;
    }
    const double semanticStart = nowSeconds();
    auto semantic = runSemanticStage(query, assets, assetGeneration, token);
    library::ScreenshotSourceSet semanticResults = co_await std::move(semantic);
    if (!isStillCurrent(token, assetGeneration)) {
        auto stopping = finishLease(leaseState);
        co_await std::move(stopping);
        co_return;
    }
    const qsizetype queryLength = library::characterCount(query);
    snapshot.semanticResults = std::move(semanticResults);
    snapshot.semanticResultsQuery = query;
    snapshot.shouldReplaceSemanticResults = true;
    // The visual stage has not run yet. Lowering its flag keeps this intermediate snapshot from
    // presenting the empty visual set as a result; the flag is raised again for the final one.
    snapshot.shouldReplaceVisualResults = false;
    snapshot.shouldReplaceQueryClassification = true;
    snapshot.publicationStage = Stage::semantic;
    logDebug(QStringLiteral("Semantic search complete: queryLength=%1, matches=%2, elapsed=%3s")
                 .arg(queryLength)
                 .arg(snapshot.semanticResults.size())
                 .arg(seconds(nowSeconds() - semanticStart)));
    publishSnapshot(publish, snapshot);
    if (!isStillCurrent(token, assetGeneration)) {
        auto stopping = finishLease(leaseState);
        co_await std::move(stopping);
        co_return;
    }

    const double visualStart = nowSeconds();
    auto visual = runVisualStage(query, assetGeneration, token);
    library::ScreenshotSourceSet visualResults = co_await std::move(visual);
    // Taken before the lease is finished, so the logged visual time leaves out the release.
    const double visualEnd = nowSeconds();
    // The lease is finished before the state is checked, so a current and an outdated search
    // release it through the same lines, and publishing happens without holding it.
    auto stopping = finishLease(leaseState);
    co_await std::move(stopping);
    if (!isStillCurrent(token, assetGeneration)) co_return;
    snapshot.visualResults = std::move(visualResults);
    snapshot.visualResultsQuery = query;
    snapshot.shouldReplaceSemanticResults = true;
    snapshot.shouldReplaceVisualResults = true;
    snapshot.shouldReplaceQueryClassification = true;
    snapshot.publicationStage = Stage::complete;
    logDebug(QStringLiteral("Visual search complete: queryLength=%1, matches=%2, elapsed=%3s")
                 .arg(queryLength)
                 .arg(snapshot.visualResults.size())
                 .arg(seconds(visualEnd - visualStart)));
    logDebug(QStringLiteral("Search complete (all): semantic=%1, visual=%2, total=%3s")
                 .arg(snapshot.semanticResults.size())
                 .arg(snapshot.visualResults.size())
                 .arg(seconds(nowSeconds() - startTime)));
    publishSnapshot(publish, snapshot);
}

// Queries of one or two characters get no semantic search: "ab" returns an empty set, "abc" goes
// to the service. An outdated search also returns an empty set, so the caller must check the state
// itself to tell that from no matches.
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::runSemanticStage(QString query,
                                                                         library::ScreenshotSourceSet assets,
                                                                         std::uint64_t assetGeneration,
                                                                         CancellationToken token) {
    if (!isStillCurrent(token, assetGeneration) || library::characterCount(query) <= 2)
        co_return library::ScreenshotSourceSet();
    // The service takes a list, so the set is copied into one that confines the search to the
    // assets of this execution.
    QList<library::ScreenshotSource> restriction(assets.begin(), assets.end());
    library::ScreenshotSourceSet results;
    // A failing or cancelled service gives no semantic results; the search goes on.
    try {
        auto searching = m_retrievalCoordinator->semanticSearchWithLexicalGate(query, semanticSearchLimit,
                                                                               std::move(restriction), token);
        results = co_await std::move(searching);
    } catch (...) {
        co_return library::ScreenshotSourceSet();
    }
    if (!isStillCurrent(token, assetGeneration)) co_return library::ScreenshotSourceSet();
    co_return results;
}

// Has the same length limit as the semantic stage but takes no asset set: visual hits are looked
// up in the corpus index instead. The generation check after the wait belongs here because
// visualSearch knows only the token.
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::runVisualStage(QString query, std::uint64_t assetGeneration,
                                                                       CancellationToken token) {
    if (!isStillCurrent(token, assetGeneration) || library::characterCount(query) <= 2)
        co_return library::ScreenshotSourceSet();
    auto searching = visualSearch(query, visualSearchLimit, token);
    library::ScreenshotSourceSet results = co_await std::move(searching);
    if (!isStillCurrent(token, assetGeneration)) co_return library::ScreenshotSourceSet();
    co_return results;
}

// For callers without a token of their own; it passes a default one and otherwise behaves like the
// overload below.
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::visualSearch(QString query, int limit) {
    auto searching = visualSearch(std::move(query), limit, CancellationToken());
    co_return co_await std::move(searching);
}

// Prepares the model, turns the query into a vector and asks the store for its nearest neighbours.
// The token is checked between the steps, so a cancelled search does not start the next costly
// one.
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::visualSearch(QString query, int limit,
                                                                     CancellationToken token) {
    if (query.isEmpty()) co_return library::ScreenshotSourceSet();
    VisualSearchProviding& visual = *m_dependencies.visual;
    std::vector<ChromaEmbeddingMatch> matches;
    // Unavailable models, failed embeddings or store reads and cancellation all give an empty answer.
    try {
        auto preparing = visual.prepareForTextQuery(token);
        const bool ready = co_await std::move(preparing);
        if (token.isCancelled() || !ready) co_return library::ScreenshotSourceSet();
        auto embedding = visual.embedText(query, token);
        const std::optional<std::vector<float>> vector = co_await std::move(embedding);
        if (!vector || token.isCancelled()) co_return library::ScreenshotSourceSet();
        auto searching = visual.nearestVisualAssets(*vector, limit, token);
        matches = co_await std::move(searching);
    } catch (...) {
        co_return library::ScreenshotSourceSet();
    }
    if (token.isCancelled()) co_return library::ScreenshotSourceSet();

    QStringList kept;
    // A match without a distance is kept, since there is nothing to judge it by. Of distances
    // 1.20, 1.80 and 1.90 the first two stay and the last is dropped.
    for (const ChromaEmbeddingMatch& match : matches)
        if (!match.distance || *match.distance <= visualDistanceFloor) kept.append(match.id);
    // The floor is written out in this text, so a change of visualDistanceFloor has to be made
    // here as well.
    logDebug(QStringLiteral("SigLIP 2 distance filter: kept %1/%2 (floor=1.85)").arg(kept.size()).arg(matches.size()));
    co_return m_corpusIndex.assetsForIDs(kept);
}

} // namespace glimmerdeck::search
