#pragma once

#include "analysis/SigLIP2ModelSource.h"
#include "models/ModelArchiveManifest.h"
#include "models/ModelDownloadRequest.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace glimmerdeck {
class FileUtils;
class Settings;
} // namespace glimmerdeck

namespace glimmerdeck::models {

// Where the two downloaded models (the text-embedding model and SigLIP 2) are installed, where their
// archives come from, and when an installed copy counts. One check serves both questions, "which
// folder is in use" and "is the model installed": a copy that is not complete is never picked.
// Synchronous, no state of its own; any thread.
class ModelSources {
public:
    // The setting that holds the download origin (scheme and host, e.g. "https://models.example").
    static inline const QString originSettingKey = QStringLiteral("ModelDownloadOrigin");
    // The origin set in `settings`, when it is an absolute address with a host.
    static std::optional<QUrl> configuredOrigin(const Settings& settings);

    ModelSources(std::shared_ptr<FileUtils> fileUtils, std::optional<QString> bundleResources,
                 ModelArchiveManifest manifest, std::optional<QUrl> origin);

    // Text-embedding model: "<data>/Models/<contract folder>", where downloads install it.
    QString textEmbeddingInstallFolder() const;
    // The bundled copy when complete, else the install folder.
    QString textEmbeddingFolderInUse() const;
    // "model.gguf" is a regular file, non-empty, of the manifest's size when known, with a readable
    // GGUF header.
    bool isCompleteTextEmbeddingInstall(const QString& folder) const;
    bool isTextEmbeddingModelInstalled() const;
    std::optional<std::int64_t> textEmbeddingFileSize() const;

    // SigLIP 2: "<data>/Models/SigLIP2" (the "Models" folder is created and excluded from backup,
    // errors ignored; "SigLIP2" is not created).
    QString siglip2InstallFolder() const;
    std::optional<SigLIP2ModelSource::Artifacts> resolveSigLIP2Artifacts() const;

    // The download of each model; none when this build has no archive for it or no origin is set.
    std::optional<ModelDownloadRequest> textEmbeddingDownload() const;
    std::optional<ModelDownloadRequest> siglip2Download() const;

private:
    std::optional<ModelDownloadRequest> download(const QString& model, QString destination,
                                                 std::function<bool(const QString&)> validate) const;

    std::shared_ptr<FileUtils> m_fileUtils;
    std::optional<QString> m_bundleResources;
    ModelArchiveManifest m_manifest;
    std::optional<QUrl> m_origin;
};

} // namespace glimmerdeck::models
