/*
 * Checks the SigLIP2 image and text encoders against the same computation written out in double
 * precision. Small models with random weights are written to GGUF files under the fixture's root,
 * loaded through the model classes and run with encode. The reference reads its weights from the
 * same file as the model, so a mismatch points at the graph rather than at the weights. Other
 * tests hold the encoders against themselves, batched against single images and F16 or Q8_0
 * against F32, and the fused GELU node against its formula. The last ones expect InferenceError
 * for unusable ids and files.
 */
#include "ReferenceMath.h"

#include "engines/inference/GeluTanh.h"
#include "engines/inference/InferenceError.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "support/TempRoot.h"

#include <ggml-backend.h>
#include <gtest/gtest.h>

#include <random>

using namespace glimmerdeck::inference;
namespace ref = glimmerdeck::inference::reference;

namespace {

class SigLIP2GraphTest : public glimmerdeck::test::TempRootTest {
protected:
    std::filesystem::path file(const char* name) const { return path(QString::fromUtf8(name)).toStdString(); }
};

// Interleaved RGB, three bytes per pixel. The standard fixes the output of mt19937 for a given
// seed, so an image is the same on every platform and a failure can be repeated.
std::vector<uint8_t> randomImage(int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> rgb(static_cast<size_t>(side) * side * 3);
    for (auto& v : rgb) v = static_cast<uint8_t>(rng() & 0xFF);
    return rgb;
}

// The whole image tower in double precision; its vector is of unit length.
ref::Vec referenceImageVector(const GgufFile& f, const SigLIP2VisionShape& s, const std::vector<uint8_t>& rgb) {
    const size_t d = static_cast<size_t>(s.width), p = static_cast<size_t>(s.patchSize);
    const size_t side = static_cast<size_t>(s.imageSize / s.patchSize), img = static_cast<size_t>(s.imageSize);
    const double eps = 1e-6;
    const ref::Vec pw = ref::values(f, "v.patch_embd.weight"), pb = ref::values(f, "v.patch_embd.bias"),
                   pos = ref::values(f, "v.position_embd.weight");
    ref::Mat h;
    for (size_t py = 0; py < side; ++py)
        for (size_t px = 0; px < side; ++px) {
            // The image is interleaved, but the patch vector is planar: all of channel 0 row by
            // row, then channels 1 and 2, which is the order the weights expect. Bytes are mapped
            // from 0..255 to -1..1; 51 becomes (0.2 - 0.5) / 0.5 = -0.6.
            ref::Vec patch;
            for (size_t c = 0; c < 3; ++c)
                for (size_t y = 0; y < p; ++y)
                    for (size_t x = 0; x < p; ++x)
                        patch.push_back((rgb[((py * p + y) * img + px * p + x) * 3 + c] / 255.0 - 0.5) / 0.5);
            ref::Vec e = ref::linear(pw, &pb, patch, d);
            // Patches count row by row, and the flat position table holds d values for each: with
            // 4 patches a side, the patch at py 1, px 2 has index 6 and starts at pos[6 * d].
            const size_t index = py * side + px;
            for (size_t c = 0; c < d; ++c) e[c] += pos[index * d + c];
            h.push_back(e);
        }
    for (int64_t l = 0; l < s.layers; ++l)
        h = ref::encoderBlock(f, "v.blk." + std::to_string(l) + ".", h, static_cast<size_t>(s.heads), eps);
    // Runs even when there are no blocks, in which case it normalizes the bare patch embeddings.
    for (auto& row : h) row = ref::layerNorm(row, ref::values(f, "v.post_ln.weight"), ref::values(f, "v.post_ln.bias"), eps);

    auto w = [&](const char* n) { return ref::values(f, std::string("v.head.") + n); };
    const ref::Vec qb = w("attn_q.bias"), kb = w("attn_k.bias"), vb = w("attn_v.bias"), ob = w("attn_out.bias");
    const ref::Vec kw = w("attn_k.weight"), vw = w("attn_v.weight");
    // The pooling head has a single query, made from the learned probe, while keys and values come
    // from the patches. Attention therefore returns one row, a[0], whatever the number of patches.
    ref::Mat q{ref::linear(w("attn_q.weight"), &qb, w("probe"), d)}, k, v;
    for (const auto& row : h) {
        k.push_back(ref::linear(kw, &kb, row, d));
        v.push_back(ref::linear(vw, &vb, row, d));
    }
    const ref::Mat a = ref::attention(q, k, v, static_cast<size_t>(s.heads), static_cast<size_t>(s.heads), false);
    ref::Vec pooled = ref::linear(w("attn_out.weight"), &ob, a[0], d);
    const ref::Vec ub = w("ffn_up.bias"), db = w("ffn_down.bias");
    // Only the input of the MLP is normalized; pooled itself stays as it is, because the MLP's
    // output is added to it below. The hidden width is taken from the length of the bias.
    ref::Vec up = ref::linear(w("ffn_up.weight"), &ub, ref::layerNorm(pooled, w("ln.weight"), w("ln.bias"), eps), ub.size());
    for (double& u : up) u = ref::geluTanh(u);
    const ref::Vec down = ref::linear(w("ffn_down.weight"), &db, up, d);
    for (size_t c = 0; c < d; ++c) pooled[c] += down[c];
    return ref::unitLength(pooled);
}

void expectClose(const std::vector<float>& got, const ref::Vec& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::abs(want[i]))) << "at " << i;
}

