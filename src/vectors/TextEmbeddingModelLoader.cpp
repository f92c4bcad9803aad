/*
 * Runs one model load at a time as a spawned attempt whose outcome is shared through a LoadTask.
 * load() either answers from the settled state, joins the attempt in flight or starts one;
 * runAttempt() turns the result of performLoad() into that shared outcome. Ownership is a token
 * made of a generation and a unique id, and it is checked again after waits, because invalidate()
 * can disown the attempt while it is suspended. Progress takes a separate path to the main thread,
 * where Publisher keeps its own copy of the ownership rule.
 */
#include "vectors/TextEmbeddingModelLoader.h"

#include "core/Executor.h"
#include "library/SemanticSearchError.h"
#include "vectors/VectorsLog.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace glimmerdeck {

using library::SemanticSearchError;
using namespace VectorsLog;
using Workload = ModelInferenceCoordinator::Workload;

// Forwards load progress to the readiness service, only for the load that currently owns it.
class TextEmbeddingModelLoader::Publisher {
public:
    explicit Publisher(std::function<void(QString, double)> update) : m_update(std::move(update)) {}
    // A begin that arrives after its generation was invalidated is ignored, so a disowned load
    // cannot take over the progress display.
    void begin(const LoadToken& t) {
        if (t.generation >= m_minimumGeneration) m_activeToken = t;
    }
    void publish(const LoadToken& t, double fraction) {
        if (m_activeToken == t && t.generation >= m_minimumGeneration && m_update) m_update(serviceName, fraction);
    }
    void end(const LoadToken& t) {
        if (m_activeToken == t) m_activeToken.reset();
    }
    // The minimum only rises. After invalidate(1), a token of generation 0 is dropped and its
    // later begin or publish calls have no effect.
    void invalidate(std::uint64_t generation) {
        m_minimumGeneration = std::max(m_minimumGeneration, generation);
        if (m_activeToken && m_activeToken->generation < m_minimumGeneration) m_activeToken.reset();
    }

private:
    std::function<void(QString, double)> m_update;
    std::optional<LoadToken> m_activeToken;
    std::uint64_t m_minimumGeneration = 0;
};

