#include "worker/MakeVisualModelLoader.h"

#include "engines/inference/CpuThreadpool.h"
#include "engines/inference/LlamaMtmdVisualModel.h"

#include <algorithm>

namespace glimmerdeck::worker {

inference::VisualModelLoader makeVisualModelLoader() {
    // A background batch: half the cores leaves the app and the user's work room, and ggml's threads
    // wait on each other at every step, so an oversubscribed machine slows a full-core run far more.
    const int threads = std::max(1, inference::cpuThreadCount(0) / 2);
    return [threads](const std::filesystem::path& model, const std::filesystem::path& projector) {
        return std::unique_ptr<inference::VisualModelRunner>(
            inference::LlamaMtmdVisualModel::loadOnThreads(model, projector, threads));
    };
}

} // namespace glimmerdeck::worker
