/*
 * Runs the image and text towers on the CPU as ggml graphs. Loading opens a GGUF file, checks its
 * architecture string, reads the sizes from its metadata, then looks up the weights by name with
 * the shapes those sizes demand. An encode call starts a graph with beginGraph, chains the
 * operations, hands the graph to run, which allocates, fills the inputs and computes in that
 * order, and copies the output out. The calls on one model share a GraphRunner whose graph memory
 * is reused, so they must come one after another, and no graph tensor may be kept past the next
 * call.
 */
#include "engines/inference/SigLIP2Encoders.h"

#include "engines/inference/CpuThreadpool.h"
#include "engines/inference/GeluTanh.h"
#include "engines/inference/InferenceError.h"

#include <ggml-alloc.h>
#include <ggml-cpu.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace glimmerdeck::inference {

namespace {

// ggml_norm only centres and scales along the first dimension; the learned gain and bias, both
// [d], are then broadcast over positions and batch.
ggml_tensor* layerNorm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b, float eps) {
    return ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, eps), w), b);
}

// ggml_mul_mat takes the weight first and sums over the first dimension of both operands: w [in,
// out] with x [in, n, B] gives [out, n, B].
ggml_tensor* linear(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b) {
    return ggml_add(ctx, ggml_mul_mat(ctx, w, x), b);
}

// Each vector (along the first dimension) divided by its Euclidean norm.
ggml_tensor* unitLength(ggml_context* ctx, ggml_tensor* x) { return ggml_l2_norm(ctx, x, 1e-12f); }

// q: [d, nq, B], k and v: [d, nk, B] -> [d, nq, B]; no mask.
ggml_tensor* attention(ggml_context* ctx, ggml_tensor* q, ggml_tensor* k, ggml_tensor* v, int64_t heads) {
    const int64_t d = q->ne[0], nq = q->ne[1], nk = k->ne[1], batch = q->ne[2];
    // Exact, since checkHeads has refused a width that the heads do not divide: 768 over 12 heads
    // gives 64.
    const int64_t hd = d / heads;
    // Q contiguous: the matrix kernels that ggml hands a product to take a strided first operand only.
    ggml_tensor* Q = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, q, hd, heads, nq, batch), 0, 2, 1, 3));
    // K may stay a strided view, being the first operand of its product. The permutation gives
    // [hd, nk, heads, B], so each head is multiplied on its own.
    ggml_tensor* K = ggml_permute(ctx, ggml_reshape_4d(ctx, k, hd, heads, nk, batch), 0, 2, 1, 3);
    // V is turned further, to [nk, hd, heads, B], so that its product with the attention weights
    // sums over the keys. That is a transposed view, which ggml_mul_mat refuses as first operand,
    // hence the copy.
    ggml_tensor* V = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_4d(ctx, v, hd, heads, nk, batch), 1, 2, 0, 3));
    ggml_tensor* kq = ggml_mul_mat(ctx, K, Q); // [nk, nq, heads, B]
    // The softmax runs along the first dimension, the keys, so each query's weights sum to 1. The
    // scale is applied to the scores beforehand: 0.125 for 64 values per head.
    kq = ggml_soft_max_ext(ctx, kq, nullptr, 1.0f / std::sqrt(static_cast<float>(hd)), 0.0f);
    ggml_tensor* kqv = ggml_mul_mat(ctx, V, kq); // [hd, nq, heads, B]
    // Back to [hd, heads, nq, B]. The copy lays the heads of one position side by side; the
    // reshape to d = hd * heads needs contiguous data.
    ggml_tensor* merged = ggml_cont(ctx, ggml_permute(ctx, kqv, 0, 2, 1, 3));
    return ggml_reshape_3d(ctx, merged, d, nq, batch);
}

