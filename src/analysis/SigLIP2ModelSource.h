#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck {

// Finds an installed SigLIP 2 model: the first candidate folder holding both encoder packages
// (valid against their manifests) and "Tokenizer/tokenizer.gguf", each GGUF file passing
// ModelFileCheck (regular, non-empty, readable header). The check that finds the files in use is the
// one that tells whether SigLIP 2 is installed.
struct SigLIP2ModelSource {
    struct Artifacts {
        QString imageEncoderURL;
        QString textEncoderURL;
        QString tokenizerDirectoryURL;
    };

    static constexpr const char* imageEncoderPackage = "SigLIP2ImageEncoder.package";
    static constexpr const char* textEncoderPackage = "SigLIP2TextEncoder.package";

    // Candidates: <support>/Models/SigLIP2, then <resources>/SigLIP2 when resources are given.
    static std::optional<Artifacts> resolveArtifacts(const QString& applicationSupportDirectory,
                                                     const std::optional<QString>& bundleResources);
    // With the app's own support folder and no bundled copy.
    static std::optional<Artifacts> resolveArtifacts();
    static std::optional<Artifacts> artifactsIn(const QString& folder);
};

} // namespace glimmerdeck
