// The visual-description worker as the app runs it: the real worker program, started by the app's own
// launch code on a request the app's own code writes into a private workspace, over a generated model
// and projector with random weights (the published sizes and weight types, or the tiny test shape).
// One batch's time covers the start, the loading of both files and every description, up to the
// reply; random weights rarely end a reply early, so every image runs to the token limit.
// Beside it, the app's preparation of one image: its worker JPEG and its input hash.
// Each figure comes with its target and the machine's load average, read when the figure is taken.

#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/Clock.h"
#include "core/VisualWorkerWorkspace.h"
#include "descriptions/LaunchWorker.h"
#include "descriptions/VisualDescriptionAcceptance.h"
#include "descriptions/VisualInputHash.h"
#include "descriptions/VisualSettingsFingerprint.h"
#include "descriptions/WorkerJPEG.h"
#include "descriptions/WriteWorkerRequest.h"
#include "engines/inference/CpuThreadpool.h"
#include "engines/inference/TinyVisualGguf.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace glimmerdeck;
using namespace glimmerdeck::descriptions;

namespace {

using SteadyClock = std::chrono::steady_clock;

const QString kWorkerProgram = QStringLiteral(GLIMMERDECK_VISUAL_WORKER);
// Half the worker's deadline for a batch of four, and a budget for one image's preparation.
constexpr int kBatchImages = 4;
constexpr double kBatchTargetSeconds = std::chrono::duration<double>(kVisualWorkerDeadline).count() / 2;
constexpr double kPreparationTargetMs = 10;
constexpr int kPreparations = 200;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// The one-minute load average, as /proc/loadavg gives it.
double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

// CPU time of this process's ended and reaped children so far: the worker's, once a batch is over.
double childCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A screenshot as the app loads it for a description: drawn at twice the size (a high-density screen)
// and scaled to the model's input size, so it carries the fine text edges that make JPEGs large.
// The square is the largest image the app sends: the most image tokens per description.
QImage screenshotImage(unsigned seed) {
    const int side = VisualSettingsFingerprint::maxLongSide;
    std::mt19937 rng(seed);
    QImage image(side * 2, side * 2, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 240));
    QPainter painter(&image);
    painter.fillRect(0, 0, side * 2, 56, QColor(40, 44, 52));
    painter.fillRect(0, 56, 240, side * 2, QColor(250, 250, 250));
    QFont font = painter.font();
    font.setPixelSize(22);
    painter.setFont(font);
    for (int line = 0; line < 38; ++line) {
        painter.setPen(QColor(int(rng() % 120), int(rng() % 120), int(rng() % 160)));
        QString text;
        for (int word = 0; word < 8; ++word) text += QString::number(rng(), 36) + QLatin1Char(' ');
        painter.drawText(260, 90 + line * 25, text);
    }
    painter.fillRect(600, 700, 300, 220, QColor(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    painter.end();
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The settings fingerprint of the app, with a model file signature of the usual shape.
const VisualSettingsFingerprint& fingerprint() {
    static const VisualSettingsFingerprint value([] {
        QStringList files;
        for (const char* name : {"model-Q4_0.gguf", "projector-Q8_0.gguf"}) {
            files << QStringLiteral("%1:%2:%3")
                         .arg(QLatin1String(name))
                         .arg(qint64(300'000'000))
                         .arg(QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex()));
        }
        return VisualSettingsFingerprint::Inputs{files.join(QLatin1Char(',')),
                                                 QString::fromUtf8(VisualWorkerRequestValues::systemPrompt),
                                                 QString::fromUtf8(VisualWorkerRequestValues::itemPrompt),
                                                 acceptancePolicySignature()};
    }());
    return value;
}

// A private folder for one run of the benchmarks: the generated models, and the runtime folder the
// app and the worker both take the workspace root from (set for the run, as the worker inherits it).
class BenchRoot {
public:
    BenchRoot() {
        if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("run")) ||
            !QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner)) {
            std::abort();
        }
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()).constData(), 1);
    }

    QString runtimeDir() const { return m_dir.filePath(QStringLiteral("run")); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

BenchRoot& benchRoot() {
    static BenchRoot root;
    return root;
}

// A model and projector of one shape, generated on first use and kept for the rest of the run.
struct GeneratedModel {
    LowOCRVisualModelArtifactPaths paths;
    double writeSeconds = 0;
};

const GeneratedModel& generatedModel(const std::string& name, const inference::Lfm2VisualShape& shape) {
    static std::map<std::string, GeneratedModel> models;
    auto found = models.find(name);
    if (found != models.end()) return found->second;
    GeneratedModel model;
    model.paths = {benchRoot().filePath(QString::fromStdString(name + "-model.gguf")),
                   benchRoot().filePath(QString::fromStdString(name + "-projector.gguf"))};
    const auto start = SteadyClock::now();
    inference::writeLfm2VisualTextModel(model.paths.model.toStdString(), shape, 11);
    inference::writeLfm2VisualProjector(model.paths.projector.toStdString(), shape, 12);
    model.writeSeconds = secondsSince(start);
    return models.emplace(name, std::move(model)).first->second;
}

// One batch through the worker, from its start to its reply. Throws std::runtime_error saying why when
// the run fails or the reply is not a description of every image.
double describeBatch(const QList<VisualWorkerImage>& images, const LowOCRVisualModelArtifactPaths& artifacts) {
    const QString workspace = VisualWorkerWorkspace::makeWorkspacePath(AppPaths::fromEnvironment());
    VisualWorkerWorkspace::create(workspace);
    const QString request = writeWorkerRequest(images, artifacts, workspace, {});
    VisualWorkerLaunchContext context;
    context.executablePath = kWorkerProgram;
    context.clock = Clock::system();
    const auto start = SteadyClock::now();
    std::optional<LowOCRVisualWorkerResponse> response;
    QString failure;
    try {
        response = blockingWait(launchWorker(request, context));
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    const double seconds = secondsSince(start);
    VisualWorkerWorkspace::remove(workspace);
    if (response && response->fatalError) failure = QStringLiteral("the batch failed: ") + *response->fatalError;
    if (response && response->results.size() != images.size()) failure = QStringLiteral("results are missing");
    for (const auto& result : response ? response->results : QList<LowOCRVisualWorkerResponse::Result>{})
        if (!result.rawDescription) failure = result.id + QStringLiteral(": ") + result.error.value_or(QString());
    if (!failure.isEmpty())
        throw std::runtime_error(QStringLiteral("after %1 s: %2").arg(seconds).arg(failure).toStdString());
    return seconds;
}

void visualWorkerBatch(benchmark::State& state, const std::string& name, const inference::Lfm2VisualShape& shape,
                       int imageCount) {
    const GeneratedModel& model = generatedModel(name, shape);
    QList<VisualWorkerImage> images;
    for (int i = 0; i < imageCount; ++i) {
        const auto jpeg = encodeWorkerJPEG(screenshotImage(unsigned(i)));
        if (!jpeg) {
            state.SkipWithError("a screenshot could not be encoded");
            return;
        }
        images.push_back({QStringLiteral("/home/user/Pictures/Screenshots/Screenshot-%1.png").arg(i), *jpeg});
    }
    std::vector<double> batches;
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state) {
        try {
            batches.push_back(describeBatch(images, model.paths));
        } catch (const std::runtime_error& error) {
            state.SkipWithError(error.what());
            return;
        }
        state.SetIterationTime(batches.back());
    }
    state.counters["batch_s"] = *std::max_element(batches.begin(), batches.end());
    // Beside the batch time: the worker's threads spin while they wait for each other, so on a busy
    // machine this grows while the batch gets no faster.
    state.counters["worker_cpu_s"] = (childCpuSeconds() - cpuBefore) / double(batches.size());
    state.counters["target_s"] = kBatchTargetSeconds;
    state.counters["deadline_s"] = std::chrono::duration<double>(kVisualWorkerDeadline).count();
    state.counters["images"] = imageCount;
    state.counters["worker_threads"] = inference::cpuThreadCount(0);
    state.counters["load_1m"] = loadAverage();
    state.counters["model_write_s"] = model.writeSeconds;
}

// The app's preparation of one image for the worker: its JPEG, and the input hash that keys the stored
// description.
void visualInputPreparation(benchmark::State& state) {
    const QImage image = screenshotImage(7);
    const QString& settings = fingerprint().text();
    std::vector<double> samples;
    qint64 jpegBytes = 0;
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        const auto jpeg = encodeWorkerJPEG(image);
        const QString hash = computeVisualInputHash(jpeg.value_or(QByteArray()), settings);
        const double seconds = secondsSince(start);
        if (!jpeg || hash.size() != 129) {
            state.SkipWithError("the image could not be prepared");
            return;
        }
        benchmark::DoNotOptimize(hash);
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        jpegBytes = jpeg->size();
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double p) {
        return samples[std::max<std::size_t>(std::size_t(std::ceil(p * double(samples.size()))), 1) - 1] * 1e3;
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["target_ms"] = kPreparationTargetMs;
    state.counters["jpeg_KB"] = double(jpegBytes) / 1024.0;
    state.counters["load_1m"] = loadAverage();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("BM_VisualInputPreparation/side:512", visualInputPreparation)
        ->Iterations(kPreparations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VisualWorkerBatch/tiny/images:1", [](benchmark::State& state) {
        visualWorkerBatch(state, "tiny", inference::Lfm2VisualShape::tiny(), 1);
    })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_VisualWorkerBatch/full_size/images:4", [](benchmark::State& state) {
        visualWorkerBatch(state, "full-size", inference::Lfm2VisualShape::fullSize(), kBatchImages);
    })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
