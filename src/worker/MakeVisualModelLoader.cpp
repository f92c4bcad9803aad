#include "worker/MakeVisualModelLoader.h"

#include "engines/inference/LlamaMtmdVisualModel.h"

namespace glimmerdeck::worker {

inference::VisualModelLoader makeVisualModelLoader() {
    return [](const std::filesystem::path& model, const std::filesystem::path& projector) {
        return std::unique_ptr<inference::VisualModelRunner>(inference::LlamaMtmdVisualModel::load(model, projector));
    };
}

} // namespace glimmerdeck::worker
