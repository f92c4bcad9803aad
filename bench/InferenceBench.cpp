// Full-size encoders with random weights: the timing of one image, one image's 13 tiles (12 tiles
// plus the whole picture), a 64-token encoder text and 64/512-token text-embedding inputs.
// The 13 tiles and both 64-token texts run once per weight type (f32, f16, q8_0), side by side; the
// counter cos_to_f32 is the cosine of that type's outputs to the F32 model's on the same inputs (the
// smallest over the 13 tiles). The other cases use the shipped weight type.
// The models are generated once into a cache folder outside the repository.

#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "kit/VisualEmbeddingTiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

using namespace glimmerdeck::inference;
namespace fs = std::filesystem;

namespace {

fs::path cacheFolder() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache";
    fs::path folder = base / "glimmerdeck-bench-models";
    fs::create_directories(folder);
    return folder;
}

// Threads per model: all cores, as the app runs them, unless GLIMMERDECK_BENCH_THREADS names a
// number. On a machine busy with other work, fewer threads than idle cores keep ggml's per-operation
// barriers from waiting on descheduled threads, which otherwise swamps the figures.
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

void BM_ImageVector256(benchmark::State& state) {
    auto& model = vision(SigLIP2VisionShape::fullSize().matrixType);
    const auto pixels = randomPixels(model.imageSize(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(model.encode({pixels.data()}));
    reportMemory(state, model.weightBytes());
    state.counters["compute_buffer_MB"] = static_cast<double>(model.computeBufferBytes()) / 1e6;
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
}
BENCHMARK_CAPTURE(BM_TextEmbedding64, f32, GGML_TYPE_F32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextEmbedding64, f16, GGML_TYPE_F16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TextEmbedding64, q8_0, GGML_TYPE_Q8_0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextEmbedding512(benchmark::State& state) {
    auto& model = textEmbedding(Qwen3EmbeddingShape::fullSize().matrixType);
    const auto ids = embeddingText(512);
    for (auto _ : state) benchmark::DoNotOptimize(model.embed(ids));
    reportMemory(state, model.weightBytes());
}
BENCHMARK(BM_TextEmbedding512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
