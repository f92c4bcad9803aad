/*
 * Turns screenshot text and search queries into vectors, stores the former and matches the latter
 * against them. Public calls hop to the service's own thread through onService, where the registry
 * of assets, the query caches and the generation counter are used without a lock; a coroutine
 * gives up that thread while it awaits, so state read before an await may have changed after it.
 * Embedding needs a loaded model and a permit from the inference coordinator, while release and
 * reset first block new loads and then take that permit. The embedding generation is part of the
 * match cache key, so raising it puts older match lists out of reach.
 */
#include "vectors/SemanticSearchService.h"

#include "core/AsyncKit.h"
#include "library/CharacterCount.h"
#include "library/SemanticSearchError.h"
#include "vectors/EmbeddingValidation.h"
#include "vectors/VectorsLog.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <stdexcept>

namespace glimmerdeck {

using library::ScreenshotSource;
using library::SemanticSearchError;
using Workload = ModelInferenceCoordinator::Workload;

namespace {

using namespace VectorsLog;
using SettledKind = TextEmbeddingModelLoader::SettledKind;
using SettledState = TextEmbeddingModelLoader::SettledState;

// At most `limit` user-perceived characters.
QString prefixCharacters(const QString& text, qsizetype limit) {
    // size() counts UTF-16 units and a character takes at least one, so a text this short cannot
    // exceed the limit and needs no boundary search.
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    // Cuts only on grapheme boundaries, so a letter keeps its combining marks. For "e", a
    // combining accent, "a", "b" and a limit of 2, the boundaries reached are 2 and 3, and the
    // first three units are returned.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

// Runs while m_deps is being initialised, so a missing dependency throws before the loader's
// initialiser dereferences the coordinator.
SemanticSearchService::Dependencies checked(SemanticSearchService::Dependencies deps) {
    if (!deps.inferenceCoordinator)
        throw std::invalid_argument("SemanticSearchService needs Dependencies::inferenceCoordinator");
    if (!deps.store) throw std::invalid_argument("SemanticSearchService needs Dependencies::store");
    if (!deps.processor) throw std::invalid_argument("SemanticSearchService needs Dependencies::processor");
    if (!deps.settings) throw std::invalid_argument("SemanticSearchService needs Dependencies::settings");
    return deps;
}

} // namespace

// --- construction ---

SemanticSearchService::SemanticSearchService(Dependencies deps)
    : m_deps(checked(std::move(deps))),
      m_loader({*m_deps.inferenceCoordinator, m_tasks, m_deps.processor, m_deps.settings, m_deps.beginDownload,
                m_deps.finishDownload, m_deps.updateLoadProgress}),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("SemanticSearchService"))),
      m_queryCache(m_deps.queryVectorCacheLimit) {
    if (!m_deps.cachedText) m_deps.cachedText = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    if (!m_deps.ensureTextForAsset) m_deps.ensureTextForAsset = [](ScreenshotSource) -> QCoro::Task<> { co_return; };
    if (!m_deps.screenshotForId) m_deps.screenshotForId = [](QString id) { return ScreenshotSource::fromAssetId(id); };
    m_textPreprocessing = std::make_shared<TextPreprocessingService>(
        TextPreprocessingService::Dependencies{m_deps.cachedText, m_deps.cachedVisualDescription});
    // The default operations capture the shared objects they need instead of the service. The
    // embed operation gets no default: embedQuery tests for it and otherwise uses the model
    // itself.
    if (!m_deps.queryOperations.preprocess)
        m_deps.queryOperations.preprocess = [preprocessing = m_textPreprocessing](QString query) {
            return preprocessing->preprocessQuery(query);
        };
    if (!m_deps.queryOperations.retrieve)
        m_deps.queryOperations.retrieve = [store = m_deps.store](std::vector<float> vector, std::int64_t count) {
            return store->queryTextEmbeddings(std::move(vector), count);
        };
    logDebug(QStringLiteral("Text embedding runtime: %1 (index %2)")
                 .arg(TextEmbeddingProcessor::ModelContract::displayName(), TextEmbeddingProcessor::ModelContract::modelID()));
}

