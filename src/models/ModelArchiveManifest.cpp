/*
 * Reads the JSON list of published models into two lookup tables, one for split archives and one
 * for separately listed files. The same parser serves the text built into the program and the
 * optional manifest in the data folder. Validation works per model: one bad field drops that
 * model's whole entry, while the other models stay. Nothing here throws on bad input, so callers
 * see a dropped model simply as an empty lookup.
 */
#include "models/ModelArchiveManifest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace glimmerdeck::models {

namespace {

// JSON numbers arrive as doubles, so the value must survive a round trip through an integer: 4096
// passes, 1.5 becomes 1 and is refused. Zero, negative numbers and the string "4096" are refused
// too.
std::optional<std::int64_t> positiveSize(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double size = value.toDouble();
    if (size < 1 || size != static_cast<double>(static_cast<std::int64_t>(size))) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// Accepts one path component: "model.gguf" passes, but "a/b" or ".." would lead somewhere other
// than a direct child of the folder it is joined to.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

std::optional<ModelArchiveManifest::Archive> readArchive(const QJsonObject& entry) {
    ModelArchiveManifest::Archive archive;
    archive.folder = entry.value(QStringLiteral("archiveFolder")).toString();
    archive.sha256 = entry.value(QStringLiteral("sha256")).toString();
    // A missing or non-string field reads as an empty string, so these tests also catch absent
    // keys.
    if (!isPlainName(archive.folder) || archive.sha256.isEmpty()) return std::nullopt;
    const QJsonArray parts = entry.value(QStringLiteral("parts")).toArray();
    if (parts.isEmpty()) return std::nullopt;
    for (const auto& value : parts) {
        const QJsonObject part = value.toObject();
        const QString path = part.value(QStringLiteral("path")).toString();
        const auto size = positiveSize(part.value(QStringLiteral("size")));
        // One bad part rejects the archive, because the digest covers all parts joined in order.
        if (!path.startsWith(QLatin1Char('/')) || !size) return std::nullopt;
        archive.parts.push_back({path, *size});
    }
    // This table is optional: without the key the loop has nothing to visit and the archive is
    // kept with no sizes. A size that is present must still be valid.
    const QJsonObject sizes = entry.value(QStringLiteral("ggufSizes")).toObject();
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        const auto size = positiveSize(it.value());
        if (!size) return std::nullopt;
        archive.ggufSizes.insert(it.key(), *size);
    }
    return archive;
}

bool isLowerHexDigest(const QString& text) {
    const auto isLowerHexDigit = [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    };
    // Upper case is refused because the downloader compares digests as text against the lower-case
    // output of toHex().
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isLowerHexDigit);
}

std::optional<std::vector<ModelArchiveManifest::File>> readFiles(const QJsonArray& entries) {
    if (entries.isEmpty()) return std::nullopt;
    std::vector<ModelArchiveManifest::File> files;
    for (const auto& value : entries) {
        const QJsonObject entry = value.toObject();
        ModelArchiveManifest::File file;
        file.name = entry.value(QStringLiteral("name")).toString();
        file.sha256 = entry.value(QStringLiteral("sha256")).toString();
        const auto size = positiveSize(entry.value(QStringLiteral("size")));
        if (!isPlainName(file.name) || !isLowerHexDigest(file.sha256) || !size) return std::nullopt;
        file.size = *size;
        files.push_back(file);
    }
    return files;
}

// Far above any real manifest; a larger file is not one.
constexpr qint64 kLocalManifestLimit = 1 << 20;

} // namespace

ModelArchiveManifest ModelArchiveManifest::parse(const QByteArray& json) {
    ModelArchiveManifest manifest;
    // Malformed JSON gives a null document and then an empty object, so the result is an empty
    // manifest.
    const QJsonObject models = QJsonDocument::fromJson(json).object().value(QStringLiteral("models")).toObject();
    for (auto it = models.begin(); it != models.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // The mere presence of "files" picks the route. An entry with an unusable "files" list
        // does not fall back to its archive fields, and no model lands in both tables.
        if (entry.contains(QStringLiteral("files"))) {
            if (auto files = readFiles(entry.value(QStringLiteral("files")).toArray()))
                manifest.m_files.insert(it.key(), *files);
        } else if (auto archive = readArchive(entry)) {
            manifest.m_archives.insert(it.key(), *archive);
        }
    }
    return manifest;
}

QString ModelArchiveManifest::localPath(const QString& dataFolder) {
    return dataFolder + QStringLiteral("/Models/LocalModelManifest.json");
}

ModelArchiveManifest ModelArchiveManifest::local(const QString& dataFolder) {
    QFile file(localPath(dataFolder));
    // An oversized file counts as absent instead of being parsed in part; one of exactly 1,048,576
    // bytes is still read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLocalManifestLimit) return {};
    return parse(file.read(kLocalManifestLimit));
}

const ModelArchiveManifest& ModelArchiveManifest::embedded() {
    // Parsed once, on first use, and shared by later callers; initialisation of a local static is
    // thread-safe.
    static const ModelArchiveManifest manifest = parse(QByteArray(embeddedText()));
    return manifest;
}

std::optional<ModelArchiveManifest::Archive> ModelArchiveManifest::archive(const QString& model) const {
    const auto it = m_archives.constFind(model);
    if (it == m_archives.constEnd()) return std::nullopt;
    return *it;
}

std::optional<std::vector<ModelArchiveManifest::File>> ModelArchiveManifest::files(const QString& model) const {
    const auto it = m_files.constFind(model);
    if (it == m_files.constEnd()) return std::nullopt;
    return *it;
}

} // namespace glimmerdeck::models
