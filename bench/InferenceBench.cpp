// Full-size encoders with random weights: the timing of one image, one image's 13 tiles (12 tiles
// plus the whole picture), a 64-token encoder text and 64/512-token text-embedding inputs.
// The models are generated once into a cache folder outside the repository.

#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"

#include <benchmark/benchmark.h>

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

template <typename Write>
fs::path cached(const char* name, Write write) {
    const fs::path file = cacheFolder() / name;
    if (!fs::exists(file)) write(file);
    return file;
}

// Peak resident memory of the process so far, in bytes.
double peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    return 0;
}

SigLIP2VisionModel& vision() {
    static auto model = SigLIP2VisionModel::load(
        cached("siglip2-vision-b16-256.gguf", [](const fs::path& f) { writeSigLIP2VisionModel(f, SigLIP2VisionShape::fullSize(), 1); }));
    return *model;
}

SigLIP2TextModel& siglipText() {
    static auto model = SigLIP2TextModel::load(
        cached("siglip2-text-b16.gguf", [](const fs::path& f) { writeSigLIP2TextModel(f, SigLIP2TextShape::fullSize(), 2); }));
    return *model;
}

LlamaEmbeddingModel& textEmbedding() {
    static auto model = LlamaEmbeddingModel::load(
        cached("qwen3-embedding-0.6b-random.gguf",
               [](const fs::path& f) { writeQwen3EmbeddingModel(f, Qwen3EmbeddingShape::fullSize(), 3); }),
        512);
    return *model;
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

void BM_ImageVector256(benchmark::State& state) {
    auto& model = vision();
    const auto pixels = randomPixels(model.imageSize(), 1);
    for (auto _ : state) benchmark::DoNotOptimize(model.encode({pixels.data()}));
    reportMemory(state, model.weightBytes());
    state.counters["compute_buffer_MB"] = static_cast<double>(model.computeBufferBytes()) / 1e6;
}
BENCHMARK(BM_ImageVector256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageTiles13(benchmark::State& state) {
    auto& model = vision();
    std::vector<std::vector<uint8_t>> tiles;
    std::vector<const uint8_t*> batch;
    for (unsigned i = 0; i < 13; ++i) tiles.push_back(randomPixels(model.imageSize(), i));
    for (const auto& t : tiles) batch.push_back(t.data());
    for (auto _ : state) benchmark::DoNotOptimize(model.encode(batch));
    reportMemory(state, model.weightBytes());
    state.counters["compute_buffer_MB"] = static_cast<double>(model.computeBufferBytes()) / 1e6;
}
BENCHMARK(BM_ImageTiles13)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncoderText64(benchmark::State& state) {
    auto& model = siglipText();
    std::vector<int32_t> ids(64, 0);
    for (int i = 0; i < 20; ++i) ids[static_cast<size_t>(i)] = 1000 + i;
    for (auto _ : state) benchmark::DoNotOptimize(model.encode(ids));
    reportMemory(state, model.weightBytes());
}
BENCHMARK(BM_EncoderText64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextEmbedding(benchmark::State& state) {
    auto& model = textEmbedding();
    std::vector<int32_t> ids(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(97 + i % 26);
    for (auto _ : state) benchmark::DoNotOptimize(model.embed(ids));
    reportMemory(state, model.weightBytes());
}
BENCHMARK(BM_TextEmbedding)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
