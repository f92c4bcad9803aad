// Recognised screenshots per second on 1920×1080 fixtures, with the word recall of each fixture.
#include "FirstPassRecognition.h"
#include "support/TextImageFixtures.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <vector>

using namespace glimmerdeck;
using fixtures::ScreenKind;

namespace {

// The images are rendered once, on the first call, and later calls from any thread share them,
// since a function-local static is initialised under a lock. The kind's number is the array index,
// so the order here must follow the enumerators and the value must stay within 0 to 2.
const fixtures::TextImage& fixture(ScreenKind kind) {
    static const fixtures::TextImage images[] = {fixtures::renderScreen(ScreenKind::document),
                                                  fixtures::renderScreen(ScreenKind::userInterface),
                                                  fixtures::renderScreen(ScreenKind::darkCodeEditor)};
    return images[int(kind)];
}

void BM_RecognizeScreenshot(benchmark::State& state) {
    const auto kind = ScreenKind(state.range(0));
    const auto& f = fixture(kind);
    // Overwritten on every pass, so the counter shows the recall of the last one.
    double recall = 0;
    for (auto _ : state) {
        const QString text = bench::recognizeFirstPass(f.image);
        recall = fixtures::wordRecall(f.words, text);
        benchmark::DoNotOptimize(text);
    }
    state.counters["screenshots_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["word_recall"] = recall;
}
BENCHMARK(BM_RecognizeScreenshot)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts only the time the calling thread spends running, not waiting for a core. Both readings of
// a difference must therefore come from the same thread.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every worker thread recognises with its own recogniser, as the app's workers do. Besides the wall
// rate, the CPU time per screenshot gives the rate the same threads reach on otherwise idle cores.
void BM_RecognizeScreenshotsParallel(benchmark::State& state) {
    const int threads = int(state.range(0));
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    // A multiple of three gives each kind an equal share: 8 threads make 24 tasks, 8 of each kind.
    const int perRound = threads * 3;
    std::vector<double> recalls(3, 1.0);
    std::atomic<int> done{0};
    std::atomic<long long> cpuMicroseconds{0};
    for (auto _ : state) {
        QList<QFuture<void>> futures;
        for (int i = 0; i < perRound; ++i) {
            // The tasks hold references to locals of this function, so each round has to wait for
            // all its futures.
            futures << QtConcurrent::run(&pool, [&, i] {
                const auto kind = ScreenKind(i % 3);
                const double start = threadCpuSeconds();
                const QString text = bench::recognizeFirstPass(fixture(kind).image);
                cpuMicroseconds += (long long)((threadCpuSeconds() - start) * 1e6);
                const double r = fixtures::wordRecall(fixture(kind).words, text);
                // Only the first task of each kind writes, each to its own element, so the vector
                // needs no lock.
                if (i < 3) recalls[std::size_t(i)] = r;
                ++done;
            });
        }
        for (auto& f : futures) f.waitForFinished();
    }
    state.counters["screenshots_per_s"] = benchmark::Counter(double(done.load()), benchmark::Counter::kIsRate);
    const double cpuPerScreenshot = double(cpuMicroseconds.load()) * 1e-6 / std::max(1, done.load());
    state.counters["cpu_s_per_screenshot"] = cpuPerScreenshot;
    // With 8 threads and 0.4 CPU seconds per screenshot this gives 20 per second.
    state.counters["idle_cores_screenshots_per_s"] = threads / cpuPerScreenshot;
    state.counters["recall_document"] = recalls[0];
    state.counters["recall_ui"] = recalls[1];
    state.counters["recall_code"] = recalls[2];
}
BENCHMARK(BM_RecognizeScreenshotsParallel)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
