#pragma once

#include "core/ActorThread.h"
#include "core/AsyncSemaphore.h"
#include "core/CancellationToken.h"
#include "core/ModelInferenceCoordinator.h"
#include "core/Settings.h"
#include "core/TaskScope.h"
#include "kit/TextEmbeddingProcessor.h"
#include "library/ScreenshotSource.h"
#include "models/TextEmbeddingModelOwner.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticQueryCache.h"
#include "vectors/TextEmbeddingModelLoader.h"
#include "vectors/TextPreprocessingService.h"

#include <QCoroTask>
#include <QHash>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck {

enum class TextEmbeddingWriteResult { stored = 0, alreadyPresent = 1, noText = 2, stale = 3, failed = 4 };

// The three steps of a semantic query, fixed at construction so tests can replace them.
struct SemanticQueryOperations {
    std::function<QCoro::Task<QString>(QString)> preprocess;
    // None: the service's own text-embedding model.
    std::function<QCoro::Task<std::vector<float>>(QString)> embed;
    std::function<QCoro::Task<std::vector<ChromaEmbeddingMatch>>(std::vector<float>, std::int64_t)> retrieve;
};

struct SemanticSearchDiagnostics {
    bool modelLoaded = false;
    std::int64_t registeredAssetCount = 0;
    std::int64_t queryCacheCount = 0;
    std::int64_t queryVectorCacheCount = 0;
    std::int64_t queryVectorCacheHits = 0;
    std::int64_t queryVectorCacheMisses = 0;
    bool loadInProgress = false;
    bool loadingDisabled = false;
    std::optional<QString> lastLoadError;
};

// The single owner of the text-embedding model: its load (TextEmbeddingModelLoader), its residency
// (release, reset), the registered screenshots, their text vectors, and semantic queries with cached
// query vectors and results (SemanticQueryCache).
//
// A serialised object on its own thread; operations interleave at their waits. No operation throws
// except loadModel.
class SemanticSearchService final : public models::TextEmbeddingModelOwner {
public:
    static inline const QString& serviceName = TextEmbeddingModelLoader::serviceName;
    static inline const QString& hasEmbeddingsKey = TextEmbeddingModelLoader::hasEmbeddingsKey;
    static constexpr std::uint32_t dimensions = TextEmbeddingProcessor::ModelContract::dimension;

    // The first four are required: the constructor throws std::invalid_argument naming a missing one.
    struct Dependencies {
        ModelInferenceCoordinator* inferenceCoordinator = nullptr;
        ChromaEmbeddingStore* store = nullptr;
        std::shared_ptr<TextEmbeddingProcessor> processor;
        std::shared_ptr<Settings> settings;
        SemanticQueryOperations queryOperations; // missing steps take the defaults
        std::int64_t queryVectorCacheLimit = 50;
        // Recognised text of a screenshot: the cached text, and recognition when none is cached.
        std::function<QCoro::Task<std::optional<QString>>(QString assetId)> cachedText;
        std::function<QCoro::Task<>(library::ScreenshotSource)> ensureTextForAsset;
        std::function<QCoro::Task<std::optional<QString>>(QString assetId)> cachedVisualDescription;
        std::function<std::optional<library::ScreenshotSource>(QString assetId)> screenshotForId;
        // Called on the main thread.
        std::function<void(QString name)> beginDownload;
        std::function<void(QString name)> finishDownload;
        std::function<void(QString service, double fraction)> updateLoadProgress;
    };

    explicit SemanticSearchService(Dependencies dependencies);
    ~SemanticSearchService() override;
    SemanticSearchService(const SemanticSearchService&) = delete;
    SemanticSearchService& operator=(const SemanticSearchService&) = delete;

    // Model lifecycle.
    QCoro::Task<> loadModel();
    QCoro::Task<bool> preloadModel() override;
    QCoro::Task<bool> hasSearchableContent();
    QCoro::Task<bool> isLoadingDisabled();
    QCoro::Task<SemanticSearchDiagnostics> diagnosticsSnapshot();
    QCoro::Task<std::int64_t> failureCount();