// Each half adds its result to the x that entered it, not to the normalised copy, which feeds only
// the branch. The shape [d, n, B] is kept, so blocks can be chained.
ggml_tensor* encoderBlock(ggml_context* ctx, ggml_tensor* x, const EncoderBlock& b, int64_t heads, float eps) {
    ggml_tensor* h = layerNorm(ctx, x, b.ln1w, b.ln1b, eps);
    ggml_tensor* a = attention(ctx, linear(ctx, h, b.qw, b.qb), linear(ctx, h, b.kw, b.kb),
                               linear(ctx, h, b.vw, b.vb), heads);
    x = ggml_add(ctx, x, linear(ctx, a, b.ow, b.ob));
    h = layerNorm(ctx, x, b.ln2w, b.ln2b, eps);
    // The widening step does not go through linear: geluTanhOfSum takes the product and its bias
    // as separate arguments.
    h = linear(ctx, geluTanhOfSum(ctx, ggml_mul_mat(ctx, b.upw, h), b.upb), b.downw, b.downb);
    return ggml_add(ctx, x, h);
}

// Looks up `count` blocks by names such as v.blk.0.attn_q.weight; a count of 0 gives an empty
// list. The blocks hold plain pointers that nothing here frees; each model keeps the GgufFile as a
// member beside them.
std::vector<EncoderBlock> loadBlocks(const GgufFile& f, const std::string& prefix, int64_t count, int64_t d,
                                     int64_t ff) {
    std::vector<EncoderBlock> blocks;
    for (int64_t i = 0; i < count; ++i) {
        const std::string p = prefix + "blk." + std::to_string(i) + ".";
        auto t = [&](const char* name, std::vector<int64_t> shape) { return f.tensor(p + name, std::move(shape)); };
        auto m = [&](const char* name, std::vector<int64_t> shape) { return f.matrix(p + name, std::move(shape)); };
        // The braces fill EncoderBlock by position, so this order must follow its field
        // declaration. The four attention weights share the shape [d, d], so a swap among them
        // would not show up as a shape mismatch.
        blocks.push_back({t("ln1.weight", {d}), t("ln1.bias", {d}), m("attn_q.weight", {d, d}), t("attn_q.bias", {d}),
                          m("attn_k.weight", {d, d}), t("attn_k.bias", {d}), m("attn_v.weight", {d, d}),
                          t("attn_v.bias", {d}), m("attn_out.weight", {d, d}), t("attn_out.bias", {d}),
                          t("ln2.weight", {d}), t("ln2.bias", {d}), m("ffn_up.weight", {d, ff}), t("ffn_up.bias", {ff}),
                          m("ffn_down.weight", {ff, d}), t("ffn_down.bias", {d})});
    }
    return blocks;
}

// Without half-precision vector arithmetic (none on x86), ggml multiplies by F16 weights by converting both
// operands to F32 on every use: slower than F32 weights (1.7 times on one AVX2 core) and with the
// activations rounded to F16. The matrices are widened as they load instead, at twice their memory; only a
// token table, which feeds row lookups alone, keeps its stored type.
bool widenedMatrix(const std::string& name) {
    static const bool halvesAreSlow = !ggml_cpu_has_fp16_va();
    return halvesAreSlow && name != "t.token_embd.weight";
}

// Called before any tensor is looked up. The zero tests come first so that the remainder is not
// taken by zero; a width of 768 with 10 heads leaves 8 and throws.
void checkHeads(int64_t width, int64_t heads) {
    if (heads <= 0 || width <= 0 || width % heads != 0)
        throw InferenceError(QStringLiteral("Invalid model file: head count"));
}

} // namespace

// --- GraphRunner ---

GraphRunner::GraphRunner(int threads) {
    m_backend = ggml_backend_cpu_init();
    if (!m_backend) throw InferenceError(QStringLiteral("The CPU inference backend could not start."));
    // One persistent pool for every evaluation; waiting threads sleep instead of spinning, so a
    // busy desktop does not turn each of the graph's hundreds of barriers into a scheduling stall.
    m_threads = cpuThreadCount(threads);
    m_threadpool = startCpuThreadpool(m_threads);
    // Without an attached pool, ggml would create and tear down a temporary one for each graph it
    // computes.
    ggml_backend_cpu_set_threadpool(m_backend, m_threadpool.get());
    m_allocator = ggml_gallocr_new(ggml_backend_get_default_buffer_type(m_backend));
    // Room for GGML_DEFAULT_GRAPH_SIZE tensor headers and one graph, with no tensor data. Each
    // encoder block adds headers, so this also bounds how deep a model can be.
    m_graphMemory.resize(ggml_tensor_overhead() * GGML_DEFAULT_GRAPH_SIZE + ggml_graph_overhead());
}

