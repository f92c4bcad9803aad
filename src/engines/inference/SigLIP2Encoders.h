#pragma once

#include "engines/inference/Computation.h"
#include "engines/inference/CpuThreadpool.h"
#include "engines/inference/GgufFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

struct ggml_gallocr;
struct ggml_threadpool;

namespace glimmerdeck::inference {

// Weights of one pre-norm transformer block (layer norms with bias, multi-head attention, GELU MLP).
struct EncoderBlock {
    ggml_tensor *ln1w, *ln1b, *qw, *qb, *kw, *kb, *vw, *vb, *ow, *ob, *ln2w, *ln2b, *upw, *upb, *downw, *downb;
};

// Shared machinery of the two encoders: a CPU backend over one thread pool (cpuThreadCount), a graph allocator
// whose compute buffer is kept between calls and only grows.
class GraphRunner {
public:
    explicit GraphRunner(int threads);
    ~GraphRunner();
    GraphRunner(const GraphRunner&) = delete;
    GraphRunner& operator=(const GraphRunner&) = delete;

    // A fresh metadata context for one graph (its memory is reused from call to call).
    ggml_context* beginGraph();
    // Allocates the graph's intermediates, lets `setInputs` fill the inputs, runs it as `computation` says.
    // Throws InferenceInterrupted when the computation's check stops it.
    template <typename F>
    void run(ggml_cgraph* graph, const Computation& computation, F&& setInputs) {
        allocate(graph);
        setInputs();
        compute(graph, computation);
    }
    size_t computeBufferBytes() const;

private:
    void allocate(ggml_cgraph* graph);
    void compute(ggml_cgraph* graph, const Computation& computation);
    ggml_backend_t m_backend = nullptr;
    int m_threads = 1;
    CpuThreadpool m_threadpool;
    ggml_gallocr* m_allocator = nullptr;
    std::vector<uint8_t> m_graphMemory;
    ggml_context* m_graphContext = nullptr;
};

// Both towers give L2-normalised vectors, the Linux form of the compiled encoders' output: the
// visual search keeps matches within a squared-L2 distance of 1.85, which is a bound on the cosine
// only between unit vectors, and the towers' pooled outputs are not of unit length.

// The image tower: patch embedding, learned positions, pre-norm blocks, final norm, and the
// attention-pooling head (a learned probe attending over all patches, then a residual MLP).
class SigLIP2VisionModel {
public:
    static std::unique_ptr<SigLIP2VisionModel> load(const std::filesystem::path& file, int threads = 0);

    int imageSize() const { return m_imageSize; }
    int patchSize() const { return m_patchSize; }
    int dimension() const { return static_cast<int>(m_width); }
    uint64_t weightBytes() const { return m_file.tensorBytes(); }
    size_t computeBufferBytes() const { return m_runner.computeBufferBytes(); }

    // Each image is imageSize() x imageSize() RGB, 8 bits per channel, rows top to bottom.
    // All images run through one graph evaluation; one vector per image, in order.
    std::vector<std::vector<float>> encode(const std::vector<const uint8_t*>& rgbImages, const Computation& computation = {});

    // Patch vectors as the graph consumes them: per patch, channel-major, then row, then column,
    // normalised with the file's mean and deviation. Exposed for reference checks.
    std::vector<float> patchify(const uint8_t* rgb) const;

private:
    SigLIP2VisionModel(GgufFile file, int threads);
    GgufFile m_file;
    GraphRunner m_runner;
    int m_imageSize = 0, m_patchSize = 0;
    int64_t m_width = 0, m_heads = 0, m_ff = 0, m_patches = 0;
    float m_eps = 1e-6f;
    float m_mean[3]{}, m_std[3]{};
    ggml_tensor *m_patchW, *m_patchB, *m_pos, *m_postW, *m_postB;
    ggml_tensor *m_probe, *m_hq, *m_hqb, *m_hk, *m_hkb, *m_hv, *m_hvb, *m_ho, *m_hob, *m_hlnw, *m_hlnb, *m_hupw,
        *m_hupb, *m_hdownw, *m_hdownb;
    std::vector<EncoderBlock> m_blocks;
};

// The text tower: token and position embeddings over a fixed length, pre-norm blocks without a
// mask, final norm, the last position projected by a linear head. It reads token ids: lower-casing
// the text, as the model was trained, is the tokenizer's (SigLIPTextTokenizer).
class SigLIP2TextModel {
public:
    static std::unique_ptr<SigLIP2TextModel> load(const std::filesystem::path& file, int threads = 0);

    int contextLength() const { return static_cast<int>(m_context); }
    int dimension() const { return static_cast<int>(m_outputs); }
    int vocabularySize() const { return static_cast<int>(m_vocab); }
    uint64_t weightBytes() const { return m_file.tensorBytes(); }

    // Exactly contextLength() ids.
    std::vector<float> encode(const std::vector<int32_t>& ids, const Computation& computation = {});

private:
    SigLIP2TextModel(GgufFile file, int threads);
    GgufFile m_file;
    GraphRunner m_runner;
    int64_t m_width = 0, m_heads = 0, m_ff = 0, m_context = 0, m_vocab = 0, m_outputs = 0;
    float m_eps = 1e-6f;
    ggml_tensor *m_tokens, *m_pos, *m_finalW, *m_finalB, *m_headW, *m_headB;
    std::vector<EncoderBlock> m_blocks;
};

} // namespace glimmerdeck::inference
