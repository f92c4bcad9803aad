#pragma once

#include "engines/inference/VisualLanguageModel.h"

namespace glimmerdeck::worker {

// The loader the worker program describes its images with: the on-device runtime's.
inference::VisualModelLoader makeVisualModelLoader();

} // namespace glimmerdeck::worker
