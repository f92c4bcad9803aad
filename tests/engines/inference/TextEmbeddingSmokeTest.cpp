/*
 * Runs tiny Qwen3 embedding models with random weights through LlamaEmbeddingModel and checks the
 * pooled vectors. The tests write a GGUF file, load it, and embed token ids that are given
 * directly or come from tokenize. One test reads the file's metadata with the gguf functions
 * alone, another compares F16 and Q8_0 weights with F32. The strictest one recomputes the whole
 * decoder in double precision from the weights in the same file and compares the result value by
 * value.
 */
#include "ReferenceMath.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/TinyGguf.h"
#include "support/TempRoot.h"

#include <gguf.h>
#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <type_traits>

using namespace glimmerdeck::inference;
namespace ref = glimmerdeck::inference::reference;

namespace {

// It owns the runtime's model, context and threads: a copy would free them twice.
static_assert(!std::is_copy_constructible_v<LlamaEmbeddingModel>);
static_assert(!std::is_copy_assignable_v<LlamaEmbeddingModel>);

class TextEmbeddingSmokeTest : public glimmerdeck::test::TempRootTest {
protected:
    std::filesystem::path file(const char* name) const { return path(QString::fromUtf8(name)).toStdString(); }
};

TEST_F(TextEmbeddingSmokeTest, generatedModelHasValidMetadata) {
    // The local variable hides the method of the same name, hence the this->.
    const auto file = this->file("tiny.gguf");
    writeQwen3EmbeddingModel(file, Qwen3EmbeddingShape::tiny(), 1);
    // The first field is no_alloc: only metadata and tensor descriptions are read, not the
    // weights. With a null second field no ggml context is created, so ctx is all there is to
    // free.
    gguf_init_params params{true, nullptr};
    gguf_context* ctx = gguf_init_from_file(file.c_str(), params);
    // Fatal, because every call below reads through ctx.
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(gguf_get_val_str(ctx, gguf_find_key(ctx, "general.architecture")), "qwen3");
    EXPECT_EQ(gguf_get_val_u32(ctx, gguf_find_key(ctx, "qwen3.embedding_length")), 64u);
    EXPECT_EQ(gguf_get_arr_n(ctx, gguf_find_key(ctx, "tokenizer.ggml.tokens")), 268u);
    // Two tensors stand outside the blocks, the token embedding and the output norm. Each of the
    // two blocks has eleven: four attention projections, the q and k norms, three feed-forward
    // matrices and the two norms before attention and feed-forward. That makes 24.
    EXPECT_EQ(gguf_get_n_tensors(ctx), 2 + 2 * 11);
    EXPECT_EQ(gguf_get_val_u32(ctx, gguf_find_key(ctx, "general.file_type")), static_cast<uint32_t>(LLAMA_FTYPE_ALL_F32));
    gguf_free(ctx);
}

// F16 and Q8_0 weights against F32 on the same random weights: the file says its type the way
// llama.cpp reads it, stores its matrices in it, and the pooled vectors stay close to the F32 ones
// without equalling them.
struct WeightType {
    ggml_type type;
    // The file-wide label in general.file_type. It belongs to another enum than the tensor type
    // above, so the two values need not be the same number and are checked separately.
    llama_ftype fileType;
    double minCosine;
};

class TextEmbeddingWeightTypes : public TextEmbeddingSmokeTest, public ::testing::WithParamInterface<WeightType> {};

TEST_P(TextEmbeddingWeightTypes, pooledVectorsStayCloseToF32) {
    const auto [type, fileType, minCosine] = GetParam();
    auto shape = Qwen3EmbeddingShape::tiny();
    // Both files are written with seed 21, so they differ in the stored type but not in the random
    // weights behind it.
    writeQwen3EmbeddingModel(file("f32.gguf"), shape, 21);
    shape.matrixType = type;
    writeQwen3EmbeddingModel(file("typed.gguf"), shape, 21);
    const auto f = GgufFile::load(file("typed.gguf"));
    EXPECT_EQ(f.u32("general.file_type"), static_cast<uint32_t>(fileType));
    for (const char* name : {"token_embd.weight", "blk.0.attn_q.weight", "blk.1.ffn_down.weight"})
        EXPECT_EQ(f.matrix(name, {-1, -1})->type, type) << name;

    auto f32 = LlamaEmbeddingModel::load(file("f32.gguf"), 64, 2);
    auto typed = LlamaEmbeddingModel::load(file("typed.gguf"), 64, 2);
    // Sequences of 3, 7 and 15 tokens. Each ends in 265, the end-of-text id that tokenize appends,
    // because the vector is taken from the last token.
    for (const auto& ids : std::vector<std::vector<int32_t>>{
             {260, 264, 265}, {260, 264, 12, 99, 200, 7, 265}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 265}}) {
        const auto got = typed->embed(ids), want = f32->embed(ids);
        EXPECT_GE(ref::cosine(got, want), minCosine) << ids.size() << " tokens";
        EXPECT_NE(got, want) << ids.size() << " tokens";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, TextEmbeddingWeightTypes,
                         ::testing::Values(WeightType{GGML_TYPE_F16, LLAMA_FTYPE_MOSTLY_F16, 0.99999},
                                           WeightType{GGML_TYPE_Q8_0, LLAMA_FTYPE_MOSTLY_Q8_0, 0.9995}),
                         [](const auto& info) { return std::string(ggml_type_name(info.param.type)); });

TEST_F(TextEmbeddingSmokeTest, tinyModelGivesFinitePooledVector) {
    const auto file = this->file("tiny.gguf");
    writeQwen3EmbeddingModel(file, Qwen3EmbeddingShape::tiny(), 1);
    auto model = LlamaEmbeddingModel::load(file, 64, 2);
    ASSERT_EQ(model->dimension(), 64);

    const auto ids = model->tokenize("hello world");
    // "hello" and " world" are whole merged tokens; the vocabulary appends end-of-text.
    EXPECT_EQ(ids, (std::vector<int32_t>{260, 264, 265}));

    const auto vector = model->embed(ids);
    ASSERT_EQ(vector.size(), 64u);
    double norm = 0;
    for (float v : vector) {
        // The sum below cannot replace this check, since an infinite norm is also greater than 0.
        ASSERT_TRUE(std::isfinite(v));
        norm += double(v) * v;
    }
    EXPECT_GT(norm, 0.0);

    // Same input, same output; a different text gives a different vector.
    EXPECT_EQ(model->embed(ids), vector);
    EXPECT_NE(model->embed(model->tokenize("hello")), vector);
}

} // namespace

