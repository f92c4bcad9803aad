#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::models {

// What this build knows of the published model archives: per model, the archive's top-level folder,
// its parts (path under the download origin and byte count), the lower-case SHA-256 of the joined
// archive and the byte count of each GGUF file inside it. The build embeds the checked-in
// "ModelArchiveManifest.json", which `tools/convert-models pack` writes. A model without an entry has
// no download in this build.
//
// {"models": {"text-embedding": {"archiveFolder": "...", "sha256": "...",
//             "parts": [{"path": "/models/....part0", "size": 1}], "ggufSizes": {"model.gguf": 1}}}}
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

    static inline const QString textEmbeddingKey = QStringLiteral("text-embedding");
    static inline const QString siglip2Key = QStringLiteral("siglip2");

    // Entries that do not read as a whole archive (a missing field, a folder that is not a plain name,
    // an empty part list, a size below 1, a path that does not start with "/") are left out: a model without a usable entry has no
    // download rather than a wrong one.
    static ModelArchiveManifest parse(const QByteArray& json);
    // The manifest built into this program.
    static const ModelArchiveManifest& embedded();

    std::optional<Archive> archive(const QString& model) const;

private:
    static const char* embeddedText();
    QHash<QString, Archive> m_archives;
};

} // namespace glimmerdeck::models
