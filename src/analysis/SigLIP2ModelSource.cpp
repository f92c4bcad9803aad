/*
 * Resolves the model files one candidate folder at a time. artifactsIn accepts or rejects a folder
 * as a whole, and resolveArtifacts returns the first accepted one, or nullopt. No result is kept
 * here, so a model installed later is found by the next call.
 */
#include "analysis/SigLIP2ModelSource.h"

#include "kit/ModelFileCheck.h"
#include "kit/ModelPackageValidator.h"
#include "logging/FileUtils.h"

#include <QDir>

namespace glimmerdeck {

namespace {
// A valid package whose weights file has a readable GGUF header.
bool isUsablePackage(const QString& package) {
    const auto weights = ModelPackageValidator::weightsLocation(package);
    return weights && ModelFileCheck::isUsableGguf(*weights);
}
} // namespace

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::artifactsIn(const QString& folder) {
    const QDir dir(folder);
    const QString image = dir.filePath(QString::fromLatin1(imageEncoderPackage));
    const QString text = dir.filePath(QString::fromLatin1(textEncoderPackage));
    const QString tokenizer = dir.filePath(QStringLiteral("Tokenizer"));
    if (!isUsablePackage(image) || !isUsablePackage(text)) return std::nullopt;
    // Only tokenizer.gguf is checked, yet the result carries its directory.
    if (!ModelFileCheck::isUsableGguf(QDir(tokenizer).filePath(QStringLiteral("tokenizer.gguf")))) return std::nullopt;
    return Artifacts{image, text, tokenizer};
}

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::resolveArtifacts(
    const QString& applicationSupportDirectory, const std::optional<QString>& bundleResources) {
    // Folders are never mixed: if the support folder has a usable image package but no text
    // package, all three paths come from the bundle, or the result is nullopt.
    if (auto found = artifactsIn(QDir(applicationSupportDirectory).filePath(QStringLiteral("Models/SigLIP2")))) return found;
    if (bundleResources) return artifactsIn(QDir(*bundleResources).filePath(QStringLiteral("SigLIP2")));
    return std::nullopt;
}

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::resolveArtifacts() {
    return resolveArtifacts(FileUtils::shared().applicationSupportDirectory(), std::nullopt);
}

} // namespace glimmerdeck