GraphRunner::~GraphRunner() {
    // The context's headers lie in m_graphMemory, a member, so that buffer is still alive here and
    // is released after this body.
    if (m_graphContext) ggml_free(m_graphContext);
    if (m_allocator) ggml_gallocr_free(m_allocator);
    if (m_backend) ggml_backend_free(m_backend); // before the threads it uses, which go with the members
}

// Drops the previous graph's headers and starts again at the front of the same memory, which
// invalidates every tensor pointer obtained from the earlier context.
ggml_context* GraphRunner::beginGraph() {
    if (m_graphContext) ggml_free(m_graphContext);
    // The last value is no_alloc: tensors created in this context have a shape but no data until
    // allocate places them.
    ggml_init_params params{m_graphMemory.size(), m_graphMemory.data(), true};
    m_graphContext = ggml_init(params);
    return m_graphContext;
}

// The allocator lets tensors share memory once their readers are done, so the buffer is smaller
// than the sum of all intermediates.
void GraphRunner::allocate(ggml_cgraph* graph) {
    if (!ggml_gallocr_alloc_graph(m_allocator, graph))
        throw InferenceError(QStringLiteral("Not enough memory to run the model."));
}

void GraphRunner::compute(ggml_cgraph* graph, const Computation& computation) {
    // Set on every call, because the same backend serves computations with different thread
    // limits.
    ggml_backend_cpu_set_n_threads(m_backend, computation.threadsWithin(m_threads));
    // ggml polls this callback during the run and hands back the pointer, which is valid only as
    // long as the caller's object.
    ggml_backend_cpu_set_abort_callback(m_backend, computation.abortCallback(), const_cast<Computation*>(&computation));
    const ggml_status status = ggml_backend_graph_compute(m_backend, graph);
    // Cleared before either throw below, so the backend does not keep a pointer to a Computation
    // that may be a temporary, as with the default argument of encode.
    ggml_backend_cpu_set_abort_callback(m_backend, nullptr, nullptr);
    // An abort gets its own exception type so that callers can tell a stopped run from a failed
    // one.
    if (status == GGML_STATUS_ABORTED) throw InferenceInterrupted();
    if (status != GGML_STATUS_SUCCESS) throw InferenceError(QStringLiteral("The model failed to run."));
}

// Index 0 is the only buffer, as the allocator was made for a single buffer type. The size is 0
// until a first graph has been allocated.
size_t GraphRunner::computeBufferBytes() const { return ggml_gallocr_get_buffer_size(m_allocator, 0); }

// --- Vision ---

std::unique_ptr<SigLIP2VisionModel> SigLIP2VisionModel::load(const std::filesystem::path& file, int threads) {
    auto gguf = GgufFile::load(file, widenedMatrix);
    if (gguf.string("general.architecture") != "siglip2-vision")
        throw InferenceError(QStringLiteral("Invalid model file: not an image encoder"));
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<SigLIP2VisionModel>(new SigLIP2VisionModel(std::move(gguf), threads));
}

