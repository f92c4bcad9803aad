#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck {

// Any failure of the embedded vector database: not open, unknown or existing collection, invalid
// input, or a catalogue or index file that cannot be read or written.
class VectorDatabaseError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The catalogue file itself is damaged (SQLite finds it corrupt or not a database).
class VectorCatalogueDamagedError : public VectorDatabaseError {
public:
    using VectorDatabaseError::VectorDatabaseError;
};

} // namespace glimmerdeck
