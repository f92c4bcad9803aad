#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::models {

// What this build knows of the published models. An archive entry gives the archive's top-level
// folder, its parts (path under the download origin and byte count), the lower-case SHA-256 of the
// joined archive and the byte count of each GGUF file inside it; a file entry lists model files
// published one by one, each with its name, byte count and lower-case SHA-256. The build embeds the
// checked-in "ModelArchiveManifest.json", which `tools/convert-models pack` writes. A model without an
// entry has no download in this build.
//
// {"models": {"text-embedding": {"archiveFolder": "...", "sha256": "...",
//             "parts": [{"path": "/models/....part0", "size": 1}], "ggufSizes": {"model.gguf": 1}},
//             "visual-description": {"files": [{"name": "a.gguf", "size": 1, "sha256": "..."}]}}}
class ModelArchiveManifest {
public:
    struct Part {
        QString path;
        std::int64_t size = 0;
    };
    struct Archive {
        QString folder;
        QString sha256;
        std::vector<Part> parts;
        QHash<QString, std::int64_t> ggufSizes; // by path inside the archive's folder
    };
    struct File {
        QString name;
        std::int64_t size = 0;
        QString sha256;
    };

    static inline const QString textEmbeddingKey = QStringLiteral("text-embedding");
    static inline const QString siglip2Key = QStringLiteral("siglip2");
    static inline const QString visualDescriptionKey = QStringLiteral("visual-description");

    // Entries that do not read as a whole archive (a missing field, a folder that is not a plain name,
    // an empty part list, a size below 1, a path that does not start with "/") or as a whole file list
    // (a name that is not a plain file name, a size below 1, a digest that is not 64 lower-case
    // hexadecimal digits, an empty list) are left out: a model without a usable entry has no download
    // rather than a wrong one.
    static ModelArchiveManifest parse(const QByteArray& json);
    // The manifest built into this program.
    static const ModelArchiveManifest& embedded();
    // "Models/LocalModelManifest.json" in the data folder: what `tools/convert-models
    // visual-description ... --install` recorded for model files the user fetched. Empty when absent or
    // unreadable.
    static QString localPath(const QString& dataFolder);
    static ModelArchiveManifest local(const QString& dataFolder);

    std::optional<Archive> archive(const QString& model) const;
    std::optional<std::vector<File>> files(const QString& model) const;

private:
    static const char* embeddedText();
    QHash<QString, Archive> m_archives;
    QHash<QString, std::vector<File>> m_files;
};

} // namespace glimmerdeck::models
