/*
 * Finds the GGUF text-embedding model on disk, loads it on a pool thread at first use and turns
 * texts into unit-length vectors. Both loadModel overloads and embed go through ensureLoaded and
 * so share one ModelSlot; callers need not load before they embed. Tokenising and the model run
 * happen in a pool job under the container's mutex, while the size check and the normalising
 * follow once that job is awaited. Since a job holds its own share of the container, dropping the
 * model does not pull it away from work in progress.
 */
#include "kit/TextEmbeddingProcessor.h"

#include "core/AsyncKit.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "kit/KitLogger.h"
#include "kit/ModelFileCheck.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cmath>
#include <cstring>

namespace glimmerdeck {

// The model plus the lock that admits one job at a time.
struct TextEmbeddingProcessor::Container {
    // Each embed job holds the container through a shared_ptr, so a model dropped from the slot is
    // freed only after the last such job ends.
    std::shared_ptr<Model> model;
    // Sits beside the model rather than in the processor: a freshly loaded model brings its own
    // lock and never waits for a job still running on the old one.
    std::mutex job;
};

QString TextEmbeddingProcessor::ModelContract::displayName() {
    return QStringLiteral("Qwen3-Embedding-0.6B \u00B7 Glimmerdeck v4");
}
QString TextEmbeddingProcessor::ModelContract::modelID() { return QStringLiteral("qwen3_0_6b_glimmerdeck_v4_gguf_v1"); }
// The bundled and the installed lookup both append this name, so changing it makes copies already
// on disk go unfound.
QString TextEmbeddingProcessor::ModelContract::folderName() {
    return QStringLiteral("Qwen3-Embedding-0.6B-Glimmerdeck-v4-gguf");
}
QString TextEmbeddingProcessor::ModelContract::queryInstruction() {
    // As the published model card writes its queries: no blank after "Query:".
    return QStringLiteral("Instruct: Given a search query from a user, retrieve screenshot text that matches the query\nQuery:");
}

TextEmbeddingProcessor::TextEmbeddingError TextEmbeddingProcessor::TextEmbeddingError::modelSnapshotUnavailable(
    const QString& path) {
    return {Kind::modelSnapshotUnavailable, QStringLiteral("Fine-tuned text embedding model is not installed at ") + path};
}
TextEmbeddingProcessor::TextEmbeddingError TextEmbeddingProcessor::TextEmbeddingError::invalidEmbeddingDimension(
    int expected, int got) {
    return {Kind::invalidEmbeddingDimension,
            QStringLiteral("Invalid text embedding dimension: expected %1, got %2").arg(expected).arg(got)};
}
TextEmbeddingProcessor::TextEmbeddingError TextEmbeddingProcessor::TextEmbeddingError::nonFiniteEmbedding(
    const QString& model) {
    return {Kind::nonFiniteEmbedding, QStringLiteral("Text embedding model %1 produced non-finite values").arg(model)};
}
TextEmbeddingProcessor::TextEmbeddingError TextEmbeddingProcessor::TextEmbeddingError::modelNotLoaded() {
    return {Kind::modelNotLoaded, QStringLiteral("Text embedding model not loaded")};
}

TextEmbeddingProcessor::TextEmbeddingProcessor(Configuration configuration, AppPaths paths,
                                               std::optional<QString> bundleResources, Loader loader)
    : m_configuration(configuration), m_paths(std::move(paths)), m_bundleResources(std::move(bundleResources)),
      m_loader(std::move(loader)) {
    // An empty loader selects the default one. It passes maxTokens as the context size, the same
    // constant that capTokens uses as its default limit, so a capped list fits the context.
    if (!m_loader)
        m_loader = [](const std::filesystem::path& file) {
            return std::shared_ptr<Model>(Model::load(file, maxTokens));
        };
}

TextEmbeddingProcessor::~TextEmbeddingProcessor() = default;

QString TextEmbeddingProcessor::applicationSupportModelDirectory(const AppPaths& paths) {
    return paths.dataDir() + QStringLiteral("/Models/") + ModelContract::folderName();
}

QString TextEmbeddingProcessor::modelDirectory(const AppPaths& paths, const std::optional<QString>& bundleResources,
                                              std::optional<int64_t> expectedFileSize) {
    // A bundled copy wins only when it is valid. The fallback path is returned unchecked, so
    // callers must still validate it, as ensureLoaded and isModelAvailable do.
    if (bundleResources) {
        const QString bundled = QDir(*bundleResources).filePath(ModelContract::folderName());
        if (isValidModelSnapshot(bundled, expectedFileSize)) return bundled;
    }
    return applicationSupportModelDirectory(paths);
}

std::optional<std::filesystem::path> TextEmbeddingProcessor::modelFile(const QString& folder,
                                                                       std::optional<int64_t> expectedFileSize) {
    const QString file = QDir(folder).filePath(QStringLiteral("model.gguf"));
    if (!ModelFileCheck::isUsableGguf(file, expectedFileSize)) return std::nullopt;
    // QFile::encodeName gives the bytes Qt itself uses for file names, so a folder with letters
    // beyond ASCII still names the same file for the loader.
    return std::filesystem::path(QFile::encodeName(file).toStdString());
}

bool TextEmbeddingProcessor::isValidModelSnapshot(const QString& folder, std::optional<int64_t> expectedFileSize) {
    return modelFile(folder, expectedFileSize).has_value();
}

bool TextEmbeddingProcessor::isModelAvailable(const AppPaths& paths, const std::optional<QString>& bundleResources,
                                              std::optional<int64_t> expectedFileSize) {
    // The same expected size goes into choosing the folder and into checking it; with two
    // different sizes the answers could disagree.
    return isValidModelSnapshot(modelDirectory(paths, bundleResources, expectedFileSize), expectedFileSize);
}

std::vector<int32_t> TextEmbeddingProcessor::capTokens(std::vector<int32_t> ids, size_t limit) {
    // A limit of 0 means no limit. An empty list also returns here, so back() below has an element
    // to read.
    if (limit == 0 || ids.size() <= limit) return ids;
    // Saved before the resize cuts it off: with limit 4, the ids 5 6 7 8 9 become 5 6 7 9.
    const int32_t last = ids.back();
    ids.resize(limit);
    ids[limit - 1] = last;
    return ids;
}

QCoro::Task<std::shared_ptr<TextEmbeddingProcessor::Container>> TextEmbeddingProcessor::ensureLoaded(
    ProgressHandler progress) {
    // A lambda coroutine reads its captures from the lambda object, not from its own frame, so the
    // object is a named local that stays alive while this function awaits the load.
    auto load = [this, progress]() -> QCoro::Task<std::shared_ptr<Container>> {
        const auto size = m_configuration.expectedModelFileSize;
        const auto file = modelFile(modelDirectory(m_paths, m_bundleResources, size), size);
        // Names the installed location, where modelDirectory ends up when no bundled copy is
        // valid.
        if (!file) throw TextEmbeddingError::modelSnapshotUnavailable(applicationSupportModelDirectory(m_paths));
        KitLogger::info(QStringLiteral("Loading text embedding model ") + ModelContract::displayName() +
                        QStringLiteral(" from local cache"));
        // Sent before the model file is loaded. No report of 100 follows here; the end of the task
        // marks completion.
        if (progress) progress(95, 100);
        // The job gets its own copy of the loader and the path, so the pool thread does not reach
        // into this processor.
        auto loader = m_loader;
        // The job is made outside the co_await expression: GCC 12 may destroy a capturing temporary twice.
        auto job = runOn(Executor::pool(), [loader, path = *file] { return loader(path); });
        auto model = co_await std::move(job);
        auto container = std::make_shared<Container>();
        container->model = std::move(model);
        co_return container;
    };
    // Joining callers wait for the running load instead of reporting success before it ends; a load
    // overtaken by an unload is dropped, never made resident.
    auto getting = m_slot.get(
        load, [] { return std::make_exception_ptr(TextEmbeddingError::modelNotLoaded()); },
        [](const std::shared_ptr<Container>&) {
            KitLogger::info(QStringLiteral("Text embedding model ready (dimension %1)").arg(ModelContract::dimension));
        });
    co_return co_await std::move(getting);
}

QCoro::Task<> TextEmbeddingProcessor::loadModel(ProgressHandler progress) {
    auto loading = ensureLoaded(std::move(progress));
    co_await std::move(loading);
}

QCoro::Task<bool> TextEmbeddingProcessor::loadModel() {
    try {
        auto loading = ensureLoaded({});
        co_await std::move(loading);
        co_return true;
    } catch (const std::exception& e) {
        KitLogger::error(
                     QStringLiteral("TextEmbeddingProcessor failed to load model: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
}

QCoro::Task<std::vector<float>> TextEmbeddingProcessor::embed(QString text, ModelComputation computation) {
    auto loading = ensureLoaded({});
    auto container = co_await std::move(loading);
    if (!container) throw TextEmbeddingError::modelNotLoaded();
    // The job owns the UTF-8 text, the computation and a share of the container; it depends on
    // neither the caller's string nor the slot.
    auto job = runOn(Executor::pool(), [container, utf8 = text.toStdString(), computation = std::move(computation)] {
        // Taken inside the job, so a second embed waits on a pool thread and not on the caller's.
        // It covers tokenising as well as the model run.
        std::lock_guard lock(container->job);
        auto ids = capTokens(container->model->tokenize(utf8));
        return computation.run([&](const inference::Computation& c) { return container->model->embed(ids, c); });
    });
    auto vector = co_await std::move(job);
    if (vector.size() != static_cast<size_t>(ModelContract::dimension))
        throw TextEmbeddingError::invalidEmbeddingDimension(ModelContract::dimension, static_cast<int>(vector.size()));
    double norm = 0;
    for (float v : vector) {
        // Must come before scaling: a NaN would make the norm NaN, the test below would be false
        // and the bad vector would be returned as it is.
        if (!std::isfinite(v)) throw TextEmbeddingError::nonFiniteEmbedding(ModelContract::displayName());
        norm += static_cast<double>(v) * v;
    }
    norm = std::sqrt(norm);
    // Values 3 and 4 have norm 5 and become 0.6 and 0.8. An all-zero vector skips the division and
    // stays zero, the one case where the result is not of unit length.
    if (norm > 0)
        for (float& v : vector) v = static_cast<float>(v / norm);
    co_return vector;
}

// An embed job that already holds the container finishes on the old model; the next embed asks the
// slot again through ensureLoaded.
void TextEmbeddingProcessor::unloadModel() {
    // A running load is superseded: it finishes but its model is dropped (generation check).
    m_slot.unload();
}

} // namespace glimmerdeck
