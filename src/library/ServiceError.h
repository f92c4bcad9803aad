#pragma once

#include "core/GlimmerdeckError.h"

#include <exception>

namespace glimmerdeck::library {

// Errors that services throw and log with a user-facing description.
class ServiceError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The user-facing description of any caught error.
QString errorDescription(const std::exception& error);

} // namespace glimmerdeck::library