// The order matters: cancelling lets running attempts end early, joining waits for them, and only
// then may the thread stop, because the attempts need it to finish.
SemanticSearchService::~SemanticSearchService() {
    m_tasks.cancel();
    blockingWait(m_tasks.join()); // on the service's thread, which runs until the attempts have ended
    m_thread->stop();
}

template <typename F> auto SemanticSearchService::onService(F fn) { return runOn(m_thread->executor(), std::move(fn)); }

// --- model lifecycle ---

QCoro::Task<> SemanticSearchService::loadModel() {
    return onService([this] { return loadModelOnService(); });
}

QCoro::Task<> SemanticSearchService::loadModelOnService() {
    // While a release or reset is under way a load is refused as a cancellation, not as a model
    // failure. Callers depend on the difference: a screenshot write reports stale, and a search
    // returns nothing without logging an error.
    if (m_mutatingResidency) throw CancellationError();
    co_await m_loader.load();
}

QCoro::Task<bool> SemanticSearchService::preloadModel() {
    return onService([this]() -> QCoro::Task<bool> {
        // A disabled loader is answered before any attempt. Failures, a refused load included, are
        // logged and become false, so the caller does not see the exception.
        if (m_loader.state().isDisabled()) {
            logSemanticSearchError(SemanticSearchError::loadingDisabled());
            co_return false;
        }
        std::exception_ptr error;
        try {
            co_await loadModelOnService();
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            logSemanticSearchError(SemanticSearchError::modelLoadFailed(DescribedError(describe(error))));
            co_return false;
        }
        logDebug(QStringLiteral("Preload successful"));
        co_return m_loader.state().isLoaded();
    });
}

QCoro::Task<bool> SemanticSearchService::hasSearchableContent() {
    return onService([this]() -> QCoro::Task<bool> {
        const auto catalogue = co_await m_deps.store->existingIDs();
        // One stored embedding is enough, even with no model in memory, because a search loads the
        // model on demand. With an empty store the answer depends on whether the model is loaded.
        if (!catalogue.ids.isEmpty()) {
            logDebug(QStringLiteral("Found %1 existing embeddings, considering ready").arg(catalogue.ids.size()));
            co_return true;
        }
        co_return m_loader.state().isLoaded();
    });
}

QCoro::Task<bool> SemanticSearchService::isLoadingDisabled() {
    return onService([this] { return m_loader.state().isDisabled(); });
}

QCoro::Task<std::int64_t> SemanticSearchService::failureCount() {
    return onService([this] { return m_loader.state().failureCount(); });
}

QCoro::Task<SemanticSearchDiagnostics> SemanticSearchService::diagnosticsSnapshot() {
    // The whole snapshot is taken without an await, so its values belong to the same moment on the
    // service's thread.
    return onService([this] {
        SemanticSearchDiagnostics d;
        d.modelLoaded = m_loader.state().isLoaded();
        d.registeredAssetCount = m_idToAsset.size();
        d.queryCacheCount = m_queryCache.matchCount();
        d.queryVectorCacheCount = m_queryCache.vectorCount();
        d.queryVectorCacheHits = m_queryCache.vectorHits();
        d.queryVectorCacheMisses = m_queryCache.vectorMisses();
        d.loadInProgress = m_loader.state().loading.has_value();
        d.loadingDisabled = m_loader.state().isDisabled();
        if (const auto failure = m_loader.state().lastFailure()) d.lastLoadError = failure->description;
        return d;
    });
}

// --- residency ---

QCoro::Task<> SemanticSearchService::beginResidencyMutation() {
    // The permit comes first and the flag second: a second release or reset waits here, and the
    // flag belongs to whichever one holds the permit.
    auto acquiring = m_residencyMutation.acquire();
    m_residencyMutationPermit = co_await std::move(acquiring);
    m_mutatingResidency = true;
}

void SemanticSearchService::endResidencyMutation() {
    // The flag is cleared before the permit goes, so that a waiting mutation which then sets it
    // cannot have it cleared by this one.
    m_mutatingResidency = false;
    m_residencyMutationPermit.release();
}

QCoro::Task<> SemanticSearchService::releaseTextEmbeddingModel(QString reason) {
    return onService([this, reason] { return releaseOnService(reason); });
}

