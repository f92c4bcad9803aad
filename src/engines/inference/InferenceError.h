#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::inference {

// A model file that cannot be read, written or run. The description names the stage, never a path.
class InferenceError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

} // namespace glimmerdeck::inference