// Zero blocks isolates patch embedding, positions, final norm and the pooling head; two blocks add
// the attention and MLP of the encoder blocks.
class VisionLayers : public SigLIP2GraphTest, public ::testing::WithParamInterface<int> {};

TEST_P(VisionLayers, imageVectorMatchesReference) {
    SigLIP2VisionShape shape = SigLIP2VisionShape::tiny();
    // Set before the file is written, and the same shape goes to the reference, so that both run
    // the same number of blocks.
    shape.layers = GetParam();
    writeSigLIP2VisionModel(file("vision.gguf"), shape, 3);
    auto model = SigLIP2VisionModel::load(file("vision.gguf"), 2);
    ASSERT_EQ(model->imageSize(), 32);
    ASSERT_EQ(model->dimension(), 32);
    const auto image = randomImage(32, 11);
    const auto got = model->encode({image.data()});
    ASSERT_EQ(got.size(), 1u);
    const auto reference = GgufFile::load(file("vision.gguf"));
    expectClose(got[0], referenceImageVector(reference, shape, image), 1e-4);
    // Checked apart from the comparison above, whose 1e-4 per component would let a larger error
    // of the length through.
    EXPECT_NEAR(ref::norm(got[0]), 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Blocks, VisionLayers, ::testing::Values(0, 2));

TEST_F(SigLIP2GraphTest, batchedImagesMatchSingleEvaluations) {
    writeSigLIP2VisionModel(file("vision.gguf"), SigLIP2VisionShape::tiny(), 5);
    auto model = SigLIP2VisionModel::load(file("vision.gguf"), 2);
    std::vector<std::vector<uint8_t>> images;
    for (unsigned i = 0; i < 4; ++i) images.push_back(randomImage(32, 100 + i));
    std::vector<const uint8_t*> all;
    // The batch is a list of bare pointers into images, which has to outlive the encode call.
    for (const auto& img : images) all.push_back(img.data());
    const auto batched = model->encode(all);
    ASSERT_EQ(batched.size(), 4u);
    for (size_t i = 0; i < images.size(); ++i) {
        const auto single = model->encode({images[i].data()});
        // Near and not equal, because evaluating a batch may round differently from evaluating one
        // image.
        for (size_t c = 0; c < single[0].size(); ++c) EXPECT_NEAR(batched[i][c], single[0][c], 1e-5);
    }
    // An encoder that ignored its input would pass the loop above; two different images must also
    // give different vectors.
    EXPECT_NE(batched[0], batched[1]);
}

TEST_F(SigLIP2GraphTest, textVectorMatchesReference) {
    const auto shape = SigLIP2TextShape::tiny();
    writeSigLIP2TextModel(file("text.gguf"), shape, 9);
    auto model = SigLIP2TextModel::load(file("text.gguf"), 2);
    ASSERT_EQ(model->contextLength(), 64);
    // encode takes exactly 64 ids. The first 20 are random and the other 44 stay 0, which is an
    // ordinary id here: the reference embeds those positions and runs them through the blocks like
    // the rest.
    std::vector<int32_t> ids(64, 0);
    std::mt19937 rng(4);
    // Keeps the ids within 0..292; 293 is the first one the encoder refuses.
    for (int i = 0; i < 20; ++i) ids[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % 293);
    const auto got = model->encode(ids);

    const auto f = GgufFile::load(file("text.gguf"));
    const size_t d = static_cast<size_t>(shape.width);
    const ref::Vec tok = ref::values(f, "t.token_embd.weight"), pos = ref::values(f, "t.position_embd.weight");
    ref::Mat h;
    for (size_t i = 0; i < ids.size(); ++i) {
        ref::Vec e(d);
        for (size_t c = 0; c < d; ++c) e[c] = tok[static_cast<size_t>(ids[i]) * d + c] + pos[i * d + c];
        h.push_back(e);
    }
    for (int64_t l = 0; l < shape.layers; ++l)
        h = ref::encoderBlock(f, "t.blk." + std::to_string(l) + ".", h, static_cast<size_t>(shape.heads), 1e-6);
    // The text is pooled from the last position, 63. It holds a filling 0, so what it knows of the
    // 20 random ids has reached it through attention alone.
    const ref::Vec last = ref::layerNorm(h.back(), ref::values(f, "t.final_ln.weight"), ref::values(f, "t.final_ln.bias"), 1e-6);
    const ref::Vec hb = ref::values(f, "t.head.bias");
    const ref::Vec projected = ref::linear(ref::values(f, "t.head.weight"), &hb, last, static_cast<size_t>(shape.outputs));
    // Without this distance from 1, an encoder that left out the final scaling could still pass
    // the comparison below.
    EXPECT_GT(std::abs(ref::norm(projected) - 1.0), 0.1); // the head's own output is not of unit length
    expectClose(got, ref::unitLength(projected), 1e-4);
    EXPECT_NEAR(ref::norm(got), 1.0, 1e-6);
}

// The F16 and Q8_0 weight types against F32 on the same random weights: the matrices are stored in
// that type (loading checks that the vectors stay F32), and the outputs stay close to the F32 ones
// without equalling them.
struct WeightType {
    ggml_type type;
    // Lowest cosine accepted between a vector from the typed file and its F32 counterpart.
    double minCosine;
};

class WeightTypes : public SigLIP2GraphTest, public ::testing::WithParamInterface<WeightType> {
protected:
    // The model from one seed as "f32.gguf" and, in the type under test, as "typed.gguf".
    template <typename Shape, typename Write>
    void writeBoth(Shape shape, Write write, std::initializer_list<const char*> matrices) {
        // The shape is a copy, so changing matrixType for the second file does not reach the
        // caller. The write function must use one seed for both calls; otherwise the files would
        // differ in more than their type.
        write(file("f32.gguf"), shape);
        shape.matrixType = GetParam().type;
        write(file("typed.gguf"), shape);
        const auto f = GgufFile::load(file("typed.gguf"));
        for (const char* name : matrices) EXPECT_EQ(f.matrix(name, {-1, -1})->type, GetParam().type) << name;
    }
};

TEST_P(WeightTypes, imageVectorsStayCloseToF32) {
    // The names take in the patch embedding, the second encoder block and the pooling head, so
    // that a part of the tower written in another type shows up.
    writeBoth(SigLIP2VisionShape::tiny(),
              [](const std::filesystem::path& f, const SigLIP2VisionShape& s) { writeSigLIP2VisionModel(f, s, 3); },
              {"v.patch_embd.weight", "v.blk.1.attn_k.weight", "v.blk.1.ffn_down.weight", "v.head.ffn_up.weight"});

    std::vector<std::vector<uint8_t>> images;
    std::vector<const uint8_t*> batch;
    for (unsigned i = 0; i < 4; ++i) images.push_back(randomImage(32, 40 + i));
    for (const auto& image : images) batch.push_back(image.data());
    const auto want = SigLIP2VisionModel::load(file("f32.gguf"), 2)->encode(batch);
    const auto got = SigLIP2VisionModel::load(file("typed.gguf"), 2)->encode(batch);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_GE(ref::cosine(got[i], want[i]), GetParam().minCosine) << "image " << i;
        // Equal vectors would mean that the weight type had no effect on the computation, and the
        // cosine check would then prove nothing.
        EXPECT_NE(got[i], want[i]) << "image " << i;
    }
}

