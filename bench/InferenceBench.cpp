// Full-size encoders with random weights: the timing of one image, one image's 13 tiles (12 tiles
// plus the whole picture), a 64-token encoder text and 64/512-token text-embedding inputs.
// The 13 tiles and both 64-token texts run once per weight type (f32, f16, q8_0), side by side; the
// counter cos_to_f32 is the cosine of that type's outputs to the F32 model's on the same inputs (the
// smallest over the 13 tiles). The other cases use the shipped weight type. Where the CPU has no
// half-precision arithmetic, the SigLIP 2 models widen F16 matrices to F32 as they load: their f16 cases
// then time F32 arithmetic on weights rounded to F16. Each of these idle cases reports reference_ms, the
// fixed product below on the models' threads, timed right after it.
// BM_BusyMachine runs the same three in the shipped type on an idle machine and beside eight busy
// processes, each on the threads the app's CPU budget gives it and on one thread, all in one row.
// BM_ThreadScaling times the text vector and the 13 tiles on one thread and on kScalingThreads threads,
// beside a fixed F32 matrix product on as many threads (reference_ms) and on one: the product's time tells
// how busy the machine was, so runs on a shared machine can be compared, and its own scaling
// (reference_scaling) is what the cores gave a kernel with no graph around it in the same minutes.
// The models are generated once into a cache folder outside the repository.

#include "CpuBurner.h"

#include "core/CpuBudget.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "BenchFigures.h"
#include "kit/VisualEmbeddingTiles.h"

#include <benchmark/benchmark.h>
#include <ggml-backend.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace glimmerdeck::inference;
using glimmerdeck::CpuBudget;
namespace fs = std::filesystem;

namespace {

fs::path cacheFolder() {
    const char* cache = std::getenv("GLIMMERDECK_BENCH_CACHE"); // set by the benchmarks' main
    fs::path folder = fs::path(cache && *cache ? cache : "/tmp") / "glimmerdeck-bench-models";
    fs::create_directories(folder);
    return folder;
}

// Each model's thread pool: every core, as the app makes it, unless GLIMMERDECK_BENCH_THREADS names a
// number. The cases other than BM_BusyMachine run each computation on the whole pool.
int threads() {
    const char* value = std::getenv("GLIMMERDECK_BENCH_THREADS");
    return value ? std::atoi(value) : 0;
}

// The model of one kind in one weight type, generated into the cache on first use. Only one model
// of each kind stays loaded: the F32 text-embedding model alone takes 2.4 GB.
template <typename Model, typename Shape, typename Write, typename Load>
Model& loaded(const std::string& kind, Shape shape, ggml_type type, Write write, Load load) {
    static std::unique_ptr<Model> model;
    static ggml_type modelType = GGML_TYPE_COUNT;
    if (!model || modelType != type) {
        model.reset();
        shape.matrixType = type;
        const fs::path file = cacheFolder() / (kind + "-" + ggml_type_name(type) + ".gguf");
        if (!fs::exists(file)) write(file, shape);
        model = load(file);
        modelType = type;
    }
    return *model;
}

SigLIP2VisionModel& vision(ggml_type type) {
    return loaded<SigLIP2VisionModel>(
        "siglip2-vision-b16-256", SigLIP2VisionShape::fullSize(), type,
        [](const fs::path& f, const SigLIP2VisionShape& s) { writeSigLIP2VisionModel(f, s, 1); },
        [](const fs::path& f) { return SigLIP2VisionModel::load(f, threads()); });
}

SigLIP2TextModel& siglipText(ggml_type type) {
    return loaded<SigLIP2TextModel>(
        "siglip2-text-b16", SigLIP2TextShape::fullSize(), type,
        [](const fs::path& f, const SigLIP2TextShape& s) { writeSigLIP2TextModel(f, s, 2); },
        [](const fs::path& f) { return SigLIP2TextModel::load(f, threads()); });
}

LlamaEmbeddingModel& textEmbedding(ggml_type type) {
    return loaded<LlamaEmbeddingModel>(
        "qwen3-embedding-0.6b-random", Qwen3EmbeddingShape::fullSize(), type,
        [](const fs::path& f, const Qwen3EmbeddingShape& s) { writeQwen3EmbeddingModel(f, s, 3); },
        [](const fs::path& f) { return LlamaEmbeddingModel::load(f, 512, threads()); });
}

// Peak resident memory of the process so far, in bytes.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

std::vector<uint8_t> randomPixels(int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    for (auto& v : rgb) v = static_cast<uint8_t>(rng());
    return rgb;
}

void reportMemory(benchmark::State& state, uint64_t weights) {
    state.counters["peak_rss_MB"] = peakResidentBytes() / 1e6;
    state.counters["weights_MB"] = static_cast<double>(weights) / 1e6;
}

const std::vector<std::vector<uint8_t>>& tiles() {
    static const auto images = [] {
        std::vector<std::vector<uint8_t>> out;
        for (unsigned i = 0; i < 13; ++i) out.push_back(randomPixels(static_cast<int>(SigLIP2VisionShape::fullSize().imageSize), i));
        return out;
    }();
    return images;
}

const std::vector<int32_t>& encoderText() {
    static const auto ids = [] {
        std::vector<int32_t> out(64, 0);
        for (int i = 0; i < 20; ++i) out[static_cast<size_t>(i)] = 1000 + i;
        return out;
    }();
    return ids;
}

std::vector<int32_t> embeddingText(size_t length) {
    std::vector<int32_t> ids(length);
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(97 + i % 26);
    return ids;
}

// A fixed F32 product, [1024 x 1024] by [1024 x 256], on `threads` of its own pool: the same work on every
// build, so its time measures the machine rather than the code.
class ReferenceProduct {
public:
    explicit ReferenceProduct(int threads) : m_runner(threads) {}
    double milliseconds(int threads) {
        ggml_context* ctx = m_runner.beginGraph();
        ggml_tensor* a = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 1024, 1024);
        ggml_tensor* b = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 1024, 256);
        ggml_set_input(a);
        ggml_set_input(b);
        ggml_tensor* out = ggml_mul_mat(ctx, a, b);
        ggml_set_output(out);
        ggml_cgraph* graph = ggml_new_graph(ctx);
        ggml_build_forward_expand(graph, out);
        const auto start = std::chrono::steady_clock::now();
        m_runner.run(graph, Computation{threads, {}}, [&] {
            ggml_backend_tensor_set(a, m_values.data(), 0, ggml_nbytes(a));
            ggml_backend_tensor_set(b, m_values.data(), 0, ggml_nbytes(b));
        });
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    GraphRunner m_runner;
    std::vector<float> m_values = std::vector<float>(1024 * 1024, 0.5f);
};

