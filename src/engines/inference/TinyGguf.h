#pragma once

#include "engines/inference/GgufWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace glimmerdeck::inference {

// A byte-level BPE vocabulary: the 256 byte tokens (in the usual printable-byte mapping), a few
// merged tokens and the special tokens. Used by generated test and benchmark models.
struct ByteLevelVocabulary {
    std::vector<std::string> tokens;
    std::vector<int32_t> tokenTypes; // llama token types: 1 normal, 3 control
    std::vector<std::string> merges;
    int32_t endOfText = -1;
};

// Maps a byte to the printable code point that byte-level BPE vocabularies use for it, as UTF-8.
std::string byteLevelSymbol(uint8_t byte);

// 256 byte tokens (ids 0-255 by byte value), then "Ġw", "he", "ll", "hell", "hello", "Ġwo", "Ġwor",
// "Ġworl", "Ġworld" (256-264), then "<|endoftext|>" (265), "<|im_start|>" (266), "<|im_end|>" (267),
// then `extraSpecials` as further control tokens (from 268). `padTo` adds unreachable filler tokens until
// the vocabulary has that many entries.
ByteLevelVocabulary tinyByteLevelVocabulary(int32_t padTo = 0, const std::vector<std::string>& extraSpecials = {});

// llama.cpp's general.file_type of a model whose weight matrices are all of `matrixType`.
uint32_t ggufFileType(ggml_type matrixType);

// Adds the tensors of `layers` pre-norm encoder blocks (ln1, attention with biases, ln2, GELU feed-forward)
// under `prefix` + "blk.N.", as the SigLIP 2 graphs name them; `seed` advances once per tensor.
void addEncoderBlocks(GgufWriter& w, const std::string& prefix, int64_t layers, int64_t width, int64_t feedForward,
                      ggml_type matrixType, uint64_t& seed);

// Dimensions of a decoder-only text-embedding model (qwen3 architecture, last-token pooling).
// In all the generated models `matrixType` (F32, F16 or Q8_0) stores the weight matrices and token
// embeddings; norms, biases and position embeddings stay F32. The full-size shapes use the
// converter's default for their package: F16 for SigLIP 2, Q8_0 for the text embedding.
struct Qwen3EmbeddingShape {
    int64_t embedding = 64;
    int64_t layers = 2;
    int64_t heads = 4;
    int64_t kvHeads = 2;
    int64_t headDim = 16;
    int64_t feedForward = 128;
    int64_t contextLength = 1024;
    int32_t vocabularySize = 0; // 0: the tiny vocabulary as it is
    ggml_type matrixType = GGML_TYPE_F32;
    // tokenizer.ggml.add_eos_token: whether llama.cpp appends end-of-text itself (the published
    // file does not ask it to).
    bool addsEndOfText = true;

    static Qwen3EmbeddingShape tiny() { return {}; }
    // The full 1024-value output on a single thin block: quick to load, right-sized for the contract.
    static Qwen3EmbeddingShape fullWidth() { return {1024, 1, 8, 4, 128, 256, 1024, 0, GGML_TYPE_F32}; }
    // The published 0.6B embedding model's dimensions (1024 values, 28 layers).
    static Qwen3EmbeddingShape fullSize() {
        return {1024, 28, 16, 8, 128, 3072, 32768, 151669, GGML_TYPE_Q8_0};
    }
};

// Writes a complete, loadable text-embedding GGUF with random weights and valid metadata.
void writeQwen3EmbeddingModel(const std::filesystem::path& path, const Qwen3EmbeddingShape& shape,
                              uint64_t seed);

struct TokenizerVocabulary;

// A small SentencePiece-style vocabulary: "<pad>" 0, "<eos>" 1, "<bos>" 2, "<unk>" 3, the byte tokens
// "<0x00>"-"<0xFF>" (4-259), "▁" 260, "a"-"z" (261-286), then "at" 287, "▁c" 288, "▁cat" 289,
// "he" 290, "▁t" 291, "▁the" 292. End-of-text is appended, nothing is prepended. `padTo` adds
// unreachable filler tokens.
TokenizerVocabulary tinySentencePieceVocabulary(int32_t padTo = 0);

struct SigLIP2VisionShape {
    int64_t imageSize = 32;
    int64_t patchSize = 8;
    int64_t width = 32;
    int64_t layers = 2;
    int64_t heads = 4;
    int64_t feedForward = 64;
    ggml_type matrixType = GGML_TYPE_F32;

    static SigLIP2VisionShape tiny() { return {}; }
    // ViT-B/16 at 256 px: 768 wide, 12 blocks, 12 heads.
    static SigLIP2VisionShape fullSize() { return {256, 16, 768, 12, 12, 3072, GGML_TYPE_F16}; }
};

struct SigLIP2TextShape {
    int64_t contextLength = 64;
    int64_t width = 32;
    int64_t layers = 2;
    int64_t heads = 4;
    int64_t feedForward = 64;
    int64_t outputs = 32;
    int64_t vocabularySize = 293;
    ggml_type matrixType = GGML_TYPE_F32;

    static SigLIP2TextShape tiny() { return {}; }
    static SigLIP2TextShape fullSize() { return {64, 768, 12, 12, 3072, 768, 256000, GGML_TYPE_F16}; }
};

void writeSigLIP2VisionModel(const std::filesystem::path& path, const SigLIP2VisionShape& shape, uint64_t seed);
void writeSigLIP2TextModel(const std::filesystem::path& path, const SigLIP2TextShape& shape, uint64_t seed);

} // namespace glimmerdeck::inference
