#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <vector>

namespace glimmerdeck {

class SemanticSearchService;

// Which model runtimes are released before heavy work.
namespace ModelResidencyPolicy {
enum class ReleaseTarget { qwen, siglipImageEncoder, allSigLIPRuntimes };
const std::vector<ReleaseTarget>& visualDescriptionWorkerTargets();
const std::vector<ReleaseTarget>& memoryPressureTargets();
// Starts both releases together and returns when both have finished.
QCoro::Task<> releaseForMemoryPressure(std::function<QCoro::Task<>()> releaseTextModel,
                                       std::function<QCoro::Task<>()> releaseVisualModels);
// Passes the reason to the service's releaseTextEmbeddingModel.
QCoro::Task<> releaseTextEmbeddingRuntime(SemanticSearchService& service, QString reason);
} // namespace ModelResidencyPolicy

} // namespace glimmerdeck
