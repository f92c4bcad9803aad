#pragma once

#include "core/GlimmerdeckError.h"

namespace glimmerdeck::descriptions {

// Why a batch of visual descriptions failed as a whole. The description is the case's fixed text.
class VisualDescriptionError : public GlimmerdeckError {
public:
    enum class Kind {
        filteredOutput,
        workerUnavailable,
        workerTimedOut,
        invalidWorkerResponse,
        invalidModelArtifacts,
        workerModelLoadFailed,
    };

    explicit VisualDescriptionError(Kind kind);
    Kind kind() const noexcept { return m_kind; }

    static QString errorDescription(Kind kind);

    friend bool operator==(const VisualDescriptionError& a, const VisualDescriptionError& b) {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

} // namespace glimmerdeck::descriptions
