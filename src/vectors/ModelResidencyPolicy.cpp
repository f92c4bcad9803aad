/*
 * Says which model runtimes to release in which situation and runs the releases. The target lists
 * are plain data; the release functions do the work through callbacks or the search service.
 */
#include "vectors/ModelResidencyPolicy.h"

#include "vectors/SemanticSearchService.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck {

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
    // Ties the list to the two callbacks: a third target trips this in debug builds until a
    // release for it is added below.
    Q_ASSERT(targets.size() == 2 && std::count(targets.begin(), targets.end(), ReleaseTarget::qwen) == 1 &&
             std::count(targets.begin(), targets.end(), ReleaseTarget::allSigLIPRuntimes) == 1);
    // Both start before either is awaited; the inference permit orders the unloading.
    auto text = releaseTextModel();
    auto visual = releaseVisualModels();
    co_await std::move(text);
    co_await std::move(visual);
}

// Not a coroutine itself: it hands back the service's own task, so the service must outlive that
// task.
QCoro::Task<> releaseTextEmbeddingRuntime(SemanticSearchService& service, QString reason) {
    return service.releaseTextEmbeddingModel(std::move(reason));
}

} // namespace ModelResidencyPolicy

} // namespace glimmerdeck
