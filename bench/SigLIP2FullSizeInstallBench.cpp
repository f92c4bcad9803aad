// SigLIP 2 at the published checkpoint's full size, from the hub to two unit vectors: a checkpoint
// generated under the published names and shapes in F32 (some 1.5 GB) with the publisher's own
// config.json, served by a fake hub on loopback, fetched and verified by the app's installer, converted
// by the app's converter, then the packages loaded and one image and one text encoded as the app does.
// It needs some 5 GB of disk in the working folder, so it is there only with
// GLIMMERDECK_FULL_SIZE_MODELS=1.
// Counters: the generation and the generated checkpoint's size beside the published one's; the
// download (listing, fetch and SHA-256 of every file); the conversion and its peak resident growth over
// the resident set before it (the hub's mapped file stays resident beside it); the load of both
// encoders, each encoding, and both vectors' lengths.

#include "ResidentMemory.h"

#include "analysis/SigLIP2ModelSource.h"
#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "engines/inference/ModelConverter.h"
#include "kit/SigLIP2EmbeddingProcessor.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelInstaller.h"
#include "models/ModelManifest.h"
#include "models/ModelSources.h"
#include "support/FakeModelHub.h"
#include "support/TinyCheckpoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

using namespace glimmerdeck;
using namespace glimmerdeck::models;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMB = 1 << 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double lengthOf(const std::vector<float>& v) {
    double squares = 0;
    for (float x : v) squares += double(x) * x;
    return std::sqrt(squares);
}