// Closes the ways to the model in turn: the flag refuses new loads, invalidate() deals with the
// loader's current attempt, and the coordinator's permit keeps embeddings out, since they run
// under it too. With a permit returned, the caller must call endResidencyMutation() itself; with
// an empty result that has already been done.
QCoro::Task<std::optional<ModelInferenceCoordinator::Permit>> SemanticSearchService::beginExclusiveResidencyMutation() {
    co_await beginResidencyMutation();
    co_await m_loader.invalidate();
    try {
        auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::textEmbedding, true);
        co_return co_await std::move(acquiring);
    } catch (...) {
        endResidencyMutation();
        co_return std::nullopt;
    }
}

QCoro::Task<> SemanticSearchService::releaseOnService(QString reason) {
    auto beginning = beginExclusiveResidencyMutation();
    auto exclusive = co_await std::move(beginning);
    if (!exclusive) co_return;
    auto& permit = *exclusive;
    if (m_loader.state().isLoaded()) {
        m_deps.processor->unloadModel();
        const auto previous = m_loader.state().lastFailure();
        // A recorded failure outlives the release, so diagnostics can still show it, but its count
        // restarts at 0. Without one the loader returns to its default state.
        m_loader.settle(previous ? SettledState{SettledKind::failed, 0, previous} : SettledState{});
        permit.release();
        logDebug(QStringLiteral("Released text embedding model (%1)").arg(reason));
    } else {
        permit.release();
        logDebug(QStringLiteral("Text embedding model already released (%1)").arg(reason));
    }
    // Needed on both paths, whether or not a model was loaded; otherwise later loads would go on
    // being refused and the next release or reset would wait for the permit.
    endResidencyMutation();
}

QCoro::Task<> SemanticSearchService::reset() {
    return onService([this] { return resetOnService(); });
}

QCoro::Task<> SemanticSearchService::resetOnService() {
    logDebug(QStringLiteral("Starting complete reset"));
    auto beginning = beginExclusiveResidencyMutation();
    auto exclusive = co_await std::move(beginning);
    if (!exclusive) co_return;
    auto& permit = *exclusive;
    // Settled twice on purpose of order: the state stops saying "loaded" before the model is
    // unloaded, with the failure count carried over, and the count is dropped only by the second
    // call, once the permit is released.
    m_loader.settle(SettledState{SettledKind::unloaded, m_loader.state().failureCount(), std::nullopt});
    m_deps.processor->unloadModel();
    permit.release();
    m_loader.settle(SettledState{});
    // The query caches and their counters go, while the registered assets, the stored embeddings
    // and the embedding generation stay as they are.
    clearCachesOnService();
    logDebug(QStringLiteral("Reset complete, ready for reinitialization"));
    endResidencyMutation();
}

// --- registration ---

QCoro::Task<> SemanticSearchService::registerAssets(QList<ScreenshotSource> screenshots) {
    return onService([this, screenshots] {
        // Adds to the registry and overwrites entries with the same id. A non-empty list raises
        // the generation even if nothing differs; an empty one leaves cached matches usable.
        for (const auto& s : screenshots) m_idToAsset.insert(s.id(), s);
        if (!screenshots.isEmpty()) ++m_embeddingGeneration;
    });
}

QCoro::Task<> SemanticSearchService::replaceRegisteredAssets(QList<ScreenshotSource> screenshots) {
    return onService([this, screenshots] {
        QHash<QString, ScreenshotSource> map;
        for (const auto& s : screenshots) map.insert(s.id(), s); // a repeated id: the later entry wins
        // Comparing in one direction is enough: with equal sizes and each new id found in the old
        // map, the two sets of ids are the same. Going from {a, c} to {a, b}, both sizes are 2,
        // but b is not found, so the registry has changed.
        bool changed = map.size() != m_idToAsset.size();
        for (auto it = map.cbegin(); !changed && it != map.cend(); ++it) {
            const auto existing = m_idToAsset.constFind(it.key());
            changed = existing == m_idToAsset.cend() || !(*existing == it.value());
        }
        m_idToAsset = std::move(map);
        // An identical list keeps the generation, so repeated calls with the same assets do not
        // throw away cached matches.
        if (changed) ++m_embeddingGeneration;
    });
}

