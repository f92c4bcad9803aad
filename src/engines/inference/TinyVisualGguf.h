#pragma once

#include <ggml.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace glimmerdeck::inference {

// Dimensions of a generated vision-language model and its projector. The model is an lfm2 text model:
// gated short-convolution blocks with a few grouped-query attention blocks, tied token embeddings, a
// ChatML-like chat template and the image marker tokens of its projector. The projector is a SigLIP 2
// vision tower (learned position embeddings resized to the image) whose patches are merged
// `scaleFactor` x `scaleFactor` and projected by a normalised two-layer GELU network into the text
// model's embedding. `modelMatrixType` and `projectorMatrixType` (F32, F16, Q8_0 or Q4_0) store the weight
// matrices; norms, biases, position embeddings and convolution kernels stay F32 and the patch
// embedding stays F32 or F16, the types the graphs take.
struct Lfm2VisualShape {
    int64_t embedding = 64;
    int64_t layers = 3;
    std::vector<int64_t> attentionLayers = {1}; // the others are convolution blocks
    int64_t heads = 4;
    int64_t kvHeads = 2;
    int64_t feedForward = 128;
    int64_t contextLength = 4096;
    int32_t vocabularySize = 0; // 0: the tiny vocabulary as it is
    ggml_type modelMatrixType = GGML_TYPE_F32;

    int64_t imageSize = 256; // the side the position embeddings cover
    int64_t patchSize = 16;
    int64_t visionWidth = 32;
    int64_t visionLayers = 2;
    int64_t visionHeads = 2;
    int64_t visionFeedForward = 64;
    int64_t scaleFactor = 2;
    int64_t projectorHidden = 64;
    ggml_type projectorMatrixType = GGML_TYPE_F32;

    static Lfm2VisualShape tiny() { return {}; }
    // The published 450M vision-language model: a 350M lfm2 text model (16 blocks, 6 of them attention)
    // in Q4_0 and an 86M SigLIP 2 tower with its projector in Q8_0.
    static Lfm2VisualShape fullSize() {
        return {1024, 16, {2, 5, 8, 10, 12, 14}, 16, 8, 4608, 128000, 65536, GGML_TYPE_Q4_0,
                256, 16, 768, 12, 12, 3072, 2, 2560, GGML_TYPE_Q8_0};
    }
};

// Writes a complete, loadable lfm2 text model with random weights and valid metadata (tokenizer, chat template).
void writeLfm2VisualTextModel(const std::filesystem::path& path, const Lfm2VisualShape& shape, uint64_t seed);
// Writes the matching projector (mtmd's "lfm2" type) with random weights.
void writeLfm2VisualProjector(const std::filesystem::path& path, const Lfm2VisualShape& shape, uint64_t seed);

} // namespace glimmerdeck::inference