SigLIP2VisionModel::SigLIP2VisionModel(GgufFile file, int threads) : m_file(std::move(file)), m_runner(threads) {
    // Reads go through the member, since the parameter `file` has been moved from.
    const auto& f = m_file;
    m_imageSize = static_cast<int>(f.u32("siglip2.vision.image_size"));
    m_patchSize = static_cast<int>(f.u32("siglip2.vision.patch_size"));
    m_width = f.u32("siglip2.vision.embedding_length");
    m_heads = f.u32("siglip2.vision.head_count");
    m_ff = f.u32("siglip2.vision.feed_forward_length");
    m_eps = f.f32("siglip2.vision.layer_norm_epsilon", 1e-6f);
    // Patches must tile the image exactly: 224 with patch 16 gives 14 per side, while 224 with
    // patch 15 throws.
    if (m_patchSize <= 0 || m_imageSize <= 0 || m_imageSize % m_patchSize != 0)
        throw InferenceError(QStringLiteral("Invalid model file: image geometry"));
    checkHeads(m_width, m_heads);
    const auto mean = f.floats("siglip2.vision.image_mean");
    const auto stdev = f.floats("siglip2.vision.image_std");
    // Three values each, as they are copied into fixed arrays below. Written as !(s > 0), the test
    // also catches NaN; patchify divides by these deviations.
    if (mean.size() != 3 || stdev.size() != 3 || std::any_of(stdev.begin(), stdev.end(), [](float s) { return !(s > 0); }))
        throw InferenceError(QStringLiteral("Invalid model file: image normalisation"));
    std::copy(mean.begin(), mean.end(), m_mean);
    std::copy(stdev.begin(), stdev.end(), m_std);

    // For 224 and 16 this makes 14 * 14 = 196 patches of 3 * 16 * 16 = 768 values.
    const int64_t side = m_imageSize / m_patchSize;
    m_patches = side * side;
    const int64_t pd = 3LL * m_patchSize * m_patchSize, d = m_width, ff = m_ff;
    // Shapes are in ggml order, inputs first. The position table has one column per patch, which
    // ties the model to a single image size.
    m_patchW = f.matrix("v.patch_embd.weight", {pd, d});
    m_patchB = f.tensor("v.patch_embd.bias", {d});
    m_pos = f.tensor("v.position_embd.weight", {d, m_patches});
    m_blocks = loadBlocks(f, "v.", f.u32("siglip2.vision.block_count"), d, ff);
    m_postW = f.tensor("v.post_ln.weight", {d});
    m_postB = f.tensor("v.post_ln.bias", {d});
    m_probe = f.tensor("v.head.probe", {d});
    m_hq = f.matrix("v.head.attn_q.weight", {d, d});
    m_hqb = f.tensor("v.head.attn_q.bias", {d});
    m_hk = f.matrix("v.head.attn_k.weight", {d, d});
    m_hkb = f.tensor("v.head.attn_k.bias", {d});
    m_hv = f.matrix("v.head.attn_v.weight", {d, d});
    m_hvb = f.tensor("v.head.attn_v.bias", {d});
    m_ho = f.matrix("v.head.attn_out.weight", {d, d});
    m_hob = f.tensor("v.head.attn_out.bias", {d});
    m_hlnw = f.tensor("v.head.ln.weight", {d});
    m_hlnb = f.tensor("v.head.ln.bias", {d});
    m_hupw = f.matrix("v.head.ffn_up.weight", {d, ff});
    m_hupb = f.tensor("v.head.ffn_up.bias", {ff});
    m_hdownw = f.matrix("v.head.ffn_down.weight", {ff, d});
    m_hdownb = f.tensor("v.head.ffn_down.bias", {d});
}

std::vector<float> SigLIP2VisionModel::patchify(const uint8_t* rgb) const {
    const int p = m_patchSize, side = m_imageSize / m_patchSize, s = m_imageSize;
    const int pd = 3 * p * p;
    std::vector<float> out(static_cast<size_t>(pd) * m_patches);
    float scale[3], shift[3];
    for (int c = 0; c < 3; ++c) {
        // Folds (v / 255 - mean) / deviation into one multiplication and one addition. With both
        // at 0.5, the shift is -1 and byte 0 becomes -1, byte 255 becomes 1.
        scale[c] = 1.0f / (255.0f * m_std[c]);
        shift[c] = -m_mean[c] / m_std[c];
    }
    for (int py = 0; py < side; ++py)
        for (int px = 0; px < side; ++px) {
            // Patches are numbered row by row, and the same number selects the column of m_pos.
            float* patch = out.data() + static_cast<size_t>(py * side + px) * pd;
            for (int c = 0; c < 3; ++c)
                for (int y = 0; y < p; ++y)
                    for (int x = 0; x < p; ++x) {
                        // The source is interleaved RGB. With p = 16 and s = 224, patch row 1,
                        // column 2, y = 3, x = 4 is pixel row 19, column 36, so byte (19 * 224 +
                        // 36) * 3 + c = 12876 + c.
                        const uint8_t v = rgb[(static_cast<size_t>(py * p + y) * s + (px * p + x)) * 3 + c];
                        // The destination is planar: channel 1, y = 3, x = 4 lands at (16 + 3) *
                        // 16 + 4 = 308. The patch weights expect this order.
                        patch[(c * p + y) * p + x] = v * scale[c] + shift[c];
                    }
        }
    return out;
}

