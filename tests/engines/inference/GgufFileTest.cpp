#include "ReferenceMath.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/GgufWriter.h"
#include "engines/inference/InferenceError.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

using namespace glimmerdeck::inference;

namespace {

class GgufFileTest : public glimmerdeck::test::TempRootTest {
protected:
    std::filesystem::path file(const char* name) const { return path(QString::fromUtf8(name)).toStdString(); }
};

// Each weight type is written with ggml's encoding and read back as a matrix, within the type's
// precision for values below 2 in magnitude: F16 rounds to 11 significant bits; Q8_0 to half a step
// of its block's scale max|x| / 127, a scale itself rounded to F16.
TEST_F(GgufFileTest, weightTypesRoundTripAsMatrices) {
    const std::vector<std::pair<ggml_type, double>> types{
        {GGML_TYPE_F32, 0.0}, {GGML_TYPE_F16, 2.0 / 2048}, {GGML_TYPE_Q8_0, 2.0 * (0.5 + 127.0 / 2048) / 127}};
    GgufWriter w;
    for (const auto& [type, _] : types) w.addTensor(ggml_type_name(type), {64, 3}, type, uniformFill(7, 2.0f));
    w.write(file("weights.gguf"));
    std::vector<float> source(64 * 3);
    uniformFill(7, 2.0f)(source.data(), static_cast<int64_t>(source.size()));

    const auto f = GgufFile::load(file("weights.gguf"));
    for (const auto& [type, tolerance] : types) {
        EXPECT_EQ(f.matrix(ggml_type_name(type), {64, 3})->type, type);
        const auto values = glimmerdeck::inference::reference::values(f, ggml_type_name(type));
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], source[i], tolerance) << ggml_type_name(type) << " at " << i;
    }
}

// Norms, biases and position embeddings feed element-wise ops, which take F32 only: any other type
// is a broken file, reported as such rather than left to abort inside ggml.
TEST_F(GgufFileTest, onlyMatricesMayHaveAWeightType) {
    GgufWriter w;
    w.addTensor("f32", {32, 2}, GGML_TYPE_F32, uniformFill(1, 1.0f));
    w.addTensor("f16", {32, 2}, GGML_TYPE_F16, uniformFill(2, 1.0f));
    w.addTensor("q8_0", {32, 2}, GGML_TYPE_Q8_0, uniformFill(3, 1.0f));
    w.write(file("mixed.gguf"));
    const auto f = GgufFile::load(file("mixed.gguf"));
    EXPECT_NO_THROW(f.tensor("f32", {32, 2}));
    EXPECT_THROW(f.tensor("f16", {32, 2}), InferenceError);
    EXPECT_THROW(f.tensor("q8_0", {32, 2}), InferenceError);
    EXPECT_THROW(f.matrix("q8_0", {32, 3}), InferenceError);
}

// The halves a load widens hold exactly the stored values as F32; the others keep their stored type, and a
// widened tensor is still no F32 tensor of the file's own.
TEST_F(GgufFileTest, namedHalvesAreWidenedExactly) {
    GgufWriter w;
    w.addTensor("wide", {64, 3}, GGML_TYPE_F16, uniformFill(4, 2.0f));
    w.addTensor("kept", {64, 3}, GGML_TYPE_F16, uniformFill(5, 2.0f));
    w.addTensor("quantized", {64, 3}, GGML_TYPE_Q8_0, uniformFill(6, 2.0f));
    w.write(file("halves.gguf"));
    const auto stored = GgufFile::load(file("halves.gguf"));
    const auto widened =
        GgufFile::load(file("halves.gguf"), [](const std::string& name) { return name != "kept"; });

    EXPECT_EQ(widened.matrix("wide", {64, 3})->type, GGML_TYPE_F32);
    EXPECT_EQ(widened.matrix("kept", {64, 3})->type, GGML_TYPE_F16);
    EXPECT_EQ(widened.matrix("quantized", {64, 3})->type, GGML_TYPE_Q8_0);
    for (const char* name : {"wide", "kept", "quantized"})
        EXPECT_EQ(glimmerdeck::inference::reference::values(widened, name),
                  glimmerdeck::inference::reference::values(stored, name))
            << name;
    EXPECT_EQ(widened.tensorBytes() - stored.tensorBytes(), 64u * 3 * 2);
    EXPECT_THROW(widened.tensor("wide", {64, 3}), InferenceError);
}

TEST_F(GgufFileTest, writerRefusesRowsOfPartialBlocks) {
    GgufWriter w;
    EXPECT_THROW(w.addTensor("q", {48, 2}, GGML_TYPE_Q8_0, uniformFill(1, 1.0f)), InferenceError);
    EXPECT_THROW(w.addTensor("q", {48, 2}, GGML_TYPE_Q4_0, uniformFill(1, 1.0f)), InferenceError);
    EXPECT_NO_THROW(w.addTensor("h", {48, 2}, GGML_TYPE_F16, uniformFill(1, 1.0f)));
    EXPECT_NO_THROW(w.addTensor("q", {64, 2}, GGML_TYPE_Q4_0, uniformFill(1, 1.0f)));
}

TEST_F(GgufFileTest, writerRefusesTypesItDoesNotQuantize) {
    GgufWriter w;
    EXPECT_THROW(w.addTensor("k", {256, 2}, GGML_TYPE_Q4_K, uniformFill(1, 1.0f)), InferenceError);
    EXPECT_THROW(w.addTensor("i", {32, 2}, GGML_TYPE_I32, uniformFill(1, 1.0f)), InferenceError);
}

} // namespace
