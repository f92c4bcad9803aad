#include "models/ModelArchiveManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace glimmerdeck::models {

namespace {

std::optional<std::int64_t> positiveSize(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double size = value.toDouble();
    if (size < 1 || size != static_cast<double>(static_cast<std::int64_t>(size))) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

std::optional<ModelArchiveManifest::Archive> readArchive(const QJsonObject& entry) {
    ModelArchiveManifest::Archive archive;
    archive.folder = entry.value(QStringLiteral("archiveFolder")).toString();
    archive.sha256 = entry.value(QStringLiteral("sha256")).toString();
    const bool plainName = !archive.folder.isEmpty() && !archive.folder.contains(QLatin1Char('/')) &&
                           archive.folder != QLatin1String(".") && archive.folder != QLatin1String("..");
    if (!plainName || archive.sha256.isEmpty()) return std::nullopt;
    const QJsonArray parts = entry.value(QStringLiteral("parts")).toArray();
    if (parts.isEmpty()) return std::nullopt;
    for (const auto& value : parts) {
        const QJsonObject part = value.toObject();
        const QString path = part.value(QStringLiteral("path")).toString();
        const auto size = positiveSize(part.value(QStringLiteral("size")));
        if (!path.startsWith(QLatin1Char('/')) || !size) return std::nullopt;
        archive.parts.push_back({path, *size});
    }
    const QJsonObject sizes = entry.value(QStringLiteral("ggufSizes")).toObject();
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        const auto size = positiveSize(it.value());
        if (!size) return std::nullopt;
        archive.ggufSizes.insert(it.key(), *size);
    }
    return archive;
}

} // namespace

ModelArchiveManifest ModelArchiveManifest::parse(const QByteArray& json) {
    ModelArchiveManifest manifest;
    const QJsonObject models = QJsonDocument::fromJson(json).object().value(QStringLiteral("models")).toObject();
    for (auto it = models.begin(); it != models.end(); ++it)
        if (auto archive = readArchive(it.value().toObject())) manifest.m_archives.insert(it.key(), *archive);
    return manifest;
}

const ModelArchiveManifest& ModelArchiveManifest::embedded() {
    static const ModelArchiveManifest manifest = parse(QByteArray(embeddedText()));
    return manifest;
}

std::optional<ModelArchiveManifest::Archive> ModelArchiveManifest::archive(const QString& model) const {
    const auto it = m_archives.constFind(model);
    if (it == m_archives.constEnd()) return std::nullopt;
    return *it;
}

} // namespace glimmerdeck::models
