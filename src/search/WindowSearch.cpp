/*
 * Carries a window's search from a request to ranked ids. The engine publishes snapshots while a
 * request runs; those that pass the checks are applied to the stored results, each kept with the
 * query it answers. A ranking copies these results and the corpus state into a value on the
 * calling thread, then orders the scope on the pool. Once a ranked result is shown, its wave is
 * remembered, which lets a later pass with equal input and scope stop early.
 */
#include "search/WindowSearch.h"

#include "core/AsyncKit.h"
#include "core/Executor.h"
#include "core/ReleaseOnPool.h"
#include "search/SearchEngine.h"

#include <QPointer>

#include <utility>

namespace glimmerdeck::search {

namespace {

// The map without `assetID`, in its order; the entries keep their hashes, so nothing is hashed again.
TextMatchMap withoutAsset(const TextMatchMap& map, const QString& assetID) {
    // The map has no removal of its own, so the remaining entries go into a new one, reserved up
    // front to avoid rehashing on the way.
    TextMatchMap kept;
    kept.reserve(map.size());
    for (const TextMatchMap::Entry& entry : map)
        if (entry.assetID != assetID) kept.insert(entry);
    return kept;
}

QStringList idsInOrder(const library::ScreenshotSourceSet& assets) {
    QStringList ids;
    ids.reserve(qsizetype(assets.size()));
    for (const library::ScreenshotSource& asset : assets) ids.append(asset.id());
    return ids;
}

void removeByID(library::ScreenshotSourceSet& assets, const QString& assetID) {
    assets.retain([&assetID](const library::ScreenshotSource& asset) { return asset.id() != assetID; });
}

// The renamed asset takes the old one's place; when it is already in the set, the old one only goes.
void replaceByID(library::ScreenshotSourceSet& assets, const QString& oldAssetID,
                 const library::ScreenshotSource& renamed) {
    for (std::size_t position = 0; position < assets.size(); ++position) {
        if (assets[position].id() != oldAssetID) continue;
        // A copy, because removing the asset changes the set that a reference would point into.
        const library::ScreenshotSource old = assets[position];
        assets.remove(old);
        // The position still fits after the removal: renaming b in a, b, c leaves a, c, and
        // inserting at 1 gives a, new, c. The return that follows ends the loop before it walks
        // the changed set.
        if (!assets.contains(renamed)) assets.insert(renamed, position);
        return;
    }
}

} // namespace

WindowSearch::WindowSearch(SearchEngine& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

void WindowSearch::attachLibrary(const library::ScreenshotSourceSet& assets, std::optional<CorpusListing> listing) {
    SearchEngine::AssetChange change;
    change.kind = SearchEngine::AssetChange::Kind::full;
    m_engine.applyAssetUpdate(assets, change, std::move(listing));
}

void WindowSearch::followLibrary(const library::ScreenshotSourceSet& assets) { m_engine.syncAssets(assets); }

const library::ScreenshotSourceSet& WindowSearch::currentAssets() const {
    return m_engine.corpusIndex().currentAssets();
}

std::uint64_t WindowSearch::assetGeneration() const { return m_engine.corpusIndex().assetGeneration(); }

void WindowSearch::cancelDateCacheBuild() {
    SearchCorpusIndex& corpus = m_engine.corpusIndex();
    // The build is cancelled before the corpus drops it; the reference is not used after the
    // reset, which may empty it.
    if (const std::shared_ptr<TaskHandle>& build = corpus.dateCacheTask()) {
        build->cancel();
        corpus.setDateCacheTask(nullptr);
    }
}

QCoro::Task<> WindowSearch::execute(Request request, Accepts accepts, Published published, CancellationToken token) {
    const std::uint64_t generation = request.assetGeneration;
    // The guarded pointer turns null when this object is destroyed, so a stage that publishes late
    // finds no owner instead of a dangling one.
    SearchEngine::Publish publish = [self = QPointer<WindowSearch>(this), generation, accepts = std::move(accepts),
                                     published = std::move(published)](SearchExecutionSnapshot snapshot) {
        // The owner is tested first, since the generation is read through it. A changed generation
        // means the results were computed for an earlier library list. `accepts` must hold a
        // callable; `published` may be empty.
        if (!self || !accepts() || self->assetGeneration() != generation) return;
        self->apply(snapshot);
        // Called after the results are stored, so the callback already sees them through the
        // accessors.
        if (published) published(snapshot);
    };
    auto executing = m_engine.executeSearch(std::move(request.query), std::move(request.assets), generation,
                                            request.allowsExhaustiveLexicalScan, request.runsSlowStages,
                                            request.keepsPreviousSlowStageResults, std::move(publish),
                                            std::move(token));
    // No member is used after this await, so the coroutine does not need the object when it
    // resumes.
    co_await std::move(executing);
}

void WindowSearch::apply(const SearchExecutionSnapshot& snapshot) {
    // Text and description results are replaced by each snapshot, even by empty ones.
    m_textSearchResults = snapshot.textSearchResults;
    m_descriptionSearchResults = snapshot.descriptionSearchResults;
    m_textSearchResultsQuery = snapshot.textSearchResultsQuery;
    m_descriptionResultsQuery = snapshot.descriptionResultsQuery;
    // Results and their query change as a pair: when a slow stage is not replaced, its older
    // results keep naming the query they answer.
    if (snapshot.shouldReplaceSemanticResults) {
        m_semanticResults = snapshot.semanticResults;
        m_semanticResultsQuery = snapshot.semanticResultsQuery;
    }
    if (snapshot.shouldReplaceVisualResults) {
        m_visualResults = snapshot.visualResults;
        m_visualResultsQuery = snapshot.visualResultsQuery;
    }
    if (snapshot.shouldReplaceQueryClassification) m_queryClassification = snapshot.queryClassification;
}

// The remembered wave is left alone; forgetShown drops it.
void WindowSearch::clear() {
    m_textSearchResults = {};
    m_descriptionSearchResults.clear();
    m_semanticResults.clear();
    m_visualResults.clear();
    m_textSearchResultsQuery.clear();
    m_descriptionResultsQuery.clear();
    m_semanticResultsQuery.clear();
    m_visualResultsQuery.clear();
    m_queryClassification = SearchQueryClassificationSnapshot();
}

void WindowSearch::removeAsset(const QString& assetID) {
    // The test spares a rebuild of the whole map when the id is not in it. The stored queries
    // stay, as the remaining results still answer them.
    if (m_textSearchResults.contains(assetID)) m_textSearchResults = withoutAsset(m_textSearchResults, assetID);
    m_descriptionSearchResults.remove(assetID);
    removeByID(m_semanticResults, assetID);
    removeByID(m_visualResults, assetID);
    m_engine.removeAssetFromIndex(assetID);
}

void WindowSearch::renameAsset(const QString& oldAssetID, const library::ScreenshotSource& renamed) {
    const QString newAssetID = renamed.id();
    if (m_textSearchResults.contains(oldAssetID)) {
        // Read before the rebuild below, which drops the old entry and its match.
        const TextMatchType match = m_textSearchResults.value(oldAssetID);
        m_textSearchResults = withoutAsset(m_textSearchResults, oldAssetID);
        m_textSearchResults.insert(newAssetID, match);
    }
    if (const auto it = m_descriptionSearchResults.constFind(oldAssetID); it != m_descriptionSearchResults.cend()) {
        // Copied out first, because erasing invalidates the iterator.
        const bool matched = *it;
        m_descriptionSearchResults.erase(it);
        m_descriptionSearchResults.insert(newAssetID, matched);
    }
    replaceByID(m_semanticResults, oldAssetID, renamed);
    replaceByID(m_visualResults, oldAssetID, renamed);
    // Only the old id is taken out here; the new one is not added to the index by this call.
    m_engine.removeAssetFromIndex(oldAssetID);
}

// Reads the corpus and the stored results, so it belongs on the main thread; the value returned
// can then be ranked elsewhere while both go on changing.
WindowSearchRanking WindowSearch::ranking(const WindowSearchQuery& query) const {
    SearchCorpusIndex& corpus = m_engine.corpusIndex();
    SearchFilterSnapshot snapshot;
    snapshot.searchText = query.text;
    snapshot.hiddenAssetIds = query.hiddenAssetIds;
    snapshot.showHiddenResults = query.showHiddenResults;
    snapshot.showDuplicateResults = query.showDuplicateResults;
    snapshot.dateCache = corpus.dateCache();
    snapshot.textSearchResults = m_textSearchResults;
    snapshot.descriptionSearchResults = m_descriptionSearchResults;
    snapshot.semanticResultIDs = idsInOrder(m_semanticResults);
    snapshot.visualResultIDs = idsInOrder(m_visualResults);
    snapshot.textSearchResultsQuery = m_textSearchResultsQuery;
    snapshot.descriptionResultsQuery = m_descriptionResultsQuery;
    snapshot.semanticResultsQuery = m_semanticResultsQuery;
    snapshot.visualResultsQuery = m_visualResultsQuery;
    snapshot.assetRegistryIDs = corpus.currentRegistryIDs();
    snapshot.queryClassification = m_queryClassification;
    return {std::move(snapshot), corpus.duplicateSignatureByAssetID()};
}

QCoro::Task<WindowSearchResult> WindowSearch::rank(WindowSearchQuery query, CancellationToken token,
                                                   QStringList heldIDs) {
    std::optional<WindowSearchRanking> ranking;
    // Made before the scope is moved out of the query, and before anything goes to the pool. An
    // unfiltered browse needs no order, so no snapshot is copied for it. `this->` is needed
    // because the local variable hides the method's name.
    if (!query.isUnfilteredBrowse()) ranking = this->ranking(query);
    // Everything that grows with the library runs on the pool over shared copies: the scope, its ids,
    // the comparison with the ranking shown and the ranking itself.
    auto computing = runOn(Executor::pool(), [scope = std::move(query.scope), ranking = std::move(ranking),
                                              shown = m_shownWave, token = std::move(token),
                                              held = std::move(heldIDs)]() mutable {
        WindowSearchResult result;
        result.scopeAssets = scope.assets();
        // Browsing hands back the scope's assets alone, without ranked ids, held ids or a wave.
        if (!ranking) return result;
        QStringList scopeIDs = idsInOrder(result.scopeAssets);
        // From here on the ids stand for the scope, so the result gives up its asset list while
        // still on the pool.
        result.scopeAssets = library::ScreenshotSourceSet();
        // `shown` is a shared copy, so the wave stays alive if the window replaces its own
        // meanwhile. Both input and scope ids must match: the same query over a scope with one
        // more asset is ranked again. An unchanged result carries no wave.
        if (shown && shown->input == ranking->input && shown->scopeIDs == scopeIDs) {
            result.status = WindowSearchResult::Status::unchanged;
            return result;
        }
        SearchFilterSnapshot::FilterOutcome outcome = ranking->rank(scopeIDs, token);
        result.status = outcome.isAwaitingResults ? WindowSearchResult::Status::provisional
                                                  : WindowSearchResult::Status::ranked;
        result.rankedIDs = std::move(outcome.orderedAssetIDs);
        // Equal contents are swapped for the held list itself, whose copies share their data, so
        // the window's later comparison need not go through the ids. This has to come before
        // `held` is moved away below.
        if (result.rankedIDs == held) result.rankedIDs = held;
        result.heldIDs = std::move(held);
        result.hiddenMatchCount = outcome.hiddenMatchCount;
        result.collapsedDuplicateCount = outcome.collapsedDuplicateCount;
        // The input and scope ids are moved only now, after the ranking has used them; together
        // they are what the next pass compares against.
        result.wave = std::make_shared<const WindowSearchResult::Wave>(
            WindowSearchResult::Wave{std::move(ranking->input), std::move(scopeIDs)});
        return result;
    });
    WindowSearchResult result = co_await std::move(computing);
    co_return result;
}

void WindowSearch::rememberShown(const WindowSearchResult& result) {
    // Browse and unchanged results have no wave, so the earlier one stays. After showing a browse
    // result, forgetShown is what clears it.
    if (result.wave) replaceShownWave(result.wave);
}

void WindowSearch::forgetShown() { replaceShownWave(nullptr); }

// The wave replaced holds a list of every scope id: it is freed on the pool.
void WindowSearch::replaceShownWave(std::shared_ptr<const WindowSearchResult::Wave> wave) {
    // With nothing held and nothing new, no work is sent to the pool.
    if (!m_shownWave && !wave) return;
    // The exchange puts the new wave in place and hands the old one over in one step. If a running
    // rank still shares the old wave, it is freed when the last holder lets go.
    releaseOnPool(std::exchange(m_shownWave, std::move(wave)));
}

} // namespace glimmerdeck::search