TextEmbeddingModelLoader::TextEmbeddingModelLoader(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_publisher(std::make_shared<Publisher>(m_deps.updateLoadProgress)) {}

// An unloaded state carries a bare count instead of a failure record, so earlier failures can
// still count towards the limit after the model was unloaded.
std::int64_t TextEmbeddingModelLoader::ModelLoadState::failureCount() const {
    switch (settled.kind) {
    case SettledKind::unloaded: return settled.unloadedFailureCount;
    case SettledKind::loaded:
    case SettledKind::failed:
    case SettledKind::disabled: return settled.failure ? settled.failure->count : 0;
    }
    return 0;
}

std::optional<TextEmbeddingModelLoader::ModelLoadFailure> TextEmbeddingModelLoader::ModelLoadState::lastFailure() const {
    if (settled.kind == SettledKind::unloaded) return std::nullopt;
    return settled.failure;
}

// The posted closure holds the publisher by shared pointer and not the loader, so it may run after
// the loader is gone.
void TextEmbeddingModelLoader::postToMain(std::function<void(Publisher&)> fn) const {
    Executor::mainThread().post([publisher = m_publisher, fn = std::move(fn)] { fn(*publisher); });
}

// The generation tells whether invalidate() has run since; the id tells apart successive attempts
// within one generation.
bool TextEmbeddingModelLoader::isCurrent(const LoadToken& t) const {
    return t.generation == m_ownershipGeneration && m_activeToken == t;
}

QCoro::Task<> TextEmbeddingModelLoader::load() {
    if (m_state.isLoaded()) co_return;
    if (m_state.isDisabled()) {
        if (const auto failure = m_state.lastFailure()) std::rethrow_exception(failure->error);
        co_return;
    }
    if (m_state.loading) {
        logDebug(QStringLiteral("Waiting for existing text embedding model load task..."));
        auto joining = m_state.loading->task->done->result();
        co_await std::move(joining);
        co_return;
    }
    // Token and attempt are recorded before the spawn, so the attempt finds itself current when it
    // starts and a second caller joins it instead of starting another.
    const LoadToken t{m_ownershipGeneration, QUuid::createUuid()};
    m_activeToken = t;
    auto task = std::make_shared<LoadTask>();
    m_state.loading = LoadingAttempt{t, task};
    // Runs on by itself; every caller waits on its outcome.
    m_deps.tasks.spawn([this, t, task](CancellationToken stop) { return runAttempt(t, task, std::move(stop)); });
    std::exception_ptr error;
    try {
        auto waiting = task->done->result();
        co_await std::move(waiting);
    } catch (...) {
        error = std::current_exception();
    }
    // If invalidate() ran during the wait, it already cleared these fields and they may now belong
    // to a newer attempt, so only the current owner resets them.
    if (isCurrent(t)) {
        m_activeToken.reset();
        m_state.loading.reset();
    }
    if (error) std::rethrow_exception(error);
}

// Settles `done` on success and on failure alike, since load() and invalidate() both wait on it.
// Errors go into the shared result and do not escape into the task scope.
QCoro::Task<> TextEmbeddingModelLoader::runAttempt(LoadToken t, std::shared_ptr<LoadTask> task, CancellationToken stop) {
    const auto forward = stop.onCancel([task] { task->cancellation.cancel(); }); // the owner is going away
    try {
        co_await performLoad(t, task->cancellation.token());
        task->done->setValue();
    } catch (...) {
        task->done->setError(std::current_exception());
    }
}

QCoro::Task<> TextEmbeddingModelLoader::performLoad(LoadToken t, CancellationToken cancellation) {
    const QString name = TextEmbeddingProcessor::ModelContract::displayName();
    postToMain([t](Publisher& p) { p.begin(t); });
    // The attempt may have been disowned between being spawned and getting here. Both early exits
    // come before beginDownload, so they owe no finishDownload.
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
    // Keeps finishDownload to one call per load: the success path calls finishOnMain(), and a
    // throw after that reaches the failure path, which calls it again.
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
            // The permit is held for the whole load, and also while a disowned model is unloaded
            // again.
            auto acquiring = m_deps.inferenceCoordinator.acquire(Workload::textEmbedding, true, cancellation);
            auto permit = co_await std::move(acquiring);
            auto publisher = m_publisher;
            // Captures the publisher and token by value, so a late report needs nothing from this
            // coroutine. 30 of 120 gives 0.25, and an unknown total (0 or less) gives 0.
            TextEmbeddingProcessor::ProgressHandler progress = [publisher, t](std::int64_t done, std::int64_t total) {
                double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
                if (std::isnan(fraction)) fraction = 0.0;
                fraction = std::clamp(fraction, 0.0, 1.0);
                Executor::mainThread().post([publisher, t, fraction] { publisher->publish(t, fraction); });
            };
            auto loading = m_deps.processor->loadModel(progress);
            co_await std::move(loading);
            // loadModel() is not given the cancellation token, so it can succeed after the load
            // was disowned. The model is then unloaded before invalidate() returns from its wait.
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
        // Drops the previous failure, so the count starts over: two failures, a success and
        // another failure give a count of 1, not 3.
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
    // The settled state stays as it was, so the next load() can try again.
    if (isCancellation(error)) {
        logDebug(QStringLiteral("Text embedding model load cancelled (likely from search debounce) - not counting as failure"));
        std::rethrow_exception(error);
    }
    const DescribedError underlying(describe(error));
    logSemanticSearchError(SemanticSearchError::modelLoadFailed(underlying));
    // With two failures counted, n is 3 and the kind becomes disabled; with one, n is 2 and it
    // stays failed, which still allows another attempt. The original error is stored for a
    // disabled load() to rethrow, while the callers of this attempt get it wrapped in
    // modelLoadFailed.
    const std::int64_t n = m_state.failureCount() + 1;
    m_state.settled = SettledState{n > 2 ? SettledKind::disabled : SettledKind::failed, 0,
                                   ModelLoadFailure{error, describe(error), n}};
    if (m_state.failureCount() >= 3) logSemanticSearchError(SemanticSearchError::loadingDisabled());
    throw SemanticSearchError::modelLoadFailed(underlying);
}

QCoro::Task<> TextEmbeddingModelLoader::invalidate() {
    const auto attempt = m_state.loading;
    // Ownership is withdrawn before the cancel, so whatever the cancellation sets off already sees
    // the attempt as disowned and cannot count a failure.
    ++m_ownershipGeneration;
    m_activeToken.reset();
    m_state.loading.reset();
    if (attempt) attempt->task->cancellation.cancel();
    const std::uint64_t generation = m_ownershipGeneration;
    postToMain([generation](Publisher& p) { p.invalidate(generation); });
    if (attempt) {
        // Only the end of the attempt matters here; its error goes to those waiting in load(). The
        // settled state is left alone, and settle() is what replaces it.
        try {
            auto waiting = attempt->task->done->result();
            co_await std::move(waiting);
        } catch (...) {
        }
    }
}

} // namespace glimmerdeck
