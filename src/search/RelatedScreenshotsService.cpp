/*
 * Finds related screenshots by two routes that the public operations combine. The visual route
 * takes the screenshot's stored vectors, or embeds its image when there are none, asks the store
 * for neighbours of each vector and folds the rankings into one list. The semantic route uses the
 * start of the recognised text as a search query. Both leave out the screenshot itself and ids
 * that no longer resolve, then cut to the limit. Public calls run on the service's thread and hop
 * to the main thread for text, images and the model.
 */
#include "search/RelatedScreenshotsService.h"

#include "analysis/ImageCacheService.h"
#include "analysis/LowOCRText.h"
#include "analysis/OCRService.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "core/ActorThread.h"
#include "core/Assert.h"
#include "core/AsyncKit.h"
#include "kit/TextPreprocessingProcessor.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/EmbeddingValidation.h"
#include "vectors/SemanticSearchService.h"
#include "vectors/VectorsLog.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace glimmerdeck::search {

using library::ScreenshotSource;
using namespace VectorsLog;

namespace {

// The mutex guards both the installed collaborators and the service made from them.
struct SharedSlot {
    std::mutex mutex;
    std::optional<RelatedScreenshotsService::Dependencies> dependencies;
    std::shared_ptr<RelatedScreenshotsService> service;
};

SharedSlot& sharedSlot() {
    // Never deleted, so the slot and the service it holds are not torn down during static
    // destruction at exit.
    static auto* const slot = new SharedSlot; // lives for the whole process
    return *slot;
}

// Store and semantic search have no fallback and must be given; the other three are filled in, so
// the rest of the service uses all five pointers without null checks.
RelatedScreenshotsService::Dependencies checked(RelatedScreenshotsService::Dependencies deps) {
    if (!deps.store) throw std::invalid_argument("RelatedScreenshotsService needs Dependencies::store");
    if (!deps.semanticSearch) throw std::invalid_argument("RelatedScreenshotsService needs Dependencies::semanticSearch");
    if (!deps.ocr) deps.ocr = &OCRService::shared();
    if (!deps.imageCache) deps.imageCache = &ImageCacheService::shared();
    if (!deps.siglip) deps.siglip = &SigLIP2EmbeddingService::shared();
    return deps;
}

// The text-recognition, image-cache and SigLIP 2 services are confined to the main thread.
template <typename F> auto onMain(F fn) { return runOn(Executor::mainThread(), std::move(fn)); }

// An id counts as existing when it can still be resolved to a source.
bool stillExists(const QString& assetId) { return ScreenshotSource::fromAssetId(assetId).has_value(); }

QStringList firstIds(QStringList ids, int limit) {
    // Only a longer list is resized, because resizing a shorter one would pad it with empty ids.
    if (ids.size() > limit) ids.resize(std::max(limit, 0));
    return ids;
}

// Folds the per-vector rankings into one list: the screenshot itself left out, each other one at
// its best distance, those within the threshold nearest first, then those that came only without
// a distance in the order first seen.
QStringList foldVisualHits(const std::vector<std::vector<ChromaEmbeddingMatch>>& rankings, const QString& assetId) {
    QHash<QString, float> best;
    QStringList withoutDistance;
    for (const auto& ranking : rankings) {
        for (const auto& hit : ranking) {
            // The screenshot is normally its own nearest neighbour, so it would otherwise head the
            // list.
            if (hit.id == assetId) continue;
            if (hit.distance) {
                // An asset can turn up in several rankings; with distances 0.58 and 0.41 it is
                // kept once, at 0.41.
                const auto it = best.find(hit.id);
                if (it == best.end()) best.insert(hit.id, *hit.distance);
                else *it = std::min(*it, *hit.distance);
            } else if (!withoutDistance.contains(hit.id)) {
                withoutDistance.append(hit.id);
            }
        }
    }
    // A known distance outweighs a hit without one, even when it is too far. With A at 0.40, B at
    // 0.70, and B and C also seen without a distance, B is dropped here and again by the
    // threshold, leaving A, C.
    withoutDistance.removeIf([&best](const QString& id) { return best.contains(id); });

    std::vector<std::pair<float, QString>> close;
    for (auto it = best.cbegin(); it != best.cend(); ++it)
        if (it.value() <= RelatedScreenshotsService::visualDistanceThreshold) close.emplace_back(it.value(), it.key());
    std::sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    QStringList candidates;
    candidates.reserve(static_cast<qsizetype>(close.size()) + withoutDistance.size());
    for (const auto& [distance, id] : close) candidates.append(id);
    candidates.append(withoutDistance);
    return candidates;
}

} // namespace

// The collaborators are checked before the thread object is made, so a missing one throws without
// a thread having been created.
RelatedScreenshotsService::RelatedScreenshotsService(Dependencies dependencies)
    : m_deps(checked(std::move(dependencies))),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("RelatedScreenshotsService"))) {}