QCoro::Task<bool> SemanticSearchService::removeAsset(QString assetId) {
    return onService([this, assetId]() -> QCoro::Task<bool> {
        // The registry entry goes even if the store had nothing to delete. The generation may then
        // stay the same, since a cached match for this id is dropped when results are looked up in
        // the registry.
        m_idToAsset.remove(assetId);
        const bool removed = co_await m_deps.store->deleteEmbedding(assetId);
        if (removed) ++m_embeddingGeneration;
        co_return removed;
    });
}

QCoro::Task<> SemanticSearchService::migrateAsset(QString oldAssetId, QString newAssetId) {
    return onService([this, oldAssetId, newAssetId] {
        if (oldAssetId == newAssetId) return;
        // The new id is registered only if the old one was and screenshotForId knows it. Different
        // ids raise the generation in either case.
        if (m_idToAsset.remove(oldAssetId)) {
            if (const auto screenshot = m_deps.screenshotForId(newAssetId)) m_idToAsset.insert(newAssetId, *screenshot);
        }
        ++m_embeddingGeneration;
    });
}

QCoro::Task<std::uint64_t> SemanticSearchService::embeddingGeneration() {
    return onService([this] { return m_embeddingGeneration; });
}

// --- screenshot vectors ---

QCoro::Task<std::optional<QString>> SemanticSearchService::rawDocumentText(ScreenshotSource screenshot) {
    const QString id = screenshot.id();
    auto text = co_await m_deps.cachedText(id);
    // An empty cached text counts as missing. The text is then requested and the cache read once
    // more, and that second answer is returned as it is, possibly empty or absent.
    if (text && !text->isEmpty()) co_return text;
    co_await m_deps.ensureTextForAsset(screenshot);
    co_return co_await m_deps.cachedText(id);
}

QCoro::Task<TextEmbeddingWriteResult> SemanticSearchService::addScreenshotEmbedding(ScreenshotSource screenshot,
                                                                                    bool force,
                                                                                    std::uint64_t expectedGeneration,
                                                                                    CancellationToken token) {
    return onService([this, screenshot, force, expectedGeneration, token] {
        return addEmbeddingOnService(screenshot, force, expectedGeneration, token);
    });
}