std::vector<std::vector<float>> SigLIP2VisionModel::encode(const std::vector<const uint8_t*>& rgbImages, const Computation& computation) {
    if (rgbImages.empty()) return {};
    const int64_t batch = static_cast<int64_t>(rgbImages.size());
    const int64_t pd = 3LL * m_patchSize * m_patchSize, d = m_width;

    ggml_context* ctx = m_runner.beginGraph();
    ggml_tensor* input = ggml_new_tensor_3d(ctx, GGML_TYPE_F32, pd, m_patches, batch);
    ggml_set_input(input);
    // The positions, [d, patches], are broadcast over the batch.
    ggml_tensor* h = ggml_add(ctx, linear(ctx, input, m_patchW, m_patchB), m_pos);
    for (const auto& block : m_blocks) h = encoderBlock(ctx, h, block, m_heads, m_eps);
    h = layerNorm(ctx, h, m_postW, m_postB, m_eps);

    // Pooling head: one learned query per image.
    ggml_tensor* probe = ggml_reshape_3d(ctx, m_probe, d, 1, 1);
    // The query is the same for every image, so it is projected once and only then repeated.
    ggml_tensor* q = linear(ctx, probe, m_hq, m_hqb);
    // The new tensor lends ggml_repeat its shape; its contents are not read.
    q = ggml_repeat(ctx, q, ggml_new_tensor_3d(ctx, GGML_TYPE_F32, d, 1, batch));
    ggml_tensor* pooled = attention(ctx, q, linear(ctx, h, m_hk, m_hkb), linear(ctx, h, m_hv, m_hvb), m_heads);
    pooled = linear(ctx, pooled, m_ho, m_hob);
    // The residual starts at the attention output: the probe itself is not added back, and the
    // norm feeds only the MLP.
    ggml_tensor* mlp = layerNorm(ctx, pooled, m_hlnw, m_hlnb, m_eps);
    mlp = linear(ctx, geluTanhOfSum(ctx, ggml_mul_mat(ctx, m_hupw, mlp), m_hupb), m_hdownw, m_hdownb);
    ggml_tensor* out = unitLength(ctx, ggml_add(ctx, pooled, mlp)); // [d, 1, B]
    // Marks the result so that the allocator does not give its memory to another tensor before it
    // is read below.
    ggml_set_output(out);

    ggml_cgraph* graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, out);
    // The inputs are filled in this callback because `input` has no memory until run has allocated
    // the graph.
    m_runner.run(graph, computation, [&] {
        const size_t perImage = static_cast<size_t>(pd * m_patches);
        for (int64_t i = 0; i < batch; ++i) {
            // Converted one image at a time, so only one float copy exists beside the graph's own
            // input.
            const auto patches = patchify(rgbImages[static_cast<size_t>(i)]);
            ggml_backend_tensor_set(input, patches.data(), i * perImage * sizeof(float), perImage * sizeof(float));
        }
    });
    std::vector<std::vector<float>> result(static_cast<size_t>(batch), std::vector<float>(static_cast<size_t>(d)));
    // The output is [d, 1, B], so image i starts at float i * d.
    for (int64_t i = 0; i < batch; ++i)
        ggml_backend_tensor_get(out, result[static_cast<size_t>(i)].data(), i * d * sizeof(float), d * sizeof(float));
    return result;
}

// --- Text ---

