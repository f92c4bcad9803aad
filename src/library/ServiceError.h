#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::library {

// Errors that services throw and log with a user-facing description.
class ServiceError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

} // namespace glimmerdeck::library