QCoro::Task<TextEmbeddingWriteResult> SemanticSearchService::addEmbeddingOnService(ScreenshotSource screenshot,
                                                                                   bool force,
                                                                                   std::uint64_t expectedGeneration,
                                                                                   CancellationToken token) {
    const QString id = screenshot.id();
    if (m_loader.state().isDisabled()) {
        logWarning(QStringLiteral("Semantic search is disabled due to model loading issues"));
        co_return TextEmbeddingWriteResult::failed;
    }
    // The caller's generation stands for the text it wanted embedded. If the store has moved on,
    // the work is stale before the model is even loaded; the same number goes along with the final
    // write, because the text can change during the awaits between.
    if (co_await m_deps.store->currentTextWriteGeneration(id) != expectedGeneration) co_return TextEmbeddingWriteResult::stale;
    // Registered before the check for an existing embedding, so an asset whose vector is already
    // stored can still be returned by a search.
    m_idToAsset.insert(id, screenshot);
    const bool exists = co_await m_deps.store->hasTextEmbedding(id);
    if (exists && !force) co_return TextEmbeddingWriteResult::alreadyPresent;

    // Logs the error and sorts it: a cancellation, including a load refused during release or
    // reset, gives stale, and anything else gives failed.
    auto failedWith = [&](const std::exception_ptr& error) {
        logSemanticSearchError(SemanticSearchError::embeddingGenerationFailed(assetToken(id), DescribedError(describe(error))));
        return isCancellation(error) ? TextEmbeddingWriteResult::stale : TextEmbeddingWriteResult::failed;
    };
    std::exception_ptr error;
    try {
        co_await loadModelOnService();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return failedWith(error);
    if (!m_loader.state().isLoaded()) {
        logWarning(QStringLiteral("TextEmbeddingProcessor not available"));
        co_return TextEmbeddingWriteResult::failed;
    }

    // The raw text is fetched first because this may fill the text cache that documentText() draws
    // on. The raw text itself is used only if no document comes back, cut to 2000 characters.
    const auto raw = co_await rawDocumentText(screenshot);
    const auto document = co_await m_textPreprocessing->documentText(id);
    const QString text = document ? *document : prefixCharacters(raw.value_or(QString()), 2000);
    if (text.isEmpty()) {
        // A forced refresh that finds no text removes the old vector, so searches stop matching
        // text that is gone. noText is then reported only if the deletion worked; without an
        // earlier vector there is nothing to remove.
        if (force && exists) {
            if (co_await m_deps.store->deleteActiveEmbedding(id)) {
                ++m_embeddingGeneration;
                co_return TextEmbeddingWriteResult::noText;
            }
            co_return TextEmbeddingWriteResult::failed;
        }
        co_return TextEmbeddingWriteResult::noText;
    }

    std::vector<float> vector;
    try {
        ModelInferenceCoordinator* const coordinator = m_deps.inferenceCoordinator;
        // The callback tells a running batch that priority work is waiting, so the computation can
        // be interrupted in favour of a query.
        const auto computation = ModelComputation::batch([coordinator] { return coordinator->priorityWaiting(); });
        // Each turn takes a fresh permit, and the permit's scope is the loop body, so it is given
        // back before the next acquire. Only an interruption repeats the loop; cancellation and
        // other errors reach the outer handler and end it.
        for (bool done = false; !done;) {
            auto acquiring = coordinator->acquire(Workload::textEmbedding, false, token);
            auto permit = co_await std::move(acquiring);
            auto embedding = m_deps.processor->embed(text, computation);
            try {
                vector = co_await std::move(embedding);
                done = true;
            } catch (const inference::InferenceInterrupted&) {
                // A query waits for the permit: it goes there as this turn ends, and the text runs again after it.
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return failedWith(error);
    if (!EmbeddingValidation::validateEmbedding(vector, assetToken(id))) {
        logWarning(QStringLiteral("Generated embedding failed validation for asset: ") + assetToken(id));
        co_return TextEmbeddingWriteResult::failed;
    }
    // The value check passed, but a vector of another length still must not be written to the
    // store.
    if (vector.size() != dimensions) {
        logError(QStringLiteral("Vector dimension mismatch: expected %1, got %2").arg(dimensions).arg(vector.size()));
        co_return TextEmbeddingWriteResult::failed;
    }
    // The last look at the token before the write, so a cancellation that arrives while the vector
    // is computed leaves the store untouched.
    if (token.isCancelled()) co_return failedWith(std::make_exception_ptr(CancellationError()));
    if (co_await m_deps.store->addEmbedding(id, vector, text, expectedGeneration)) {
        ++m_embeddingGeneration;
        co_return TextEmbeddingWriteResult::stored;
    }
    // A refused write does not say why, so the generation is read again. If 4 was expected and the
    // store is now at 5, the text changed meanwhile and the result is stale; if it is still 4, the
    // write itself failed.
    const auto current = co_await m_deps.store->currentTextWriteGeneration(id);
    co_return current != expectedGeneration ? TextEmbeddingWriteResult::stale : TextEmbeddingWriteResult::failed;
}

QCoro::Task<bool> SemanticSearchService::refreshEmbedding(QString assetId, CancellationToken token) {
    return onService([this, assetId, token]() -> QCoro::Task<bool> {
        if (m_loader.state().isDisabled() || token.isCancelled()) co_return false;
        std::optional<ScreenshotSource> screenshot;
        // A registered screenshot is preferred, and the lookup by id serves assets not yet
        // registered. If neither knows the id, nothing is embedded.
        if (const auto it = m_idToAsset.constFind(assetId); it != m_idToAsset.cend()) screenshot = *it;
        else screenshot = m_deps.screenshotForId(assetId);
        if (!screenshot) co_return false;
        m_idToAsset.insert(assetId, *screenshot);
        // The generation is read here, just before the forced write, so the refresh is for the
        // text as it stands now. Finding no text counts as success too, since the embedding then
        // matches the asset's state.
        const auto expected = co_await m_deps.store->currentTextWriteGeneration(assetId);
        const auto result = co_await addEmbeddingOnService(*screenshot, true, expected, token);
        co_return result == TextEmbeddingWriteResult::stored || result == TextEmbeddingWriteResult::alreadyPresent ||
            result == TextEmbeddingWriteResult::noText;
    });
}

// --- queries ---

QCoro::Task<std::vector<ScreenshotSource>> SemanticSearchService::search(QString query, std::int64_t count,
                                                                          CancellationToken token) {
    return onService([this, query, count, token]() -> QCoro::Task<std::vector<ScreenshotSource>> {
        if (m_loader.state().isDisabled()) {
            logDebug(QStringLiteral("Semantic search skipped - loading is disabled"));
            co_return {};
        }
        if (token.isCancelled()) co_return {};
        const QString processed = co_await m_deps.queryOperations.preprocess(query);
        // Counts the query as typed, not the processed form. The number only feeds log lines and
        // has no effect on matching.
        const auto queryLength = static_cast<std::int64_t>(library::characterCount(query));
        std::optional<std::vector<ChromaEmbeddingMatch>> matches;
        std::exception_ptr error;
        try {
            matches = co_await runQuery(processed, count, queryLength, token);
        } catch (...) {
            error = std::current_exception();
        }
        // Errors end as an empty list, so a caller cannot tell them from a search without results.
        // Cancellations are left out of the error log.
        if (error) {
            if (!isCancellation(error))
                logSemanticSearchError(SemanticSearchError::searchFailed(query, DescribedError(describe(error))));
            co_return {};
        }
        if (!matches) co_return {};
        // Filtering happens after the cache, which holds the unfiltered matches. That lets
        // searchWithDistances() share the same entries and still return the distant ones.
        const auto retained = EmbeddingValidation::filterMatchesByDistance(*matches);
        std::vector<QString> ids;
        for (const auto& m : retained) ids.push_back(m.id);
        auto result = assetsForMatches(ids);
        logDebug(QStringLiteral("Text-based search results (queryLength=%1):").arg(queryLength));
        logDebug(QStringLiteral("- Processed query length: %1").arg(library::characterCount(processed)));
        logDebug(QStringLiteral("- Found %1 results from %2 text embeddings").arg(result.size()).arg(matches->size()));
        if (const auto stats = EmbeddingValidation::distanceStatistics(retained)) logDebug(QStringLiteral("- ") + *stats);
        co_return result;
    });
}

// Takes the same path as search() but keeps each registered match with its distance, applies no
// distance filter and does not merge duplicates. Errors give an empty result and are not logged
// here.
QCoro::Task<std::vector<std::pair<ScreenshotSource, std::optional<float>>>> SemanticSearchService::searchWithDistances(
    QString query, std::int64_t count, CancellationToken token) {
    return onService([this, query, count, token]() -> QCoro::Task<std::vector<std::pair<ScreenshotSource, std::optional<float>>>> {
        std::vector<std::pair<ScreenshotSource, std::optional<float>>> result;
        if (m_loader.state().isDisabled() || token.isCancelled()) co_return result;
        const QString processed = co_await m_deps.queryOperations.preprocess(query);
        std::optional<std::vector<ChromaEmbeddingMatch>> matches;
        try {
            matches = co_await runQuery(processed, count, library::characterCount(query), token);
        } catch (...) {
            co_return result;
        }
        if (!matches) co_return result;
        for (const auto& m : *matches) {
            const auto it = m_idToAsset.constFind(m.id);
            if (it != m_idToAsset.cend()) result.emplace_back(*it, m.distance);
        }
        co_return result;
    });
}

QCoro::Task<std::optional<std::vector<ChromaEmbeddingMatch>>> SemanticSearchService::runQuery(QString processed,
                                                                                              std::int64_t count,
                                                                                              std::int64_t queryLength,
                                                                                              CancellationToken token) {
    // The generation is read before the awaits, so matches found while an embedding is being added
    // are filed under the old number. If a search is stored under generation 7 and a write raises
    // it to 8, the same query misses its matches but can still find its vector, and only the
    // retrieval runs again.
    const SemanticQueryMatchCacheKey key{{TextEmbeddingProcessor::ModelContract::modelID(), processed}, count,
                                         m_embeddingGeneration};
    if (auto cached = m_queryCache.matches(key)) co_return cached;
    const auto vector = co_await queryVector(key.vectorKey, queryLength, token);
    if (!vector) co_return std::nullopt;
    token.throwIfCancelled();
    auto matches = co_await m_deps.queryOperations.retrieve(*vector, count);
    // Checked again after the retrieval, so a cancelled search stores no matches. Its vector may
    // already be cached by then and serves the next attempt.
    token.throwIfCancelled();
    m_queryCache.storeMatches(key, matches);
    co_return matches;
}

QCoro::Task<std::optional<std::vector<float>>> SemanticSearchService::queryVector(SemanticQueryVectorCacheKey key,
                                                                                  std::int64_t queryLength,
                                                                                  CancellationToken token) {
    auto line = [this](const char* kind) {
        logDebug(QStringLiteral("[semantic-query-vector-cache] %1 entries=%2 hits=%3 misses=%4")
                     .arg(QLatin1String(kind))
                     .arg(m_queryCache.vectorCount())
                     .arg(m_queryCache.vectorHits())
                     .arg(m_queryCache.vectorMisses()));
    };
    // The lookup updates the counters first, so the logged numbers include this query.
    if (auto cached = m_queryCache.vector(key)) {
        line("hit");
        co_return cached;
    }
    line("miss");
    auto vector = co_await embedQuery(key.processedQuery, token);
    token.throwIfCancelled();
    // A vector that fails validation is not cached, so the same query is embedded afresh next time
    // instead of failing from the cache.
    if (!validateQueryVector(vector, queryLength)) co_return std::nullopt;
    m_queryCache.storeVector(key, vector);
    co_return vector;
}

QCoro::Task<std::vector<float>> SemanticSearchService::embedQuery(QString processed, CancellationToken token) {
    // A supplied embed operation replaces the model entirely: no load, no permit, and the token is
    // not passed on. queryVector() checks the token once it returns.
    if (m_deps.queryOperations.embed) co_return co_await m_deps.queryOperations.embed(processed);
    if (!m_loader.state().isLoaded()) logDebug(QStringLiteral("Reloading text embedding model on demand for semantic search"));
    // Brings the model back after a release. During a release or reset this throws a cancellation,
    // which ends the search with no results.
    co_await loadModelOnService();
    if (!m_loader.state().isLoaded()) throw SemanticSearchError::modelNotAvailable();
    // Asks with true where screenshot embedding passes false, and hands the processor no batch
    // computation. The permit stays in scope until the vector is ready, which keeps a release from
    // unloading the model during the computation.
    auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::textEmbedding, true, token);
    auto permit = co_await std::move(acquiring);
    auto embedding = m_deps.processor->embed(processed);
    co_return co_await std::move(embedding);
}

bool SemanticSearchService::validateQueryVector(const std::vector<float>& vector, std::int64_t queryLength) const {
    if (EmbeddingValidation::validateEmbedding(vector, QStringLiteral("search_query")) && vector.size() == dimensions) return true;
    logWarning(QStringLiteral("Search embedding failed validation (queryLength=%1)").arg(queryLength));
    return false;
}

// Keeps the order of the matches, skips ids that are not registered and keeps the first of equal
// screenshots. With x unregistered, the ids a, x, b, a give a, b. Each addition scans the result
// so far, so the cost grows with the square of its length.
std::vector<ScreenshotSource> SemanticSearchService::assetsForMatches(const std::vector<QString>& ids) const {
    std::vector<ScreenshotSource> result;
    for (const auto& id : ids) {
        const auto it = m_idToAsset.constFind(id);
        if (it == m_idToAsset.cend()) continue;
        if (std::find(result.begin(), result.end(), *it) == result.end()) result.push_back(*it);
    }
    return result;
}

void SemanticSearchService::clearCachesOnService() {
    m_queryCache.clear();
}

// Also restarts the hit and miss counts. The generation is left alone, as no old entries remain
// that it would have to rule out.
QCoro::Task<> SemanticSearchService::clearQueryCaches() {
    return onService([this] { clearCachesOnService(); });
}

} // namespace glimmerdeck