    // Residency.
    QCoro::Task<> releaseTextEmbeddingModel(QString reason);
    QCoro::Task<> reset() override;

    // Screenshots and queries.
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource> screenshots);
    QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource> screenshots);
    QCoro::Task<bool> removeAsset(QString assetId);
    // After an asset's identity moved: a registered old id is replaced by the screenshot built for the
    // new id (screenshotForId), or just dropped when none can be built, since an entry under the new id
    // that still named the old screenshot would hand out the gone id. The corpus generation rises, so
    // no cached query result names the old id. The same id twice changes nothing.
    QCoro::Task<> migrateAsset(QString oldAssetId, QString newAssetId);
    // `token` stands in for the calling task's cancellation.
    QCoro::Task<TextEmbeddingWriteResult> addScreenshotEmbedding(library::ScreenshotSource screenshot, bool force,
                                                                 std::uint64_t expectedGeneration,
                                                                 CancellationToken token = {});
    QCoro::Task<bool> refreshEmbedding(QString assetId, CancellationToken token = {});
    QCoro::Task<std::vector<library::ScreenshotSource>> search(QString query, std::int64_t count,
                                                               CancellationToken token = {});
    QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>> searchWithDistances(
        QString query, std::int64_t count, CancellationToken token = {});
    QCoro::Task<> clearQueryCaches();
    QCoro::Task<std::uint64_t> embeddingGeneration();


private:
    template <typename F> auto onService(F fn);

    // Lifecycle, on the service.
    QCoro::Task<> loadModelOnService();
    QCoro::Task<> beginResidencyMutation();
    void endResidencyMutation();
    // Starts a residency mutation holding the inference permit; nothing (and the mutation ended)
    // when the permit cannot be had.
    QCoro::Task<std::optional<ModelInferenceCoordinator::Permit>> beginExclusiveResidencyMutation();
    QCoro::Task<> releaseOnService(QString reason);
    QCoro::Task<> resetOnService();

    // Query path, on the service.
    QCoro::Task<std::optional<QString>> rawDocumentText(library::ScreenshotSource screenshot);
    QCoro::Task<TextEmbeddingWriteResult> addEmbeddingOnService(library::ScreenshotSource screenshot, bool force,
                                                                std::uint64_t expectedGeneration, CancellationToken token);
    QCoro::Task<std::optional<std::vector<ChromaEmbeddingMatch>>> runQuery(QString processed, std::int64_t count,
                                                                           std::int64_t queryLength,
                                                                           CancellationToken token);
    QCoro::Task<std::optional<std::vector<float>>> queryVector(SemanticQueryVectorCacheKey key, std::int64_t queryLength,
                                                               CancellationToken token);
    QCoro::Task<std::vector<float>> embedQuery(QString processed, CancellationToken token);
    bool validateQueryVector(const std::vector<float>& vector, std::int64_t queryLength) const;
    std::vector<library::ScreenshotSource> assetsForMatches(const std::vector<QString>& ids) const;
    void clearCachesOnService();

    Dependencies m_deps;
    TextEmbeddingModelLoader m_loader;
    std::unique_ptr<ActorThread> m_thread;
    std::shared_ptr<TextPreprocessingService> m_textPreprocessing;

    QHash<QString, library::ScreenshotSource> m_idToAsset;
    SemanticQueryCache m_queryCache;
    std::uint64_t m_embeddingGeneration = 0;
    // Loads are refused while the model is released or reset; such changes run one at a time.
    bool m_mutatingResidency = false;
    AsyncSemaphore m_residencyMutation{1};
    AsyncSemaphore::Permit m_residencyMutationPermit;
    TaskScope m_tasks; // last: the load attempts end before anything they touch goes
};

} // namespace glimmerdeck