namespace {

// The decoder in double precision: RMS norms, per-head q/k norms, rotary positions (halves
// rotated), grouped causal attention, SwiGLU; the pooled output is the final norm of the last token.
ref::Vec referenceLastToken(const GgufFile& f, const Qwen3EmbeddingShape& s, const std::vector<int32_t>& ids) {
    const size_t d = static_cast<size_t>(s.embedding), hd = static_cast<size_t>(s.headDim);
    const size_t heads = static_cast<size_t>(s.heads), kvHeads = static_cast<size_t>(s.kvHeads);
    // The reference uses these two constants directly and does not read them from the file, so
    // they have to agree with what the model is run with.
    const double eps = 1e-6, base = 1000000.0;
    const ref::Vec tok = ref::values(f, "token_embd.weight");
    ref::Mat x;
    // The embedding table is flat with d values per token; id 2 covers the values from 2 * d up
    // to, but not including, 3 * d.
    for (auto id : ids) x.emplace_back(tok.begin() + id * static_cast<long>(d), tok.begin() + (id + 1) * static_cast<long>(d));
    auto rope = [&](ref::Vec& v, size_t nHeads, size_t pos) {
        for (size_t h = 0; h < nHeads; ++h)
            for (size_t i = 0; i < hd / 2; ++i) {
                // Entry i of a head is paired with entry i + hd / 2, and the angle shrinks as i
                // grows. For hd = 16, i = 4 and position 3 it is 3 * 1000000^-0.5 = 0.003. At
                // position 0 all angles are 0 and the vector stays as it is.
                const double theta = static_cast<double>(pos) * std::pow(base, -2.0 * static_cast<double>(i) / static_cast<double>(hd));
                double& a = v[h * hd + i];
                double& b = v[h * hd + i + hd / 2];
                // a and b refer into the vector, and b's new value needs the old a, which the next
                // line overwrites.
                const double a0 = a, b0 = b;
                a = a0 * std::cos(theta) - b0 * std::sin(theta);
                b = a0 * std::sin(theta) + b0 * std::cos(theta);
            }
    };
    // Each head is normalized on its own slice of hd values, and all heads share the one weight
    // vector w. A norm over the whole of v would mix the heads.
    auto headNorm = [&](ref::Vec& v, size_t nHeads, const ref::Vec& w) {
        for (size_t h = 0; h < nHeads; ++h) {
            ref::Vec part(v.begin() + static_cast<long>(h * hd), v.begin() + static_cast<long>((h + 1) * hd));
            part = ref::rmsNorm(part, w, eps);
            std::copy(part.begin(), part.end(), v.begin() + static_cast<long>(h * hd));
        }
    };
    for (int64_t l = 0; l < s.layers; ++l) {
        auto w = [&](const char* n) { return ref::values(f, "blk." + std::to_string(l) + "." + n); };
        const ref::Vec an = w("attn_norm.weight"), qw = w("attn_q.weight"), kw = w("attn_k.weight"), vw = w("attn_v.weight"),
                       ow = w("attn_output.weight"), qn = w("attn_q_norm.weight"), kn = w("attn_k_norm.weight"),
                       fn = w("ffn_norm.weight"), gw = w("ffn_gate.weight"), uw = w("ffn_up.weight"), dw = w("ffn_down.weight");
        ref::Mat q, k, v;
        for (size_t p = 0; p < x.size(); ++p) {
            // The norm goes into a copy; x[p] keeps the plain value, to which the attention output
            // is added later.
            const ref::Vec h = ref::rmsNorm(x[p], an, eps);
            ref::Vec qp = ref::linear(qw, nullptr, h, heads * hd), kp = ref::linear(kw, nullptr, h, kvHeads * hd);
            // Norm first, then rotation. The norm's weights scale each entry differently, so
            // rotating first would give other numbers. Values, further down, get neither.
            headNorm(qp, heads, qn);
            headNorm(kp, kvHeads, kn);
            rope(qp, heads, p);
            rope(kp, kvHeads, p);
            q.push_back(qp);
            k.push_back(kp);
            v.push_back(ref::linear(vw, nullptr, h, kvHeads * hd));
        }
        // Runs after the loop because a token looks at the keys and values of the tokens before
        // it. All rows of a are finished before any x[p] changes.
        const ref::Mat a = ref::attention(q, k, v, heads, kvHeads, true);
        for (size_t p = 0; p < x.size(); ++p) {
            const ref::Vec o = ref::linear(ow, nullptr, a[p], d);
            for (size_t c = 0; c < d; ++c) x[p][c] += o[c];
            // Reads x[p] with the attention output already added; the feed-forward part builds on
            // attention and does not run beside it.
            const ref::Vec h = ref::rmsNorm(x[p], fn, eps);
            ref::Vec g = ref::linear(gw, nullptr, h, static_cast<size_t>(s.feedForward));
            const ref::Vec u = ref::linear(uw, nullptr, h, static_cast<size_t>(s.feedForward));
            // The gate passes through SiLU and scales the second projection entry by entry, so
            // both must have the feed-forward width.
            for (size_t i = 0; i < g.size(); ++i) g[i] = ref::silu(g[i]) * u[i];
            const ref::Vec down = ref::linear(dw, nullptr, g, d);
            for (size_t c = 0; c < d; ++c) x[p][c] += down[c];
        }
    }
    // The vector is not scaled to unit length, and embed is held against it as it stands.
    return ref::rmsNorm(x.back(), ref::values(f, "output_norm.weight"), eps);
}

TEST_F(TextEmbeddingSmokeTest, lastTokenPoolingMatchesReference) {
    const auto shape = Qwen3EmbeddingShape::tiny();
    const auto file = this->file("tiny.gguf");
    writeQwen3EmbeddingModel(file, shape, 21);
    auto model = LlamaEmbeddingModel::load(file, 64, 2);
    const std::vector<int32_t> ids{260, 264, 12, 99, 200, 7, 265};
    const auto got = model->embed(ids);
    const auto weights = GgufFile::load(file);
    const auto want = referenceLastToken(weights, shape, ids);
    ASSERT_EQ(got.size(), want.size());
    // Absolute tolerance for values up to 1, relative for larger ones: 1e-4 at 0.3, 5e-4 at 5.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0, std::abs(want[i]))) << i;
}

} // namespace
