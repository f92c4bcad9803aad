#include "worker/MakeVisualModelLoader.h"

#include "engines/inference/InferenceError.h"

namespace glimmerdeck::worker {

inference::VisualModelLoader makeVisualModelLoader() {
    // Wiring point for the llama.cpp/mtmd runtime (LlamaMtmdVisualModel::load): until it is part of
    // the build, every load fails, so the app receives a "modelLoad" reply rather than a description.
    return [](const std::filesystem::path&,
              const std::filesystem::path&) -> std::unique_ptr<inference::VisualModelRunner> {
        throw inference::InferenceError(QStringLiteral("This build has no runtime for the visual model"));
    };
}

} // namespace glimmerdeck::worker