// The reference product's median time on the pool the models get, right after a case (reference_ms).
void reportReference(benchmark::State& state) {
    static ReferenceProduct reference(threads());
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) times.push_back(reference.milliseconds(0));
    state.counters["reference_ms"] = glimmerdeck::bench::percentile(times, 0.5);
}

void BM_ImageVector256(benchmark::State& state) {
    auto& model = vision(SigLIP2VisionShape::fullSize().matrixType);
    const auto pixels = randomPixels(model.imageSize(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(model.encode({pixels.data()}));
    reportMemory(state, model.weightBytes());
    state.counters["compute_buffer_MB"] = static_cast<double>(model.computeBufferBytes()) / 1e6;
    reportReference(state);
}
BENCHMARK(BM_ImageVector256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageTiles13(benchmark::State& state, ggml_type type) {
    std::vector<const uint8_t*> batch;
    for (const auto& t : tiles()) batch.push_back(t.data());
    static const auto reference = vision(GGML_TYPE_F32).encode(batch);
    auto& model = vision(type);
    std::vector<std::vector<float>> out;
    for (auto _ : state) benchmark::DoNotOptimize(out = model.encode(batch));
    float cosine = 1.0f;
    for (size_t i = 0; i < out.size(); ++i) cosine = std::min(cosine, glimmerdeck::cosineSimilarity(out[i], reference[i]));
    state.counters["cos_to_f32"] = cosine;
    reportMemory(state, model.weightBytes());
    state.counters["compute_buffer_MB"] = static_cast<double>(model.computeBufferBytes()) / 1e6;
    reportReference(state);
}
BENCHMARK_CAPTURE(BM_ImageTiles13, f32, GGML_TYPE_F32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageTiles13, f16, GGML_TYPE_F16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ImageTiles13, q8_0, GGML_TYPE_Q8_0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncoderText64(benchmark::State& state, ggml_type type) {
    static const auto reference = siglipText(GGML_TYPE_F32).encode(encoderText());
    auto& model = siglipText(type);
    std::vector<float> out;
    for (auto _ : state) benchmark::DoNotOptimize(out = model.encode(encoderText()));
    state.counters["cos_to_f32"] = glimmerdeck::cosineSimilarity(out, reference);
    reportMemory(state, model.weightBytes());
    reportReference(state);
}
BENCHMARK_CAPTURE(BM_EncoderText64, f32, GGML_TYPE_F32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncoderText64, f16, GGML_TYPE_F16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_EncoderText64, q8_0, GGML_TYPE_Q8_0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextEmbedding64(benchmark::State& state, ggml_type type) {
    const auto ids = embeddingText(64);
    static const auto reference = textEmbedding(GGML_TYPE_F32).embed(ids);
    auto& model = textEmbedding(type);
    std::vector<float> out;
    for (auto _ : state) benchmark::DoNotOptimize(out = model.embed(ids));
    state.counters["cos_to_f32"] = glimmerdeck::cosineSimilarity(out, reference);
    reportMemory(state, model.weightBytes());
    reportReference(state);
}
BENCHMARK_CAPTURE(BM_TextEmbedding64, f32, GGML_TYPE_F32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextEmbedding64, f16, GGML_TYPE_F16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextEmbedding64, q8_0, GGML_TYPE_Q8_0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextEmbedding512(benchmark::State& state) {
    auto& model = textEmbedding(Qwen3EmbeddingShape::fullSize().matrixType);
    const auto ids = embeddingText(512);
    for (auto _ : state) benchmark::DoNotOptimize(model.embed(ids));
    reportMemory(state, model.weightBytes());
    reportReference(state);
}
BENCHMARK(BM_TextEmbedding512)->Unit(benchmark::kMillisecond)->UseRealTime();

// The median of `runs` timings of `compute`, in milliseconds, each on the threads `pick` gives it then;
// `threads` is the count of the last run.
double medianMilliseconds(int runs, const std::function<int()>& pick, const std::function<void(const Computation&)>& compute,
                          int& threads) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        threads = pick();
        const auto start = std::chrono::steady_clock::now();
        compute(Computation{threads, {}});
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

constexpr int kBusyProcesses = 8;
constexpr double kTargetLoadedRatio = 1.5;

// One computation idle and beside kBusyProcesses busy processes, each on the threads the app's budget
// gives `demand` (within the model's pool) and on one thread. Goals: loaded at most 1.5 times the
// one-thread loaded figure, and idle within `idleTargetMs` (on 8 cores).
void busyMachine(benchmark::State& state, CpuBudget::Demand demand, int runs, double idleTargetMs,
                 const std::function<void(const Computation&)>& compute) {
    const auto app = [demand] { return CpuBudget::shared().computation(demand).threads(); };
    const auto one = [] { return 1; };
    int appIdleThreads = 0, appLoadedThreads = 0, single = 0;
    compute(Computation{}); // warm: pages in the weights, sizes the buffers
    double idleApp = 0, idleOne = 0, loadedApp = 0, loadedOne = 0;
    for (auto _ : state) {
        idleApp = medianMilliseconds(runs, app, compute, appIdleThreads);
        idleOne = medianMilliseconds(runs, one, compute, single);
        const glimmerdeck::bench::CpuBurner burner(kBusyProcesses);
        loadedApp = medianMilliseconds(runs, app, compute, appLoadedThreads);
        loadedOne = medianMilliseconds(runs, one, compute, single);
    }
    state.counters["idle_app_ms"] = idleApp;
    state.counters["idle_app_threads"] = appIdleThreads;
    state.counters["idle_1thread_ms"] = idleOne;
    state.counters["idle_target_ms"] = idleTargetMs;
    state.counters["loaded_app_ms"] = loadedApp;
    state.counters["loaded_app_threads"] = appLoadedThreads;
    state.counters["loaded_1thread_ms"] = loadedOne;
    state.counters["loaded_to_1thread"] = loadedApp / loadedOne;
    state.counters["target_ratio"] = kTargetLoadedRatio;
    state.counters["cores"] = CpuBudget::shared().cores();
}

void BM_BusyMachineTextEmbedding64(benchmark::State& state) {
    auto& model = textEmbedding(Qwen3EmbeddingShape::fullSize().matrixType);
    const auto ids = embeddingText(64);
    busyMachine(state, CpuBudget::Demand::interactive, 5, 200,
                [&](const Computation& c) { benchmark::DoNotOptimize(model.embed(ids, c)); });
}
BENCHMARK(BM_BusyMachineTextEmbedding64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_BusyMachineEncoderText64(benchmark::State& state) {
    auto& model = siglipText(SigLIP2TextShape::fullSize().matrixType);
    busyMachine(state, CpuBudget::Demand::interactive, 7, 0,
                [&](const Computation& c) { benchmark::DoNotOptimize(model.encode(encoderText(), c)); });
}
BENCHMARK(BM_BusyMachineEncoderText64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_BusyMachineImageTiles13(benchmark::State& state) {
    auto& model = vision(SigLIP2VisionShape::fullSize().matrixType);
    std::vector<const uint8_t*> batch;
    for (const auto& t : tiles()) batch.push_back(t.data());
    busyMachine(state, CpuBudget::Demand::batch, 3, 1500,
                [&](const Computation& c) { benchmark::DoNotOptimize(model.encode(batch, c)); });
}
BENCHMARK(BM_BusyMachineImageTiles13)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

constexpr int kScalingThreads = 8;

// The median of `runs` timings of `compute` on one thread, on kScalingThreads and on the threads the app's
// budget gives `demand`, interleaved with the reference product on kScalingThreads and on one thread;
// scaling is the one-thread time over kScalingThreads times the many-thread time (1 is linear).
void threadScaling(benchmark::State& state, CpuBudget::Demand demand, int runs,
                   const std::function<void(const Computation&)>& compute) {
    ReferenceProduct reference(kScalingThreads);
    compute(Computation{}); // warm: pages in the weights, sizes the buffers
    reference.milliseconds(kScalingThreads);
    std::vector<double> one, many, app, product, productOne;
    int appThreads = 0;
    const auto time = [&](int threads) {
        const auto start = std::chrono::steady_clock::now();
        compute(Computation{threads, {}});
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            product.push_back(reference.milliseconds(kScalingThreads));
            productOne.push_back(reference.milliseconds(1));
            many.push_back(time(kScalingThreads));
            one.push_back(time(1));
            appThreads = CpuBudget::shared().computation(demand).threads();
            app.push_back(time(appThreads));
        }
    }
    const double oneMs = glimmerdeck::bench::percentile(one, 0.5);
    const double manyMs = glimmerdeck::bench::percentile(many, 0.5);
    state.counters["threads"] = kScalingThreads;
    state.counters["one_thread_ms"] = oneMs;
    state.counters["threads_ms"] = manyMs;
    state.counters["threads_best_ms"] = glimmerdeck::bench::percentile(many, 0);
    state.counters["scaling"] = oneMs / (kScalingThreads * manyMs);
    state.counters["app_threads"] = appThreads;
    state.counters["app_ms"] = glimmerdeck::bench::percentile(app, 0.5);
    const double productMs = glimmerdeck::bench::percentile(product, 0.5);
    state.counters["reference_ms"] = productMs;
    const double productOneMs = glimmerdeck::bench::percentile(productOne, 0.5);
    state.counters["reference_1thread_ms"] = productOneMs;
    state.counters["reference_scaling"] = productOneMs / (kScalingThreads * productMs);
}

void BM_ThreadScalingTextEmbedding64(benchmark::State& state) {
    auto& model = textEmbedding(Qwen3EmbeddingShape::fullSize().matrixType);
    const auto ids = embeddingText(64);
    threadScaling(state, CpuBudget::Demand::interactive, 5,
                  [&](const Computation& c) { benchmark::DoNotOptimize(model.embed(ids, c)); });
}
BENCHMARK(BM_ThreadScalingTextEmbedding64)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_ThreadScalingImageTiles13(benchmark::State& state) {
    auto& model = vision(SigLIP2VisionShape::fullSize().matrixType);
    std::vector<const uint8_t*> batch;
    for (const auto& t : tiles()) batch.push_back(t.data());
    threadScaling(state, CpuBudget::Demand::batch, 3,
                  [&](const Computation& c) { benchmark::DoNotOptimize(model.encode(batch, c)); });
}
BENCHMARK(BM_ThreadScalingImageTiles13)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
