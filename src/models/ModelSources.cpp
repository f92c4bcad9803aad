#include "models/ModelSources.h"

#include "core/Settings.h"
#include "kit/TextEmbeddingProcessor.h"
#include "logging/FileUtils.h"

#include <QDir>

namespace glimmerdeck::models {

std::optional<QUrl> ModelSources::configuredOrigin(const Settings& settings) {
    const auto text = settings.stringValue(originSettingKey);
    if (!text) return std::nullopt;
    const QUrl origin(*text, QUrl::StrictMode);
    if (!origin.isValid() || origin.isRelative() || origin.host().isEmpty()) return std::nullopt;
    return origin;
}

ModelSources::ModelSources(std::shared_ptr<FileUtils> fileUtils, std::optional<QString> bundleResources,
                           ModelArchiveManifest manifest, std::optional<QUrl> origin)
    : m_fileUtils(std::move(fileUtils)), m_bundleResources(std::move(bundleResources)),
      m_manifest(std::move(manifest)), m_origin(std::move(origin)) {}

QString ModelSources::textEmbeddingInstallFolder() const {
    return TextEmbeddingProcessor::applicationSupportModelDirectory(m_fileUtils->paths());
}

std::optional<std::int64_t> ModelSources::textEmbeddingFileSize() const {
    const auto archive = m_manifest.archive(ModelArchiveManifest::textEmbeddingKey);
    if (!archive) return std::nullopt;
    const auto it = archive->ggufSizes.constFind(QStringLiteral("model.gguf"));
    if (it == archive->ggufSizes.constEnd()) return std::nullopt;
    return *it;
}

QString ModelSources::textEmbeddingFolderInUse() const {
    return TextEmbeddingProcessor::modelDirectory(m_fileUtils->paths(), m_bundleResources, textEmbeddingFileSize());
}

bool ModelSources::isCompleteTextEmbeddingInstall(const QString& folder) const {
    return TextEmbeddingProcessor::isValidModelSnapshot(folder, textEmbeddingFileSize());
}

bool ModelSources::isTextEmbeddingModelInstalled() const {
    return isCompleteTextEmbeddingInstall(textEmbeddingFolderInUse());
}

QString ModelSources::siglip2InstallFolder() const {
    const QString models = m_fileUtils->paths().dataDir() + QStringLiteral("/Models");
    try {
        m_fileUtils->ensureDirectoryExcludedFromBackup(models);
    } catch (const std::exception&) {
        // Shows later, when the downloader installs into it.
    }
    return models + QStringLiteral("/SigLIP2");
}

std::optional<SigLIP2ModelSource::Artifacts> ModelSources::resolveSigLIP2Artifacts() const {
    return SigLIP2ModelSource::resolveArtifacts(m_fileUtils->paths().dataDir(), m_bundleResources);
}

std::optional<ModelDownloadRequest> ModelSources::download(const QString& model, QString destination,
                                                           std::function<bool(const QString&)> validate) const {
    const auto archive = m_manifest.archive(model);
    if (!archive || !m_origin) return std::nullopt;
    ModelDownloadRequest request;
    QString origin = m_origin->toString();
    while (origin.endsWith(QLatin1Char('/'))) origin.chop(1);
    for (const auto& part : archive->parts) {
        const QUrl url(origin + part.path, QUrl::StrictMode);
        if (url.isValid()) request.parts.push_back({url, part.size});
    }
    request.sha256 = archive->sha256;
    request.destination = std::move(destination);
    request.archiveFolder = archive->folder;
    request.validate = std::move(validate);
    return request;
}

std::optional<ModelDownloadRequest> ModelSources::textEmbeddingDownload() const {
    return download(ModelArchiveManifest::textEmbeddingKey, textEmbeddingInstallFolder(),
                    [size = textEmbeddingFileSize()](const QString& folder) {
                        return TextEmbeddingProcessor::isValidModelSnapshot(folder, size);
                    });
}

std::optional<ModelDownloadRequest> ModelSources::siglip2Download() const {
    return download(ModelArchiveManifest::siglip2Key, siglip2InstallFolder(),
                    [](const QString& folder) { return SigLIP2ModelSource::artifactsIn(folder).has_value(); });
}

} // namespace glimmerdeck::models