TEST_P(WeightTypes, textVectorsStayCloseToF32) {
    writeBoth(SigLIP2TextShape::tiny(),
              [](const std::filesystem::path& f, const SigLIP2TextShape& s) { writeSigLIP2TextModel(f, s, 9); },
              {"t.token_embd.weight", "t.blk.0.attn_q.weight", "t.head.weight"});

    auto f32 = SigLIP2TextModel::load(file("f32.gguf"), 2);
    auto typed = SigLIP2TextModel::load(file("typed.gguf"), 2);
    std::mt19937 rng(12);
    for (int text = 0; text < 4; ++text) {
        std::vector<int32_t> ids(64, 0);
        // The four texts have 10, 20, 30 and 40 random ids, with zeros up to 64.
        for (int i = 0; i < 10 + 10 * text; ++i) ids[static_cast<size_t>(i)] = static_cast<int32_t>(rng() % 293);
        const auto got = typed->encode(ids), want = f32->encode(ids);
        EXPECT_GE(ref::cosine(got, want), GetParam().minCosine) << "text " << text;
        EXPECT_NE(got, want) << "text " << text;
    }
}

// Q8_0 gets the looser bound because eight bits with a scale per block keep less of a weight than
// a half float does. The type names serve as test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Types, WeightTypes,
                         ::testing::Values(WeightType{GGML_TYPE_F16, 0.99999}, WeightType{GGML_TYPE_Q8_0, 0.9995}),
                         [](const auto& info) { return std::string(ggml_type_name(info.param.type)); });

