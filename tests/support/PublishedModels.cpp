#include "support/PublishedModels.h"

#include "engines/inference/TinyGguf.h"
#include "engines/inference/TinyVisualGguf.h"
#include "support/FakeModelHub.h"
#include "support/TinyCheckpoint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace glimmerdeck::test {

namespace {

using nlohmann::json;

QByteArray readGenerated(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

json pinned(const QString& name, const QByteArray& bytes) {
    return json{{"name", name.toStdString()},
                {"size", bytes.size()},
                {"sha256", QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString()}};
}

} // namespace

PublishedModels::PublishedModels(FakeModelHub& hub, const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make " + folder.toStdString());
    const QString textPath = folder + QStringLiteral("/text.gguf");
    inference::writeQwen3EmbeddingModel(textPath.toStdString(), inference::Qwen3EmbeddingShape::fullWidth(), 7);
    const QByteArray text = readGenerated(textPath);
    textSize = text.size();
    hub.addFile(textRepository, commit, textFile, text, true);

    // The checkpoint's files are listed by the hub only: the app reads their sizes and digests there.
    json siglip2Files = json::array();
    for (const auto& [name, bytes] : TinySigLIP2Checkpoint{}.files()) {
        hub.addFile(siglip2Repository, commit, name, bytes, name.endsWith(QLatin1String(".safetensors")));
        siglip2Files.push_back({{"name", name.toStdString()}});
    }

    const QString modelPath = folder + QStringLiteral("/visual.gguf");
    const QString projectorPath = folder + QStringLiteral("/projector.gguf");
    inference::writeLfm2VisualTextModel(modelPath.toStdString(), inference::Lfm2VisualShape::tiny(), 11);
    inference::writeLfm2VisualProjector(projectorPath.toStdString(), inference::Lfm2VisualShape::tiny(), 12);
    const QByteArray model = readGenerated(modelPath);
    const QByteArray projector = readGenerated(projectorPath);
    const QString modelName = QStringLiteral("LFM2.5-VL-450M-Q4_0.gguf");
    const QString projectorName = QStringLiteral("mmproj-LFM2.5-VL-450m-Q8_0.gguf");
    hub.addFile(visualRepository, commit, modelName, model, true);
    hub.addFile(visualRepository, commit, projectorName, projector, true);

    const auto entry = [](const QString& repository, json files) {
        return json{{"repository", repository.toStdString()}, {"revision", commit.toStdString()}, {"files", files}};
    };
    manifest = QByteArray::fromStdString(
        json{{"models",
              {{"text-embedding", entry(textRepository, json::array({pinned(textFile, text)}))},
               {"siglip2", entry(siglip2Repository, siglip2Files)},
               {"visual-description",
                entry(visualRepository, json::array({pinned(modelName, model), pinned(projectorName, projector)}))}}}}
            .dump());
}

} // namespace glimmerdeck::test
