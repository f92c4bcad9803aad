#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck {
class ActorThread;
class ChromaEmbeddingStore;
class ImageCacheService;
class OCRService;
class SemanticSearchService;
class SigLIP2EmbeddingService;
} // namespace glimmerdeck

namespace glimmerdeck::search {

// Which method produced a list of related screenshots.
enum class RelatedScreenshotMatchKind { semantic, visual };

struct RelatedScreenshotMatches {
    RelatedScreenshotMatchKind kind = RelatedScreenshotMatchKind::visual;
    QStringList assetIDs; // best first
};

// Finds the screenshots related to a given one: those whose image vectors lie near its own (visual)
// and those whose text vectors lie near its recognised text (semantic). Only asset ids leave the
// service, best first and at most the number asked for; distances and scores stay inside. A failure
// gives an empty list, and a screenshot whose file is gone is never named.
//
// An actor on its own thread that keeps nothing between calls: one call runs there at a time and
// lets others in at its waits. The vector store and semantic search are asked from that thread; the
// text-recognition, image-cache and SigLIP 2 services live on the main thread and are asked there.
// `limit` must not be negative. `token` stands in for the calling task's cancellation.
class RelatedScreenshotsService {
public:
    // A visual hit counts when its best distance is at most this.
    static constexpr float visualDistanceThreshold = 0.63f;
    // The semantic query is at most this many characters of the recognised text.
    static constexpr int semanticQueryCharacterLimit = 500;

    struct Dependencies {
        ChromaEmbeddingStore* store = nullptr;           // required
        SemanticSearchService* semanticSearch = nullptr; // required
        // Missing ones take the shared services.
        OCRService* ocr = nullptr;
        ImageCacheService* imageCache = nullptr;
        SigLIP2EmbeddingService* siglip = nullptr;
    };

    // Throws std::invalid_argument naming a missing required collaborator. The collaborators must
    // outlive the service.
    explicit RelatedScreenshotsService(Dependencies dependencies);
    ~RelatedScreenshotsService();
    RelatedScreenshotsService(const RelatedScreenshotsService&) = delete;
    RelatedScreenshotsService& operator=(const RelatedScreenshotsService&) = delete;

    // The process's service, made on first use over the collaborators the composition root
    // installed with setSharedDependencies, and kept for the process; nothing before they are.
    static std::shared_ptr<RelatedScreenshotsService> shared();
    // Has no effect once the shared service exists.
    static void setSharedDependencies(Dependencies dependencies);

    // Assets asked of the store per query vector: max(8 × limit, limit + 1), so the screenshot itself
    // and the hits beyond the threshold can be dropped and `limit` still remain.
    static std::int64_t visualFetchCount(int limit);
    // Results asked of semantic search: one more than wanted, for the screenshot itself.
    static std::int64_t semanticFetchCount(int limit);

    // Nearest neighbours of the screenshot's stored tile vectors, or of one vector of its image when
    // none are stored: hits within the threshold by best distance, then hits that came without a
    // distance in the order first seen.
    QCoro::Task<QStringList> findVisualMatches(QString assetId, library::ScreenshotSource asset, int limit,
                                               CancellationToken token = {});
    // Semantic search with the screenshot's recognised text as the query.
    QCoro::Task<QStringList> findSemanticMatches(QString assetId, int limit, CancellationToken token = {});
    // The detail view's choice: visual for a screenshot with little text; otherwise semantic, and
    // visual when semantic finds nothing.
    QCoro::Task<RelatedScreenshotMatches> findRelatedMatches(QString assetId, library::ScreenshotSource asset, int limit,
                                                             CancellationToken token = {});
    // Visual matches, topped up to `limit` with semantic ones not already listed.
    QCoro::Task<QStringList> findVisualThenSemanticMatches(QString assetId, library::ScreenshotSource asset, int limit,
                                                           CancellationToken token = {});

private:
    template <typename F> auto onService(F fn);

    // On the service's thread.
    QCoro::Task<std::vector<std::vector<float>>> visualQueryVectors(QString assetId, library::ScreenshotSource asset,
                                                                    CancellationToken token);
    QCoro::Task<QStringList> visualMatches(QString assetId, library::ScreenshotSource asset, int limit,
                                           CancellationToken token);
    QCoro::Task<QStringList> semanticMatches(QString assetId, std::optional<QString> text, int limit,
                                             CancellationToken token);
    QCoro::Task<std::optional<QString>> recognizedText(QString assetId);

    Dependencies m_deps;
    std::unique_ptr<ActorThread> m_thread;
};

} // namespace glimmerdeck::search