// The fused node against the formula in double precision, over rows split unevenly between threads: from
// the saturated tails through the curved middle around zero.
TEST(GeluTanh, fusedNodeMatchesTheFormula) {
    // 37 is odd, so a loop that takes several values at a time is left with a remainder in each
    // row, and 11 rows cannot be shared equally by 3 threads.
    constexpr int64_t width = 37, rows = 11;
    std::vector<float> x(width * rows), bias(width);
    for (int64_t i = 0; i < width; ++i) bias[static_cast<size_t>(i)] = 0.25f * static_cast<float>(i % 5) - 0.5f;
    // The bias is taken off again so that the sums, not the inputs, run evenly from -12 to 12. For
    // i = 0 the bias is -0.5 and x is -11.5, which add up to -12.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = -12.0f + 24.0f * static_cast<float>(i) / static_cast<float>(x.size() - 1) - bias[i % width];
    GraphRunner runner(3);
    ggml_context* ctx = runner.beginGraph();
    ggml_tensor* in = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, width, rows);
    ggml_tensor* b = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, width);
    // The input and output flags keep the graph allocator from reusing the memory of these tensors
    // for others; out is still read after the run.
    ggml_set_input(in);
    ggml_set_input(b);
    ggml_tensor* out = geluTanhOfSum(ctx, in, b);
    ggml_set_output(out);
    ggml_cgraph* graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, out);
    // ggml_backend_tensor_set needs a tensor that already has a buffer, hence the copying in the
    // callback handed to run instead of right after creation.
    runner.run(graph, {}, [&] {
        ggml_backend_tensor_set(in, x.data(), 0, x.size() * sizeof(float));
        ggml_backend_tensor_set(b, bias.data(), 0, bias.size() * sizeof(float));
    });
    std::vector<float> got(x.size());
    ggml_backend_tensor_get(out, got.data(), 0, got.size() * sizeof(float));
    for (size_t i = 0; i < x.size(); ++i) {
        // The sum is formed anew from the stored floats, so the rounding made while filling x does
        // not count against the node.
        const double v = double(x[i]) + double(bias[i % width]);
        EXPECT_NEAR(got[i], ref::geluTanh(v), 1e-6 * std::max(1.0, std::abs(v))) << "at " << v;
    }
}

TEST_F(SigLIP2GraphTest, textEncoderRejectsWrongLengthAndForeignIds) {
    writeSigLIP2TextModel(file("text.gguf"), SigLIP2TextShape::tiny(), 9);
    auto model = SigLIP2TextModel::load(file("text.gguf"), 1);
    // One id short of the context length: short input is refused, not filled up.
    EXPECT_THROW(model->encode(std::vector<int32_t>(63, 0)), InferenceError);
    std::vector<int32_t> ids(64, 0);
    // The length is right and the other ids are valid, so only this one can cause the refusal.
    ids[3] = 293;
    EXPECT_THROW(model->encode(ids), InferenceError);
}

TEST_F(SigLIP2GraphTest, wrongFileKindIsRejected) {
    writeSigLIP2TextModel(file("text.gguf"), SigLIP2TextShape::tiny(), 9);
    // The file is readable GGUF, but of a text model, so the refusal has to come from its content.
    // The second path was never written.
    EXPECT_THROW(SigLIP2VisionModel::load(file("text.gguf")), InferenceError);
    EXPECT_THROW(SigLIP2VisionModel::load(file("missing.gguf")), InferenceError);
}

} // namespace