// Defined here because the header only declares ActorThread, and destroying the unique_ptr needs
// the full type.
RelatedScreenshotsService::~RelatedScreenshotsService() = default;

std::shared_ptr<RelatedScreenshotsService> RelatedScreenshotsService::shared() {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    // The lock is held while the service is made, so simultaneous first callers get the same one.
    // If the constructor throws, the slot stays empty and the next call tries again.
    if (!slot.service && slot.dependencies) slot.service = std::make_shared<RelatedScreenshotsService>(*slot.dependencies);
    return slot.service;
}

void RelatedScreenshotsService::setSharedDependencies(Dependencies dependencies) {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    slot.dependencies = std::move(dependencies);
}

std::int64_t RelatedScreenshotsService::visualFetchCount(int limit) {
    // Widened to 64 bits before multiplying, so a large limit cannot overflow. A limit of 12 asks
    // for 96; the second term matters only for a limit of 0, where it asks for 1.
    const std::int64_t wanted = limit;
    return std::max(8 * wanted, wanted + 1);
}

std::int64_t RelatedScreenshotsService::semanticFetchCount(int limit) { return std::int64_t{limit} + 1; }

// Runs a callable on the service's thread and gives back a task for its result; the public
// operations all enter through here.
template <typename F> auto RelatedScreenshotsService::onService(F fn) { return runOn(m_thread->executor(), std::move(fn)); }

// --- public operations ---

QCoro::Task<QStringList> RelatedScreenshotsService::findVisualMatches(QString assetId, ScreenshotSource asset, int limit,
                                                                      CancellationToken token) {
    // Checked on the caller's thread, before any work is handed over.
    GLIMMERDECK_ASSERT(limit >= 0);
    // The arguments are captured by value because the work runs on another thread and may start
    // after this function has returned.
    return onService([this, assetId, asset, limit, token] { return visualMatches(assetId, asset, limit, token); });
}

QCoro::Task<QStringList> RelatedScreenshotsService::findSemanticMatches(QString assetId, int limit,
                                                                        CancellationToken token) {
    GLIMMERDECK_ASSERT(limit >= 0);
    return onService([this, assetId, limit, token]() -> QCoro::Task<QStringList> {
        auto reading = recognizedText(assetId);
        auto text = co_await std::move(reading);
        auto searching = semanticMatches(assetId, std::move(text), limit, token);
        co_return co_await std::move(searching);
    });
}

QCoro::Task<RelatedScreenshotMatches> RelatedScreenshotsService::findRelatedMatches(QString assetId,
                                                                                    ScreenshotSource asset, int limit,
                                                                                    CancellationToken token) {
    GLIMMERDECK_ASSERT(limit >= 0);
    return onService([this, assetId, asset, limit, token]() -> QCoro::Task<RelatedScreenshotMatches> {
        using Kind = RelatedScreenshotMatchKind;
        auto reading = recognizedText(assetId);
        auto text = co_await std::move(reading);
        if (token.isCancelled()) co_return RelatedScreenshotMatches{Kind::visual, {}};
        // Tested before the text is moved into the search. Little text makes a poor query, so such
        // a screenshot goes straight to the visual route.
        if (!isLowOCRText(text)) {
            auto searching = semanticMatches(assetId, std::move(text), limit, token);
            auto semantic = co_await std::move(searching);
            // A cancelled search may come back empty; returning here keeps that from being taken
            // as no matches and starting the visual route.
            if (token.isCancelled()) co_return RelatedScreenshotMatches{Kind::semantic, {}};
            if (!semantic.isEmpty()) co_return RelatedScreenshotMatches{Kind::semantic, std::move(semantic)};
        }
        auto matching = visualMatches(assetId, asset, limit, token);
        auto visual = co_await std::move(matching);
        co_return RelatedScreenshotMatches{Kind::visual, std::move(visual)};
    });
}

QCoro::Task<QStringList> RelatedScreenshotsService::findVisualThenSemanticMatches(QString assetId,
                                                                                  ScreenshotSource asset, int limit,
                                                                                  CancellationToken token) {
    GLIMMERDECK_ASSERT(limit >= 0);
    return onService([this, assetId, asset, limit, token]() -> QCoro::Task<QStringList> {
        auto matching = visualMatches(assetId, asset, limit, token);
        auto ids = co_await std::move(matching);
        // When visual matches fill the limit, the text is neither read nor searched.
        if (ids.size() >= limit) co_return ids;
        auto reading = recognizedText(assetId);
        auto text = co_await std::move(reading);
        auto searching = semanticMatches(assetId, std::move(text), limit, token);
        const auto semantic = co_await std::move(searching);
        // Visual matches keep their places in front. With a limit of 5, visual a, b, c and
        // semantic b, d, e, f give a, b, c, d, e.
        for (const auto& id : semantic) {
            if (ids.size() >= limit) break;
            if (!ids.contains(id)) ids.append(id);
        }
        co_return ids;
    });
}

// --- on the service ---

