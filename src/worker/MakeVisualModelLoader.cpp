#include "worker/MakeVisualModelLoader.h"

#include "engines/inference/LlamaMtmdVisualModel.h"

namespace glimmerdeck::worker {

inference::VisualModelLoader makeVisualModelLoader() { return &inference::LlamaMtmdVisualModel::load; }

} // namespace glimmerdeck::worker
