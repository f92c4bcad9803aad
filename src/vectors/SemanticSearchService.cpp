#include "vectors/SemanticSearchService.h"

#include "core/AsyncKit.h"
#include "library/CharacterCount.h"
#include "library/SemanticSearchError.h"
#include "logging/AppLogger.h"
#include "vectors/VectorsLog.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace glimmerdeck {

using library::ScreenshotSource;
using library::SemanticSearchError;
using Workload = ModelInferenceCoordinator::Workload;

namespace {

using Category = LoggingConfig::Category;
using namespace VectorsLog;

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Carries an error of unknown type into the error texts, which take a std::exception.
struct DescribedError : std::runtime_error {
    explicit DescribedError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// At most `limit` user-perceived characters.
QString prefixCharacters(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

SemanticSearchService::Dependencies checked(SemanticSearchService::Dependencies deps) {
    if (!deps.inferenceCoordinator)
        throw std::invalid_argument("SemanticSearchService needs Dependencies::inferenceCoordinator");
    if (!deps.store) throw std::invalid_argument("SemanticSearchService needs Dependencies::store");
    if (!deps.processor) throw std::invalid_argument("SemanticSearchService needs Dependencies::processor");
    if (!deps.settings) throw std::invalid_argument("SemanticSearchService needs Dependencies::settings");
    return deps;
}

} // namespace

// Forwards load progress to the readiness service, only for the load that currently owns it.
class SemanticSearchService::Publisher {
public:
    explicit Publisher(std::function<void(QString, double)> update) : m_update(std::move(update)) {}
    void begin(const LoadToken& t) {
        if (t.generation >= m_minimumGeneration) m_activeToken = t;
    }
    void publish(const LoadToken& t, double fraction) {
        if (m_activeToken == t && t.generation >= m_minimumGeneration && m_update) m_update(serviceName, fraction);
    }
    void end(const LoadToken& t) {
        if (m_activeToken == t) m_activeToken.reset();
    }
    void invalidate(std::uint64_t generation) {
        m_minimumGeneration = std::max(m_minimumGeneration, generation);
        if (m_activeToken && m_activeToken->generation < m_minimumGeneration) m_activeToken.reset();
    }

private:
    std::function<void(QString, double)> m_update;
    std::optional<LoadToken> m_activeToken;
    std::uint64_t m_minimumGeneration = 0;
};

// --- state ---

std::int64_t SemanticSearchService::ModelLoadState::failureCount() const {
    switch (settled.kind) {
    case SettledKind::unloaded: return settled.unloadedFailureCount;
    case SettledKind::loaded:
    case SettledKind::failed:
    case SettledKind::disabled: return settled.failure ? settled.failure->count : 0;
    }
    return 0;
}

std::optional<SemanticSearchService::ModelLoadFailure> SemanticSearchService::ModelLoadState::lastFailure() const {
    if (settled.kind == SettledKind::unloaded) return std::nullopt;
    return settled.failure;
}

// --- construction ---

SemanticSearchService::SemanticSearchService(Dependencies deps)
    : m_deps(checked(std::move(deps))), m_thread(std::make_unique<ActorThread>(QStringLiteral("SemanticSearchService"))),
      m_queryCache(m_deps.queryVectorCacheLimit) {
    if (!m_deps.cachedText) m_deps.cachedText = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    if (!m_deps.ensureTextForAsset) m_deps.ensureTextForAsset = [](ScreenshotSource) -> QCoro::Task<> { co_return; };
    if (!m_deps.screenshotForId) m_deps.screenshotForId = [](QString id) { return ScreenshotSource::fromAssetId(id); };
    m_textPreprocessing = std::make_shared<TextPreprocessingService>(
        TextPreprocessingService::Dependencies{m_deps.cachedText, m_deps.cachedVisualDescription});
    if (!m_deps.queryOperations.preprocess)
        m_deps.queryOperations.preprocess = [preprocessing = m_textPreprocessing](QString query) {
            return preprocessing->preprocessQuery(query);
        };
    if (!m_deps.queryOperations.retrieve)
        m_deps.queryOperations.retrieve = [store = m_deps.store](std::vector<float> vector, std::int64_t count) {
            return store->queryTextEmbeddings(std::move(vector), count);
        };
    m_publisher = std::make_shared<Publisher>(m_deps.updateLoadProgress);
    logDebug(QStringLiteral("Text embedding runtime: %1 (index %2)")
                 .arg(TextEmbeddingProcessor::ModelContract::displayName(), TextEmbeddingProcessor::ModelContract::modelID()));
}

SemanticSearchService::~SemanticSearchService() { m_thread.reset(); }

template <typename F> auto SemanticSearchService::onService(F fn) { return runOn(m_thread->executor(), std::move(fn)); }

void SemanticSearchService::postToMain(std::function<void(Publisher&)> fn) const {
    Executor::mainThread().post([publisher = m_publisher, fn = std::move(fn)] { fn(*publisher); });
}

void SemanticSearchService::logSemanticSearchError(const std::exception& error) const {
    QString description;
    if (const auto* known = dynamic_cast<const GlimmerdeckError*>(&error)) description = known->description();
    else description = QString::fromUtf8(error.what());
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("[SemanticSearch] ") + description,
                   Category::appLifecycle, false);
}

bool SemanticSearchService::isCurrent(const LoadToken& t) const {
    return t.generation == m_ownershipGeneration && m_activeToken == t;
}

// --- model lifecycle ---

QCoro::Task<> SemanticSearchService::loadModel() {
    return onService([this] { return loadModelOnService(); });
}

QCoro::Task<> SemanticSearchService::loadModelOnService() {
    if (m_state.mutatingResidency) throw CancellationError();
    if (m_state.isLoaded()) co_return;
    if (m_state.isDisabled()) {
        if (const auto failure = m_state.lastFailure()) std::rethrow_exception(failure->error);
        co_return;
    }
    if (m_state.loading) {
        logDebug(QStringLiteral("Waiting for existing text embedding model load task..."));
        auto joining = SharedLoad<bool>::wait(m_state.loading->task->done);
        co_await std::move(joining);
        co_return;
    }
    const LoadToken t{m_ownershipGeneration, QUuid::createUuid()};
    m_activeToken = t;
    auto task = std::make_shared<LoadTask>();
    m_state.loading = LoadingAttempt{t, task};
    runAttempt(t, task); // runs on by itself; every caller waits on its outcome
    std::exception_ptr error;
    try {
        auto waiting = SharedLoad<bool>::wait(task->done);
        co_await std::move(waiting);
    } catch (...) {
        error = std::current_exception();
    }
    if (isCurrent(t)) {
        m_activeToken.reset();
        m_state.loading.reset();
    }
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> SemanticSearchService::runAttempt(LoadToken t, std::shared_ptr<LoadTask> task) {
    try {
        co_await performLoad(t, task->cancellation.token());
        task->done->finish(std::make_shared<bool>(true));
    } catch (...) {
        task->done->finish(nullptr, std::current_exception());
    }
}

QCoro::Task<> SemanticSearchService::performLoad(LoadToken t, CancellationToken cancellation) {
    const QString name = TextEmbeddingProcessor::ModelContract::displayName();
    postToMain([t](Publisher& p) { p.begin(t); });
    if (!isCurrent(t)) {
        postToMain([t](Publisher& p) { p.end(t); });
        throw CancellationError();
    }
    if (m_state.isLoaded() || m_state.isDisabled()) {
        postToMain([t](Publisher& p) { p.end(t); });
        if (const auto failure = m_state.lastFailure()) std::rethrow_exception(failure->error);
        co_return;
    }
    logDebug(QStringLiteral("Loading TextEmbeddingProcessor (%1)...").arg(name));
    const auto finishDownload = m_deps.finishDownload;
    if (m_deps.beginDownload) Executor::mainThread().post([begin = m_deps.beginDownload, name] { begin(name); });
    bool downloadFinished = false;
    auto finishOnMain = [&] {
        if (downloadFinished) return;
        downloadFinished = true;
        if (finishDownload) Executor::mainThread().post([finishDownload, name] { finishDownload(name); });
    };

    std::exception_ptr error;
    try {
        if (!isCurrent(t)) throw CancellationError();
        const auto started = std::chrono::steady_clock::now();
        {
            auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::textEmbedding, true, cancellation);
            auto permit = co_await std::move(acquiring);
            auto publisher = m_publisher;
            TextEmbeddingProcessor::ProgressHandler progress = [publisher, t](std::int64_t done, std::int64_t total) {
                double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
                if (std::isnan(fraction)) fraction = 0.0;
                fraction = std::clamp(fraction, 0.0, 1.0);
                Executor::mainThread().post([publisher, t, fraction] { publisher->publish(t, fraction); });
            };
            auto loading = m_deps.processor->loadModel(progress);
            co_await std::move(loading);
            if (isCurrent(t)) {
                m_state.settled = SettledState{SettledKind::loaded, 0, m_state.lastFailure()};
            } else {
                m_deps.processor->unloadModel();
                throw CancellationError();
            }
        } // the permit goes back here, whatever happened
        if (!isCurrent(t)) throw CancellationError();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        logDebug(QStringLiteral("[model-load] %1 model loaded in %2ms").arg(name).arg(elapsed));
        m_state.settled = SettledState{SettledKind::loaded, 0, std::nullopt};
        logDebug(QStringLiteral("Text embedding model loaded successfully"));
        m_deps.settings->setBool(hasEmbeddingsKey, true);
        finishOnMain();
        if (isCurrent(t)) {
            postToMain([t](Publisher& p) { p.end(t); });
            if (isCurrent(t)) co_return;
        }
        throw CancellationError();
    } catch (...) {
        error = std::current_exception();
    }

    // Failure path.
    finishOnMain();
    postToMain([t](Publisher& p) { p.end(t); });
    if (!isCurrent(t)) throw CancellationError(); // disowned: nothing is counted
    if (isCancellation(error)) {
        logDebug(QStringLiteral("Text embedding model load cancelled (likely from search debounce) - not counting as failure"));
        std::rethrow_exception(error);
    }
    const DescribedError underlying(describe(error));
    logSemanticSearchError(SemanticSearchError::modelLoadFailed(underlying));
    const std::int64_t n = m_state.failureCount() + 1;
    m_state.settled = SettledState{n > 2 ? SettledKind::disabled : SettledKind::failed, 0,
                                   ModelLoadFailure{error, describe(error), n}};
    if (m_state.failureCount() >= 3) logSemanticSearchError(SemanticSearchError::loadingDisabled());
    throw SemanticSearchError::modelLoadFailed(underlying);
}

QCoro::Task<bool> SemanticSearchService::preloadModel() {
    return onService([this]() -> QCoro::Task<bool> {
        if (m_state.isDisabled()) {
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
        co_return m_state.isLoaded();
    });
}

QCoro::Task<bool> SemanticSearchService::hasSearchableContent() {
    return onService([this]() -> QCoro::Task<bool> {
        const auto catalogue = co_await m_deps.store->existingIDs();
        if (!catalogue.ids.isEmpty()) {
            logDebug(QStringLiteral("Found %1 existing embeddings, considering ready").arg(catalogue.ids.size()));
            co_return true;
        }
        co_return m_state.isLoaded();
    });
}

QCoro::Task<bool> SemanticSearchService::isLoadingDisabled() {
    return onService([this] { return m_state.isDisabled(); });
}

QCoro::Task<std::int64_t> SemanticSearchService::failureCount() {
    return onService([this] { return m_state.failureCount(); });
}

QCoro::Task<SemanticSearchDiagnostics> SemanticSearchService::diagnosticsSnapshot() {
    return onService([this] {
        SemanticSearchDiagnostics d;
        d.modelLoaded = m_state.isLoaded();
        d.registeredAssetCount = m_idToAsset.size();
        d.queryCacheCount = m_queryCache.matchCount();
        d.queryVectorCacheCount = m_queryCache.vectorCount();
        d.queryVectorCacheHits = m_queryCache.vectorHits();
        d.queryVectorCacheMisses = m_queryCache.vectorMisses();
        d.loadInProgress = m_state.loading.has_value();
        d.loadingDisabled = m_state.isDisabled();
        if (const auto failure = m_state.lastFailure()) d.lastLoadError = failure->description;
        return d;
    });
}

// --- residency ---

namespace {
struct HandleAwaiter {
    std::vector<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters->push_back(handle); }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<> SemanticSearchService::beginResidencyMutation() {
    while (m_state.mutatingResidency) {
        HandleAwaiter awaiter{&m_residencyMutationWaiters};
        co_await awaitRef(awaiter);
    }
    m_state.mutatingResidency = true;
}

void SemanticSearchService::endResidencyMutation() {
    m_state.mutatingResidency = false;
    auto waiters = std::exchange(m_residencyMutationWaiters, {});
    ThreadResumer resumer;
    for (auto handle : waiters) resumer.post(handle);
}

QCoro::Task<> SemanticSearchService::invalidateLoad() {
    const auto attempt = m_state.loading;
    ++m_ownershipGeneration;
    m_activeToken.reset();
    m_state.loading.reset();
    if (attempt) attempt->task->cancellation.cancel();
    const std::uint64_t generation = m_ownershipGeneration;
    postToMain([generation](Publisher& p) { p.invalidate(generation); });
    if (attempt) {
        try {
            auto waiting = SharedLoad<bool>::wait(attempt->task->done);
            co_await std::move(waiting);
        } catch (...) {
        }
    }
}

QCoro::Task<> SemanticSearchService::releaseTextEmbeddingModel(QString reason) {
    return onService([this, reason] { return releaseOnService(reason); });
}

QCoro::Task<std::optional<ModelInferenceCoordinator::Permit>> SemanticSearchService::beginExclusiveResidencyMutation() {
    co_await beginResidencyMutation();
    co_await invalidateLoad();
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
    if (m_state.isLoaded()) {
        m_deps.processor->unloadModel();
        const auto previous = m_state.lastFailure();
        m_state.settled = previous ? SettledState{SettledKind::failed, 0, previous} : SettledState{};
        permit.release();
        logDebug(QStringLiteral("Released text embedding model (%1)").arg(reason));
    } else {
        permit.release();
        logDebug(QStringLiteral("Text embedding model already released (%1)").arg(reason));
    }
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
    m_state.settled = SettledState{SettledKind::unloaded, m_state.failureCount(), std::nullopt};
    m_deps.processor->unloadModel();
    permit.release();
    m_state.settled = SettledState{};
    clearCachesOnService();
    logDebug(QStringLiteral("Reset complete, ready for reinitialization"));
    endResidencyMutation();
}

// --- registration ---

QCoro::Task<> SemanticSearchService::registerAssets(QList<ScreenshotSource> screenshots) {
    return onService([this, screenshots] {
        for (const auto& s : screenshots) m_idToAsset.insert(s.id(), s);
        if (!screenshots.isEmpty()) ++m_embeddingGeneration;
    });
}

QCoro::Task<> SemanticSearchService::replaceRegisteredAssets(QList<ScreenshotSource> screenshots) {
    return onService([this, screenshots] {
        QHash<QString, ScreenshotSource> map;
        for (const auto& s : screenshots) map.insert(s.id(), s); // a repeated id: the later entry wins
        bool changed = map.size() != m_idToAsset.size();
        for (auto it = map.cbegin(); !changed && it != map.cend(); ++it) {
            const auto existing = m_idToAsset.constFind(it.key());
            changed = existing == m_idToAsset.cend() || !(*existing == it.value());
        }
        m_idToAsset = std::move(map);
        if (changed) ++m_embeddingGeneration;
    });
}

QCoro::Task<bool> SemanticSearchService::removeAsset(QString assetId) {
    return onService([this, assetId]() -> QCoro::Task<bool> {
        m_idToAsset.remove(assetId);
        const bool removed = co_await m_deps.store->deleteEmbedding(assetId);
        if (removed) ++m_embeddingGeneration;
        co_return removed;
    });
}

QCoro::Task<std::uint64_t> SemanticSearchService::embeddingGeneration() {
    return onService([this] { return m_embeddingGeneration; });
}

// --- screenshot vectors ---

QCoro::Task<std::optional<QString>> SemanticSearchService::rawDocumentText(ScreenshotSource screenshot) {
    const QString id = screenshot.id();
    auto text = co_await m_deps.cachedText(id);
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
    if (m_state.isDisabled()) {
        logWarning(QStringLiteral("Semantic search is disabled due to model loading issues"));
        co_return TextEmbeddingWriteResult::failed;
    }
    if (co_await m_deps.store->currentTextWriteGeneration(id) != expectedGeneration) co_return TextEmbeddingWriteResult::stale;
    m_idToAsset.insert(id, screenshot);
    const bool exists = co_await m_deps.store->hasTextEmbedding(id);
    if (exists && !force) co_return TextEmbeddingWriteResult::alreadyPresent;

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
    if (!m_state.isLoaded()) {
        logWarning(QStringLiteral("TextEmbeddingProcessor not available"));
        co_return TextEmbeddingWriteResult::failed;
    }

    const auto raw = co_await rawDocumentText(screenshot);
    const auto document = co_await m_textPreprocessing->documentText(id);
    const QString text = document ? *document : prefixCharacters(raw.value_or(QString()), 2000);
    if (text.isEmpty()) {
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
        auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::textEmbedding, false, token);
        auto permit = co_await std::move(acquiring);
        auto embedding = m_deps.processor->embed(text);
        vector = co_await std::move(embedding);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) co_return failedWith(error);
    if (!validateEmbedding(vector, assetToken(id))) {
        logWarning(QStringLiteral("Generated embedding failed validation for asset: ") + assetToken(id));
        co_return TextEmbeddingWriteResult::failed;
    }
    if (vector.size() != dimensions) {
        logError(QStringLiteral("Vector dimension mismatch: expected %1, got %2").arg(dimensions).arg(vector.size()));
        co_return TextEmbeddingWriteResult::failed;
    }
    if (token.isCancelled()) co_return failedWith(std::make_exception_ptr(CancellationError()));
    if (co_await m_deps.store->addEmbedding(id, vector, text, expectedGeneration)) {
        ++m_embeddingGeneration;
        co_return TextEmbeddingWriteResult::stored;
    }
    const auto current = co_await m_deps.store->currentTextWriteGeneration(id);
    co_return current != expectedGeneration ? TextEmbeddingWriteResult::stale : TextEmbeddingWriteResult::failed;
}

QCoro::Task<bool> SemanticSearchService::refreshEmbedding(QString assetId, CancellationToken token) {
    return onService([this, assetId, token]() -> QCoro::Task<bool> {
        if (m_state.isDisabled() || token.isCancelled()) co_return false;
        std::optional<ScreenshotSource> screenshot;
        if (const auto it = m_idToAsset.constFind(assetId); it != m_idToAsset.cend()) screenshot = *it;
        else screenshot = m_deps.screenshotForId(assetId);
        if (!screenshot) co_return false;
        m_idToAsset.insert(assetId, *screenshot);
        const auto expected = co_await m_deps.store->currentTextWriteGeneration(assetId);
        const auto result = co_await addEmbeddingOnService(*screenshot, true, expected, token);
        co_return result == TextEmbeddingWriteResult::stored || result == TextEmbeddingWriteResult::alreadyPresent ||
            result == TextEmbeddingWriteResult::noText;
    });
}

QString SemanticSearchService::shortestFloat(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

bool SemanticSearchService::validateEmbedding(const std::vector<float>& vector, const QString& label) {
    if (vector.empty()) {
        logWarning(QStringLiteral("Empty embedding for ") + label);
        return false;
    }
    const auto count = static_cast<std::int64_t>(vector.size());
    const auto nonZero = std::count_if(vector.begin(), vector.end(), [](float v) { return v != 0.0f; });
    if (nonZero <= count / 4) {
        logWarning(QStringLiteral("Embedding mostly zeros for %1: %2/%3 non-zero").arg(label).arg(nonZero).arg(count));
        return false;
    }
    float sumOfSquares = 0.0f;
    for (float v : vector) sumOfSquares += v * v;
    const float magnitude = std::sqrt(sumOfSquares);
    if (!(magnitude > 0.1f && magnitude < 100.0f)) {
        logWarning(QStringLiteral("Embedding magnitude out of range for %1: %2").arg(label, shortestFloat(magnitude)));
        return false;
    }
    float sum = 0.0f;
    for (float v : vector) sum += v;
    const float mean = sum / static_cast<float>(count);
    float squaredDifferences = 0.0f;
    for (float v : vector) squaredDifferences += (v - mean) * (v - mean);
    const float deviation = std::sqrt(squaredDifferences / static_cast<float>(count));
    if (!(deviation > 0.01f)) {
        logWarning(QStringLiteral("Embedding lacks diversity for %1: std=%2").arg(label, shortestFloat(deviation)));
        return false;
    }
    return true;
}

// --- queries ---

QCoro::Task<std::vector<ScreenshotSource>> SemanticSearchService::search(QString query, std::int64_t count,
                                                                          CancellationToken token) {
    return onService([this, query, count, token]() -> QCoro::Task<std::vector<ScreenshotSource>> {
        if (m_state.isDisabled()) {
            logDebug(QStringLiteral("Semantic search skipped - loading is disabled"));
            co_return {};
        }
        if (token.isCancelled()) co_return {};
        const QString processed = co_await m_deps.queryOperations.preprocess(query);
        const auto queryLength = static_cast<std::int64_t>(library::characterCount(query));
        std::optional<std::vector<ChromaEmbeddingMatch>> matches;
        std::exception_ptr error;
        try {
            matches = co_await runQuery(processed, count, queryLength, token);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            if (!isCancellation(error))
                logSemanticSearchError(SemanticSearchError::searchFailed(query, DescribedError(describe(error))));
            co_return {};
        }
        if (!matches) co_return {};
        const auto retained = filterMatchesByDistance(*matches);
        std::vector<QString> ids;
        for (const auto& m : retained) ids.push_back(m.id);
        auto result = assetsForMatches(ids);
        logDebug(QStringLiteral("Text-based search results (queryLength=%1):").arg(queryLength));
        logDebug(QStringLiteral("- Processed query length: %1").arg(library::characterCount(processed)));
        logDebug(QStringLiteral("- Found %1 results from %2 text embeddings").arg(result.size()).arg(matches->size()));
        if (const auto stats = distanceStatistics(retained)) logDebug(QStringLiteral("- ") + *stats);
        co_return result;
    });
}

QCoro::Task<std::vector<std::pair<ScreenshotSource, std::optional<float>>>> SemanticSearchService::searchWithDistances(
    QString query, std::int64_t count, CancellationToken token) {
    return onService([this, query, count, token]() -> QCoro::Task<std::vector<std::pair<ScreenshotSource, std::optional<float>>>> {
        std::vector<std::pair<ScreenshotSource, std::optional<float>>> result;
        if (m_state.isDisabled() || token.isCancelled()) co_return result;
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
    const SemanticQueryMatchCacheKey key{{TextEmbeddingProcessor::ModelContract::modelID(), processed}, count,
                                         m_embeddingGeneration};
    if (auto cached = m_queryCache.matches(key)) co_return cached;
    const auto vector = co_await queryVector(key.vectorKey, queryLength, token);
    if (!vector) co_return std::nullopt;
    token.throwIfCancelled();
    auto matches = co_await m_deps.queryOperations.retrieve(*vector, count);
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
    if (auto cached = m_queryCache.vector(key)) {
        line("hit");
        co_return cached;
    }
    line("miss");
    auto vector = co_await embedQuery(key.processedQuery, token);
    token.throwIfCancelled();
    if (!validateQueryVector(vector, queryLength)) co_return std::nullopt;
    m_queryCache.storeVector(key, vector);
    co_return vector;
}

QCoro::Task<std::vector<float>> SemanticSearchService::embedQuery(QString processed, CancellationToken token) {
    if (m_deps.queryOperations.embed) co_return co_await m_deps.queryOperations.embed(processed);
    if (!m_state.isLoaded()) logDebug(QStringLiteral("Reloading text embedding model on demand for semantic search"));
    co_await loadModelOnService();
    if (!m_state.isLoaded()) throw SemanticSearchError::modelNotAvailable();
    auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::textEmbedding, true, token);
    auto permit = co_await std::move(acquiring);
    auto embedding = m_deps.processor->embed(processed);
    co_return co_await std::move(embedding);
}

bool SemanticSearchService::validateQueryVector(const std::vector<float>& vector, std::int64_t queryLength) const {
    if (validateEmbedding(vector, QStringLiteral("search_query")) && vector.size() == dimensions) return true;
    logWarning(QStringLiteral("Search embedding failed validation (queryLength=%1)").arg(queryLength));
    return false;
}

std::vector<ChromaEmbeddingMatch> SemanticSearchService::filterMatchesByDistance(const std::vector<ChromaEmbeddingMatch>& matches) {
    const bool anyDistance = std::any_of(matches.begin(), matches.end(), [](const auto& m) { return m.distance.has_value(); });
    if (!anyDistance) return matches;
    std::vector<ChromaEmbeddingMatch> retained;
    for (const auto& m : matches)
        if (!m.distance || (std::isfinite(*m.distance) && !(*m.distance < 0.0f))) retained.push_back(m);
    logDebug(QStringLiteral("Semantic distance validation kept %1/%2 matches").arg(retained.size()).arg(matches.size()));
    return retained;
}

std::optional<QString> SemanticSearchService::distanceStatistics(const std::vector<ChromaEmbeddingMatch>& matches) {
    std::vector<float> distances;
    for (const auto& m : matches)
        if (m.distance) distances.push_back(*m.distance);
    if (distances.empty()) return std::nullopt;
    float sum = 0.0f;
    for (float d : distances) sum += d;
    return QStringLiteral("Distance stats: min=%1, max=%2, mean=%3")
        .arg(shortestFloat(*std::min_element(distances.begin(), distances.end())),
             shortestFloat(*std::max_element(distances.begin(), distances.end())),
             shortestFloat(sum / static_cast<float>(distances.size())));
}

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

QCoro::Task<> SemanticSearchService::clearQueryCaches() {
    return onService([this] { clearCachesOnService(); });
}

// --- residency policy ---

namespace ModelResidencyPolicy {

const std::vector<ReleaseTarget>& visualDescriptionWorkerTargets() {
    static const std::vector<ReleaseTarget> targets{ReleaseTarget::siglipImageEncoder};
    return targets;
}

const std::vector<ReleaseTarget>& memoryPressureTargets() {
    static const std::vector<ReleaseTarget> targets{ReleaseTarget::qwen, ReleaseTarget::allSigLIPRuntimes};
    return targets;
}

QCoro::Task<> releaseForMemoryPressure(std::function<QCoro::Task<>()> releaseTextModel,
                                       std::function<QCoro::Task<>()> releaseVisualModels) {
    const auto& targets = memoryPressureTargets();
    Q_ASSERT(targets.size() == 2 && std::count(targets.begin(), targets.end(), ReleaseTarget::qwen) == 1 &&
             std::count(targets.begin(), targets.end(), ReleaseTarget::allSigLIPRuntimes) == 1);
    // Both start before either is awaited; the inference permit orders the unloading.
    auto text = releaseTextModel();
    auto visual = releaseVisualModels();
    co_await std::move(text);
    co_await std::move(visual);
}

QCoro::Task<> releaseTextEmbeddingRuntime(SemanticSearchService& service, QString reason) {
    return service.releaseTextEmbeddingModel(std::move(reason));
}

} // namespace ModelResidencyPolicy

} // namespace glimmerdeck