std::unique_ptr<SigLIP2TextModel> SigLIP2TextModel::load(const std::filesystem::path& file, int threads) {
    auto gguf = GgufFile::load(file, widenedMatrix);
    if (gguf.string("general.architecture") != "siglip2-text")
        throw InferenceError(QStringLiteral("Invalid model file: not a text encoder"));
    return std::unique_ptr<SigLIP2TextModel>(new SigLIP2TextModel(std::move(gguf), threads));
}

SigLIP2TextModel::SigLIP2TextModel(GgufFile file, int threads) : m_file(std::move(file)), m_runner(threads) {
    const auto& f = m_file;
    m_width = f.u32("siglip2.text.embedding_length");
    m_heads = f.u32("siglip2.text.head_count");
    m_ff = f.u32("siglip2.text.feed_forward_length");
    m_context = f.u32("siglip2.text.context_length");
    m_outputs = f.u32("siglip2.text.output_length");
    m_eps = f.f32("siglip2.text.layer_norm_epsilon", 1e-6f);
    checkHeads(m_width, m_heads);
    if (m_context <= 0 || m_outputs <= 0) throw InferenceError(QStringLiteral("Invalid model file: text geometry"));
    const int64_t d = m_width;
    // The vocabulary size comes from the table's second dimension rather than from metadata, and
    // encode checks ids against it.
    m_tokens = f.matrix("t.token_embd.weight", {d, -1});
    m_vocab = m_tokens->ne[1];
    m_pos = f.tensor("t.position_embd.weight", {d, m_context});
    m_blocks = loadBlocks(f, "t.", f.u32("siglip2.text.block_count"), d, m_ff);
    m_finalW = f.tensor("t.final_ln.weight", {d});
    m_finalB = f.tensor("t.final_ln.bias", {d});
    // The head maps the width to m_outputs, so the vector length reported by dimension() may
    // differ from the tower's width.
    m_headW = f.matrix("t.head.weight", {d, m_outputs});
    m_headB = f.tensor("t.head.bias", {m_outputs});
}

std::vector<float> SigLIP2TextModel::encode(const std::vector<int32_t>& ids, const Computation& computation) {
    // Padding is the caller's task: the position table is added column for column, so a shorter
    // list is refused too.
    if (static_cast<int64_t>(ids.size()) != m_context)
        throw InferenceError(QStringLiteral("The text encoder needs exactly %1 token ids.").arg(m_context));
    // Checked here to give an exception, where ggml's row lookup would stop on an assertion. An id
    // equal to m_vocab is already outside.
    for (auto id : ids)
        if (id < 0 || id >= m_vocab) throw InferenceError(QStringLiteral("Token id outside the vocabulary."));
    const int64_t d = m_width, L = m_context;

    ggml_context* ctx = m_runner.beginGraph();
    ggml_tensor* input = ggml_new_tensor_1d(ctx, GGML_TYPE_I32, L);
    ggml_set_input(input);
    // The lookup yields F32 rows even when the table is stored in a smaller type.
    ggml_tensor* h = ggml_add(ctx, ggml_get_rows(ctx, m_tokens, input), m_pos);
    h = ggml_reshape_3d(ctx, h, d, L, 1);
    for (const auto& block : m_blocks) h = encoderBlock(ctx, h, block, m_heads, m_eps);
    h = layerNorm(ctx, h, m_finalW, m_finalB, m_eps);
    // With d = 768 and L = 64 the view starts at byte 63 * 3072 = 193536. As the blocks use no
    // mask, this last position has attended to all the others.
    ggml_tensor* last = ggml_view_1d(ctx, h, d, static_cast<size_t>(L - 1) * h->nb[1]);
    ggml_tensor* out = unitLength(ctx, linear(ctx, last, m_headW, m_headB));
    ggml_set_output(out);

    ggml_cgraph* graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, out);
    m_runner.run(graph, computation, [&] { ggml_backend_tensor_set(input, ids.data(), 0, ids.size() * sizeof(int32_t)); });
    std::vector<float> result(static_cast<size_t>(m_outputs));
    ggml_backend_tensor_get(out, result.data(), 0, result.size() * sizeof(float));
    return result;
}

} // namespace glimmerdeck::inference
