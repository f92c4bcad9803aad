#include "analysis/SigLIP2ModelSource.h"

#include "kit/ModelPackageValidator.h"
#include "logging/FileUtils.h"

#include <QDir>
#include <QFileInfo>

namespace glimmerdeck {

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::artifactsIn(const QString& folder) {
    const QDir dir(folder);
    const QString image = dir.filePath(QString::fromLatin1(imageEncoderPackage));
    const QString text = dir.filePath(QString::fromLatin1(textEncoderPackage));
    const QString tokenizer = dir.filePath(QStringLiteral("Tokenizer"));
    const QFileInfo vocabulary(QDir(tokenizer).filePath(QStringLiteral("tokenizer.gguf")));
    if (!ModelPackageValidator::isValid(image) || !ModelPackageValidator::isValid(text)) return std::nullopt;
    if (!vocabulary.isFile() || vocabulary.size() <= 0) return std::nullopt;
    return Artifacts{image, text, tokenizer};
}

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::resolveArtifacts(
    const QString& applicationSupportDirectory, const std::optional<QString>& bundleResources) {
    if (auto found = artifactsIn(QDir(applicationSupportDirectory).filePath(QStringLiteral("Models/SigLIP2")))) return found;
    if (bundleResources) return artifactsIn(QDir(*bundleResources).filePath(QStringLiteral("SigLIP2")));
    return std::nullopt;
}

std::optional<SigLIP2ModelSource::Artifacts> SigLIP2ModelSource::resolveArtifacts() {
    return resolveArtifacts(FileUtils::shared().applicationSupportDirectory(), std::nullopt);
}

} // namespace glimmerdeck
