#include "core/CpuBudget.h"
#include "engines/inference/Computation.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace glimmerdeck::inference;
using glimmerdeck::CpuBudget;

namespace {

// Every core this process may use kept busy by threads of its own, at normal priority, until destroyed.
class BusyCores {
public:
    BusyCores() {
        for (int i = 0; i < CpuBudget::allowedCores(); ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (auto& thread : m_threads) thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// One of the three kinds of model computation the app runs, over a generated model of its kind.
struct ModelRun {
    const char* name;
    std::function<std::function<std::vector<float>(const Computation&)>(const std::filesystem::path& folder)> make;
};

std::vector<uint8_t> seededImage(int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    for (auto& v : rgb) v = static_cast<uint8_t>(rng() & 0xFF);
    return rgb;
}

const ModelRun runs[] = {
    {"text embedding",
     [](const std::filesystem::path& folder) -> std::function<std::vector<float>(const Computation&)> {
         writeQwen3EmbeddingModel(folder / "text.gguf", Qwen3EmbeddingShape::tiny(), 1);
         std::shared_ptr<LlamaEmbeddingModel> model = LlamaEmbeddingModel::load(folder / "text.gguf", 64);
         const auto ids = model->tokenize("hello world hello world");
         return [model, ids](const Computation& c) { return model->embed(ids, c); };
     }},
    {"image tiles",
     [](const std::filesystem::path& folder) -> std::function<std::vector<float>(const Computation&)> {
         writeSigLIP2VisionModel(folder / "vision.gguf", SigLIP2VisionShape::tiny(), 5);
         std::shared_ptr<SigLIP2VisionModel> model = SigLIP2VisionModel::load(folder / "vision.gguf");
         auto images = std::make_shared<std::vector<std::vector<uint8_t>>>();
         for (unsigned i = 0; i < 4; ++i) images->push_back(seededImage(model->imageSize(), 100 + i));
         return [model, images](const Computation& c) {
             std::vector<const uint8_t*> batch;
             for (const auto& image : *images) batch.push_back(image.data());
             std::vector<float> all;
             for (const auto& vector : model->encode(batch, c)) all.insert(all.end(), vector.begin(), vector.end());
             return all;
         };
     }},
    {"encoder text",
     [](const std::filesystem::path& folder) -> std::function<std::vector<float>(const Computation&)> {
         writeSigLIP2TextModel(folder / "encoder.gguf", SigLIP2TextShape::tiny(), 9);
         std::shared_ptr<SigLIP2TextModel> model = SigLIP2TextModel::load(folder / "encoder.gguf");
         std::vector<int32_t> ids(static_cast<size_t>(model->contextLength()), 1);
         for (size_t i = 0; i < ids.size(); i += 3) ids[i] = static_cast<int32_t>(i % model->vocabularySize());
         return [model, ids](const Computation& c) { return model->encode(ids, c); };
     }},
};

void expectSame(const std::vector<float>& got, const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << "at " << i;
}

class ContendedComputationTest : public glimmerdeck::test::TempRootTest {
protected:
    std::filesystem::path folder() const { return root().toStdString(); }
};

// ggml's threads meet at a spinning barrier after every operation: with each core held by another
// thread they must still all arrive, and the numbers must not depend on how many ran.
TEST_F(ContendedComputationTest, EveryCoreHeldByOtherThreadsChangesNeitherTheEndNorTheResult) {
    for (const ModelRun& run : runs) {
        SCOPED_TRACE(run.name);
        const auto compute = run.make(folder());
        const auto alone = compute(Computation{1, {}});
        const BusyCores busy;
        expectSame(compute(Computation{}), alone);     // every thread of the model's pool
        expectSame(compute(Computation{2, {}}), alone); // fewer
    }
}

// A computation stopped midway leaves no result and no trace: the next one gives what it would have.
TEST_F(ContendedComputationTest, AnInterruptedComputationCanBeRunAgain) {
    for (const ModelRun& run : runs) {
        SCOPED_TRACE(run.name);
        const auto compute = run.make(folder());
        const auto whole = compute(Computation{});
        int asked = 0;
        EXPECT_THROW(compute(Computation{0, [&] { return ++asked >= 3; }}), InferenceInterrupted);
        EXPECT_EQ(asked, 3) << "stopped at the first check that said so";
        expectSame(compute(Computation{}), whole);
        expectSame(compute(Computation{0, [] { return false; }}), whole);
    }
}

} // namespace