QCoro::Task<std::optional<QString>> RelatedScreenshotsService::recognizedText(QString assetId) {
    // Asks only for cached text. The service pointer is copied into the callable, so the main
    // thread does not touch this object.
    auto reading = onMain([ocr = m_deps.ocr, assetId] { return ocr->cachedText(assetId); });
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<std::vector<float>>> RelatedScreenshotsService::visualQueryVectors(QString assetId,
                                                                                          ScreenshotSource asset,
                                                                                          CancellationToken token) {
    // Stored tiles first: an indexed screenshot needs no decoding and no model run.
    auto reading = m_deps.store->visualEmbeddingVariants(assetId);
    auto stored = co_await std::move(reading);
    if (!stored.empty()) {
        std::vector<std::vector<float>> vectors;
        vectors.reserve(stored.size());
        // Every stored tile becomes a query vector of its own, so a match on one part of the
        // screenshot is enough.
        for (auto& tile : stored) vectors.push_back(std::move(tile.embedding));
        co_return vectors;
    }

    auto loading = onMain([cache = m_deps.imageCache, asset] { return cache->image(asset); });
    const auto image = co_await std::move(loading);
    if (!image) {
        logWarning(QStringLiteral("Could not load image for ") + assetToken(assetId));
        // An empty result tells visualMatches there is nothing to ask the store; exceptions are
        // left for it to catch.
        co_return {};
    }
    // The encoder must be loaded before the image is embedded, and a false answer ends the route
    // without a vector.
    auto preparing = onMain([siglip = m_deps.siglip, token] { return siglip->ensureImageEncoderLoaded(true, token); });
    if (!co_await std::move(preparing)) {
        logWarning(QStringLiteral("SigLIP 2 service not available"));
        co_return {};
    }
    auto embedding = onMain([siglip = m_deps.siglip, image = *image, token] { return siglip->embedImage(image, true, token); });
    auto vector = co_await std::move(embedding);
    std::vector<std::vector<float>> vectors;
    vectors.push_back(std::move(vector));
    co_return vectors;
}

QCoro::Task<QStringList> RelatedScreenshotsService::visualMatches(QString assetId, ScreenshotSource asset, int limit,
                                                                  CancellationToken token) {
    std::vector<std::vector<float>> vectors;
    try {
        auto querying = visualQueryVectors(assetId, std::move(asset), token);
        vectors = co_await std::move(querying);
    } catch (const CancellationError&) {
        // Cancellation is an ordinary outcome, so it ends quietly instead of being logged as an
        // error.
        co_return {};
    } catch (...) {
        logError(QStringLiteral("Failed to find related screenshots: ") + describeCurrent());
        co_return {};
    }
    if (vectors.empty()) co_return {};

    // Taken now because the vectors are moved into the store query, and the log line below still
    // needs their number.
    const auto vectorCount = vectors.size();
    auto asking = m_deps.store->nearestVisualAssetsBatch(std::move(vectors), visualFetchCount(limit), false);
    const auto rankings = co_await std::move(asking);
    // The rankings are folded before the limit is applied, since the same asset may appear under
    // several vectors.
    QStringList kept = foldVisualHits(rankings, assetId);
    // Vanished screenshots are removed before the cut, so they do not use up places that existing
    // ones further down could fill.
    kept.removeIf([](const QString& id) { return !stillExists(id); });
    logDebug(QStringLiteral("Found %1 related screenshots for %2 (aggregated over %3 source variants, threshold=%4)")
                 .arg(kept.size())
                 .arg(assetToken(assetId))
                 .arg(vectorCount)
                 .arg(EmbeddingValidation::shortestFloat(visualDistanceThreshold)));
    co_return firstIds(std::move(kept), limit);
}

QCoro::Task<QStringList> RelatedScreenshotsService::semanticMatches(QString assetId, std::optional<QString> text,
                                                                    int limit, CancellationToken token) {
    // Missing and empty text both give an empty query, which ends the search below. A text of
    // 1,200 characters is searched by its first 500.
    const QString query =
        text ? TextPreprocessingProcessor::characterPrefix(*text, semanticQueryCharacterLimit) : QString();
    if (query.isEmpty()) {
        logDebug(QStringLiteral("No text content for semantic search on ") + assetToken(assetId));
        co_return {};
    }
    // For a limit of 8 this asks for 9, so 8 can remain once the screenshot itself is dropped. Ids
    // that no longer resolve are not allowed for, so the list may come out shorter.
    auto searching = m_deps.semanticSearch->search(query, semanticFetchCount(limit), token);
    const auto sources = co_await std::move(searching);
    QStringList kept;
    for (const auto& source : sources) {
        const QString id = source.id();
        if (id != assetId && stillExists(id)) kept.append(id);
    }
    logDebug(QStringLiteral("Found %1 semantically similar screenshots for %2").arg(kept.size()).arg(assetToken(assetId)));
    // The search may not have returned the screenshot itself, in which case the extra result is
    // cut here.
    co_return firstIds(std::move(kept), limit);
}

} // namespace glimmerdeck::search