QByteArray publishedConfig() {
    QFile in(QStringLiteral(GLIMMERDECK_SOURCE_DIR "/tests/fixtures/siglip2-base-patch16-256/config.json"));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Every file of the checkpoint named only: the installer takes their sizes and digests from the hub's
// listing, as it does for the published files the manifest does not pin.
ModelManifest manifestFor(const ModelManifest::Entry& pinned, const QStringList& names) {
    QJsonArray files;
    for (const QString& name : names) files.append(QJsonObject{{QStringLiteral("name"), name}});
    const QJsonObject entry{{QStringLiteral("repository"), pinned.repository},
                            {QStringLiteral("revision"), pinned.revision},
                            {QStringLiteral("files"), files}};
    return ModelManifest::parse(
        QJsonDocument(QJsonObject{{QStringLiteral("models"), QJsonObject{{ModelManifest::siglip2Key, entry}}}}).toJson());
}

// A photo-like picture wider than the encoder's square, so the app's crop and scale run as well.
QImage picture() {
    QImage image(1280, 800, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}

void BM_SigLIP2FullSizeInstall(benchmark::State& state) {
    const QByteArray config = publishedConfig();
    const auto pinned = ModelManifest::embedded().entry(ModelManifest::siglip2Key);
    if (config.size() != 276 || !pinned) {
        state.SkipWithError("the publisher's config.json or the pinned SigLIP 2 entry is missing");
        return;
    }
    const QTemporaryDir work(QDir::currentPath() + QStringLiteral("/siglip2-full-size-bench-XXXXXX"));
    const QString published = work.filePath(QStringLiteral("published"));
    const QString root = work.filePath(QStringLiteral("root"));
    const QString installFolder = root + QStringLiteral("/Models/SigLIP2");
    for (auto _ : state) {
        const auto generating = Clock::now();
        test::TinySigLIP2Checkpoint checkpoint;
        checkpoint.vision = inference::SigLIP2VisionShape::fullSize();
        checkpoint.text = inference::SigLIP2TextShape::fullSize();
        checkpoint.config = config;
        checkpoint.write(published);
        state.counters["generate_s"] = secondsSince(generating);
        const QString weights = published + QStringLiteral("/model.safetensors");
        state.counters["checkpoint_MB"] = QFileInfo(weights).size() / kMB;
        // The published file's pinned size less this one's: headers of other lengths, and what the
        // generator leaves out of the published file.
        if (const auto* file = pinned->file(QStringLiteral("model.safetensors")))
            state.counters["published_minus_generated_bytes"] = double(file->size - QFileInfo(weights).size());

        test::FakeModelHub hub;
        const QStringList names = QDir(published).entryList(QDir::Files, QDir::Name);
        for (const QString& name : names)
            hub.addFileFromDisk(pinned->repository, pinned->revision, name, published + QLatin1Char('/') + name,
                                name == QLatin1String("model.safetensors") || name == QLatin1String("tokenizer.json"));

        ModelArtifactDownloader::Configuration loopback;
        loopback.allowLoopbackHttp = true;
        auto fileUtils = std::make_shared<FileUtils>(AppPaths::underRoot(root));
        std::optional<Clock::time_point> converting;
        double conversionSeconds = 0;
        long long residentBefore = 0, peak = 0;
        ModelInstaller installer({
            .fileUtils = fileUtils,
            .downloader = std::make_shared<ModelArtifactDownloader>(fileUtils, loopback),
            .manifest = manifestFor(*pinned, names),
            .hubOrigin = QUrl(hub.baseUrl()),
            .convertSigLIP2 =
                [&](const QString& from, const QString& to) {
                    residentBefore = bench::processStatusBytes("VmRSS");
                    bench::resetPeakResident();
                    converting = Clock::now();
                    inference::ModelConverter::convertSigLIP2(QFile::encodeName(from).toStdString(),
                                                              QFile::encodeName(to).toStdString());
                    conversionSeconds = secondsSince(*converting);
                    peak = bench::processStatusBytes("VmHWM");
                },
        });
        const auto installing = Clock::now();
        try {
            blockingWait(installer.installSigLIP2(installFolder, &ModelSources::isCompleteSigLIP2Install, {}));
        } catch (const std::exception& error) {
            state.SkipWithError((std::string("the installation failed: ") + error.what()).c_str());
            return;
        }
        if (!converting) {
            state.SkipWithError("the installation did not convert");
            return;
        }
        state.counters["download_s"] = std::chrono::duration<double>(*converting - installing).count();
        state.counters["conversion_s"] = conversionSeconds;
        state.counters["conversion_peak_growth_MB"] = (peak - residentBefore) / kMB;
        state.counters["conversion_process_peak_MB"] = peak / kMB;

        const auto loading = Clock::now();
        const auto artifacts = SigLIP2ModelSource::artifactsIn(installFolder);
        if (!artifacts) {
            state.SkipWithError("the installed folder holds no SigLIP 2 model");
            return;
        }
        SigLIP2EmbeddingProcessor processor({.imageModelURL = artifacts->imageEncoderURL,
                                             .textModelURL = artifacts->textEncoderURL,
                                             .siglipTokenizerDirectoryURL = artifacts->tokenizerDirectoryURL});
        blockingWait(processor.ensureModelsLoaded());
        state.counters["load_s"] = secondsSince(loading);
        const auto encodingImage = Clock::now();
        const auto image = blockingWait(processor.embedImage(picture(), {}));
        state.counters["encode_image_ms"] = secondsSince(encodingImage) * 1000;
        const auto encodingText = Clock::now();
        const auto text = blockingWait(processor.embedText(QStringLiteral("A Cat asleep on a red sofa")));
        state.counters["encode_text_ms"] = secondsSince(encodingText) * 1000;
        state.counters["image_length"] = lengthOf(image);
        state.counters["text_length"] = lengthOf(text);
        if (std::abs(lengthOf(image) - 1) > 1e-4 || std::abs(lengthOf(text) - 1) > 1e-4 || image.size() != 768 ||
            text.size() != 768)
            state.SkipWithError("the vectors are not 768 values of unit length");
        state.SetIterationTime(secondsSince(generating));
    }
}
// Registered only when asked for, so that a plain run neither lists nor runs it.
[[maybe_unused]] const bool registered = [] {
    const char* enabled = std::getenv("GLIMMERDECK_FULL_SIZE_MODELS");
    if (enabled && std::strcmp(enabled, "1") == 0)
        benchmark::RegisterBenchmark("BM_SigLIP2FullSizeInstall", BM_SigLIP2FullSizeInstall)
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1);
    return true;
}();

} // namespace
