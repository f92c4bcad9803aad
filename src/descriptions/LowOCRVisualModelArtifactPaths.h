#pragma once

#include <QString>

namespace glimmerdeck::descriptions {

// The resolved files one worker batch loads: the GGUF model and its multimodal projector, as
// absolute file-system paths.
struct LowOCRVisualModelArtifactPaths {
    QString model;
    QString projector;

    friend bool operator==(const LowOCRVisualModelArtifactPaths&, const LowOCRVisualModelArtifactPaths&) = default;
};

} // namespace glimmerdeck::descriptions
