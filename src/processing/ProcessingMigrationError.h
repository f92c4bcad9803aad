#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::processing {

// Why an identity migration stopped before it moved any cached row.
class ProcessingMigrationError : public GlimmerdeckError {
public:
    enum class Case { embeddingMigrationFailed };

    explicit ProcessingMigrationError(Case errorCase);
    Case errorCase() const noexcept { return m_case; }

private:
    Case m_case;
};

} // namespace glimmerdeck::processing
