#pragma once

#include "core/AppPaths.h"
#include "core/GlimmerdeckError.h"
#include "kit/ModelComputation.h"
#include "kit/ProcessorModelLoadState.h"
#include "kit/ModelSlot.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck {

namespace inference {
class LlamaEmbeddingModel;
}

// Turns one prepared text into a unit-length vector of 1024 values with the local text-embedding
// model (a GGUF file run by llama.cpp on the CPU). Adds nothing to the text: callers pass the
// finished document or instructed query text.
class TextEmbeddingProcessor {
public:
    // The fixed identity of the model; every other part of the system takes these values from here.
    struct ModelContract {
        static QString displayName();      // "Qwen3-Embedding-0.6B · Glimmerdeck v4"
        static QString modelID();          // vector-store collection suffix; changes with the file format
        static QString folderName();       // the model folder's name
        static constexpr int dimension = 1024;
        static QString queryInstruction(); // put in front of queries by text preparation
    };

    struct Configuration {
        // Kept for callers that size the runtime's retained buffers; the CPU runtime allocates its
        // compute buffers once per loaded model, so there is no cache to trim.
        int64_t maxRetainedCacheBytes = 64LL * 1024 * 1024;
        // The published size of "model.gguf" when this build knows it (the model archive manifest).
        std::optional<int64_t> expectedModelFileSize;
    };

    class TextEmbeddingError : public GlimmerdeckError {
    public:
        enum class Kind { modelSnapshotUnavailable, invalidEmbeddingDimension, nonFiniteEmbedding, modelNotLoaded };
        static TextEmbeddingError modelSnapshotUnavailable(const QString& path);
        static TextEmbeddingError invalidEmbeddingDimension(int expected, int got);
        static TextEmbeddingError nonFiniteEmbedding(const QString& model);
        static TextEmbeddingError modelNotLoaded();
        Kind kind() const { return m_kind; }

    private:
        TextEmbeddingError(Kind kind, const QString& description) : GlimmerdeckError(description), m_kind(kind) {}
        Kind m_kind;
    };

    using Model = inference::LlamaEmbeddingModel;
    // Loads the model file; the default runs llama.cpp with a 512-token context on half the cores.
    using Loader = std::function<std::shared_ptr<Model>(const std::filesystem::path& file)>;
    // (completed units, total units)
    using ProgressHandler = std::function<void(int64_t, int64_t)>;

    static constexpr int maxTokens = 512;

    TextEmbeddingProcessor(Configuration configuration, AppPaths paths, std::optional<QString> bundleResources = {},
                           Loader loader = {});
    ~TextEmbeddingProcessor();

    // The bundled copy when it passes the snapshot check, else the installed location. The check that
    // picks the folder is the one that tells whether the model is installed.
    static QString modelDirectory(const AppPaths& paths, const std::optional<QString>& bundleResources,
                                  std::optional<int64_t> expectedFileSize = std::nullopt);
    static QString applicationSupportModelDirectory(const AppPaths& paths);
    // "model.gguf" in the folder passes ModelFileCheck (regular, non-empty, of the expected size when
    // known, a readable GGUF header).
    static bool isValidModelSnapshot(const QString& folder, std::optional<int64_t> expectedFileSize = std::nullopt);
    static bool isModelAvailable(const AppPaths& paths, const std::optional<QString>& bundleResources,
                                 std::optional<int64_t> expectedFileSize = std::nullopt);
    // The file a valid snapshot is loaded from.
    static std::optional<std::filesystem::path> modelFile(const QString& folder,
                                                          std::optional<int64_t> expectedFileSize = std::nullopt);

    // A list over `limit` keeps its first limit-1 ids and its own last id.
    static std::vector<int32_t> capTokens(std::vector<int32_t> ids, size_t limit = maxTokens);

    // Loads the model, or waits for the load already running; throws its error.
    QCoro::Task<> loadModel(ProgressHandler progress);
    // As above; never throws: false (and one error line) on failure.
    QCoro::Task<bool> loadModel();
    // Loads first when needed (joining a running load), then embeds; L2-normalised, 1024 values.
    // Batch work that gives way throws inference::InferenceInterrupted.
    QCoro::Task<std::vector<float>> embed(QString text, ModelComputation computation = {});
    // Drops the model. A load running now is dropped when it ends instead of becoming resident.
    void unloadModel();

    ProcessorModelLoadState modelState() const { return m_slot.state(); }
    const Configuration& configuration() const { return m_configuration; }

private:
    struct Container;
    QCoro::Task<std::shared_ptr<Container>> ensureLoaded(ProgressHandler progress);

    Configuration m_configuration;
    AppPaths m_paths;
    std::optional<QString> m_bundleResources;
    Loader m_loader;
    ModelSlot<Container> m_slot;
};

} // namespace glimmerdeck
