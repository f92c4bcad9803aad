/*
 * Supplies a callable that loads the llama-based model and hands it over as an owned pointer to
 * the general runner interface; nothing is loaded until it is called.
 */
#include "worker/MakeVisualModelLoader.h"

#include "engines/inference/LlamaMtmdVisualModel.h"

namespace glimmerdeck::worker {

inference::VisualModelLoader makeVisualModelLoader() {
    return [](const std::filesystem::path& model, const std::filesystem::path& projector, int threads) {
        return std::unique_ptr<inference::VisualModelRunner>(
            inference::LlamaMtmdVisualModel::loadOnThreads(model, projector, threads));
    };
}

} // namespace glimmerdeck::worker
