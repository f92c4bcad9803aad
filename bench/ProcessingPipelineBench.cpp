// Screenshots per second through the batch service over the live services (text path: recognition,
// cache database, text vectors; SigLIP 2 unusable), against the raw rate of recognition on all cores
// for the same images, measured side by side in each iteration. The pipeline should reach at least
// 90% of the raw rate and read exactly the same words.
#include "FirstPassRecognition.h"
#include "core/AsyncKit.h"
#include "core/CpuBudget.h"
#include "processing/ScreenshotProcessingService.h"
#include "support/LiveProcessingStack.h"
#include "support/TextImageFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace glimmerdeck;

namespace {

constexpr int kBatchSize = 12;
constexpr double kTargetRatio = 0.90;

struct Screen {
    QString file; // the PNG in the bench's source folder
    QImage image; // as decoded from the file
    QStringList words;
};

// Twelve different screenshot-like 1920×1080 images of the three kinds, written as PNG files.
std::vector<Screen> writeScreens(const QString& folder) {
    std::vector<Screen> screens;
    for (int i = 0; i < kBatchSize; ++i) {
        const auto drawn = fixtures::renderScreen(fixtures::ScreenKind(i % 3), {1920, 1080}, unsigned(i + 1));
        Screen screen{QDir(folder).filePath(QStringLiteral("Screenshot %1.png").arg(i)), {}, drawn.words};
        drawn.image.save(screen.file, "PNG");
        screen.image = QImage(screen.file);
        screens.push_back(std::move(screen));
    }
    return screens;
}

double meanRecall(const std::vector<Screen>& screens, const QStringList& texts) {
    double sum = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) sum += fixtures::wordRecall(screens[i].words, texts[qsizetype(i)]);
    return sum / double(screens.size());
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 1024 values of the contract from one narrow block: a stand-in whose cost is small next to
// recognition, so that the figures show the pipeline rather than the embedding model.
inference::Qwen3EmbeddingShape slimTextEmbedder() {
    inference::Qwen3EmbeddingShape shape = inference::Qwen3EmbeddingShape::fullWidth();
    shape.heads = 1;
    shape.kvHeads = 1;
    shape.headDim = 16;
    shape.feedForward = 16;
    return shape;
}

// One batch of fresh screenshots (copies under new paths, a new cache database and vector store)
// through the service; the texts it stored, in the screens' order.
QStringList processBatch(const std::vector<Screen>& screens, const QString& folder, double& seconds) {
    QDir().mkpath(folder);
    QList<library::ScreenshotSource> batch;
    for (const Screen& screen : screens) {
        const QString copy = QDir(folder).filePath(QFileInfo(screen.file).fileName());
        QFile::copy(screen.file, copy);
        batch.append(library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(copy))));
    }
    fixtures::LiveProcessingStack::Options options;
    options.siglipUsable = false;
    options.textEmbeddingShape = slimTextEmbedder();
    options.textEmbeddingThreads = 1;
    fixtures::LiveProcessingStack stack(QDir(folder).filePath(QStringLiteral("app")), std::move(options));
    stack.settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    blockingWait(stack.semanticSearch.loadModel());
    processing::ScreenshotProcessingService service(stack.dependencies(stack.eligibility()));

    const auto start = std::chrono::steady_clock::now();
    const auto result = blockingWait(service.processScreenshots(batch)).result;
    seconds = secondsSince(start);

    QStringList texts;
    for (const auto& source : std::as_const(batch)) texts.append(stack.ocrRow(source.id()).value_or(QString()));
    if (qsizetype(result.processedAssets.size()) != batch.size()) texts.clear();
    return texts;
}

// The same images recognised on a pool with one thread per core, one recognition per thread at a time,
// at the lowered priority the pipeline's recognition threads run at, so that other work on the machine
// slows both alike.
QStringList recognizeOnAllCores(const std::vector<Screen>& screens, double& seconds) {
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    const auto start = std::chrono::steady_clock::now();
    QList<QFuture<QString>> futures;
    for (const Screen& screen : screens)
        futures << QtConcurrent::run(&pool, [&screen] {
            thread_local const bool lowered = (CpuBudget::lowerCurrentThreadPriority(), true);
            (void)lowered;
            return bench::recognizeFirstPass(screen.image);
        });
    QStringList texts;
    for (auto& future : futures) texts.append(future.result());
    seconds = secondsSince(start);
    return texts;
}

void BM_ProcessingPipelineThroughput(benchmark::State& state) {
    QTemporaryDir root;
    const std::vector<Screen> screens = writeScreens(root.path());
    double pipelineSeconds = 0, rawSeconds = 0, pipelineRecall = 0, rawRecall = 0;
    int round = 0;
    for (auto _ : state) {
        double pipeline = 0, raw = 0;
        const QStringList stored = processBatch(screens, root.filePath(QStringLiteral("round-%1").arg(round++)), pipeline);
        if (stored.isEmpty()) {
            state.SkipWithError("the batch did not process every screenshot");
            return;
        }
        const QStringList recognized = recognizeOnAllCores(screens, raw);
        state.SetIterationTime(pipeline);
        pipelineSeconds += pipeline;
        rawSeconds += raw;
        pipelineRecall = meanRecall(screens, stored);
        rawRecall = meanRecall(screens, recognized);
    }
    const double screenshots = double(state.iterations()) * kBatchSize;
    const double pipelineRate = screenshots / pipelineSeconds;
    const double rawRate = screenshots / rawSeconds;
    state.counters["pipeline_screenshots_per_s"] = pipelineRate;
    state.counters["raw_screenshots_per_s"] = rawRate;
    state.counters["ratio"] = pipelineRate / rawRate;
    state.counters["target_ratio"] = kTargetRatio;
    state.counters["pipeline_word_recall"] = pipelineRecall;
    state.counters["raw_word_recall"] = rawRecall;
    state.counters["threads"] = QThread::idealThreadCount();
}
BENCHMARK(BM_ProcessingPipelineThroughput)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

} // namespace
