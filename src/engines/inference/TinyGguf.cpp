/*
 * Generates GGUF model files with made-up weights: a Qwen3 text embedding model and the two SigLIP
 * 2 towers, plus the small vocabularies that tokenizers need. A writer first records the metadata,
 * then adds the tensors in a fixed order and writes the file. Each tensor takes the next number of
 * a counter derived from the seed, so the order of the calls decides the weights. In the
 * vocabularies a token's id is its index in the list, so the order of insertion matters there as
 * well. The tower writers must use the names, keys and shapes that the SigLIP 2 encoders look up.
 */
#include "engines/inference/TinyGguf.h"

#include "engines/inference/SentencePieceBpeTokenizer.h"

#include <llama.h>

#include <cmath>
#include <cstdio>

namespace glimmerdeck::inference {

// Gives the file-wide label that goes with the type of the matrices. Norms and biases are stored
// as F32 whatever the label says.
uint32_t ggufFileType(ggml_type matrixType) {
    switch (matrixType) {
    case GGML_TYPE_F16: return LLAMA_FTYPE_MOSTLY_F16;
    case GGML_TYPE_Q8_0: return LLAMA_FTYPE_MOSTLY_Q8_0;
    case GGML_TYPE_Q4_0: return LLAMA_FTYPE_MOSTLY_Q4_0;
    // Any type without a case above, F32 included, is labelled as all F32.
    default: return LLAMA_FTYPE_ALL_F32;
    }
}

// The GPT-2 byte alphabet: each byte becomes one visible character, so that token strings contain
// no raw spaces or control bytes. A space, byte 32, has 32 unprintable bytes before it and becomes
// code point 256 + 32 = 288, encoded as C4 A0.
std::string byteLevelSymbol(uint8_t byte) {
    // Printable Latin-1 bytes stand for themselves; the rest are shifted past 255 in byte order.
    auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174 && b <= 255); };
    uint32_t cp = byte;
    if (!printable(byte)) {
        int n = 0;
        // Counting the unprintable bytes below this one gives each of them a different code point.
        for (int b = 0; b < byte; ++b)
            if (!printable(b)) ++n;
        cp = 256 + n;
    }
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else {
        // Two UTF-8 bytes are enough: the last shifted byte, 173, has 67 before it and becomes
        // 323, far below the two-byte limit of 2047.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Builds the list in id order: bytes at 0 to 255, the nine merges at 256 to 264, three special
// tokens at 265 to 267, then the extra specials and fillers.
ByteLevelVocabulary tinyByteLevelVocabulary(int32_t padTo, const std::vector<std::string>& extraSpecials) {
    ByteLevelVocabulary v;
    for (int b = 0; b < 256; ++b) {
        v.tokens.push_back(byteLevelSymbol(static_cast<uint8_t>(b)));
        // In llama.cpp's token types 1 is a normal token and 3, used below, a control token.
        v.tokenTypes.push_back(1);
    }
    const std::string space = byteLevelSymbol(' ');
    // Earlier pairs merge first, and both parts of a pair must already be tokens. "hello world"
    // ends as two tokens: "hello", id 260, and " world", id 264.
    const std::vector<std::pair<std::string, std::string>> merges = {
        {space, "w"}, {"h", "e"}, {"l", "l"}, {"he", "ll"}, {"hell", "o"},
        {space + "w", "o"}, {space + "wo", "r"}, {space + "wor", "l"}, {space + "worl", "d"},
    };
    for (const auto& [a, b] : merges) {
        // The plain space can separate the two parts because the byte alphabet writes a real space
        // as another character.
        v.merges.push_back(a + " " + b);
        v.tokens.push_back(a + b);
        v.tokenTypes.push_back(1);
    }
    // Taken before the special tokens are appended, so it is the index of the first of them: 265.
    v.endOfText = static_cast<int32_t>(v.tokens.size());
    for (const char* special : {"<|endoftext|>", "<|im_start|>", "<|im_end|>"}) {
        v.tokens.emplace_back(special);
        v.tokenTypes.push_back(3);
    }
    for (const auto& special : extraSpecials) {
        v.tokens.push_back(special);
        v.tokenTypes.push_back(3);
    }
    // Fills up to padTo tokens in total; a smaller value leaves the list as it is. With padTo =
    // 300 and no extra specials, ids 268 to 299 are fillers, and the id in the name keeps them
    // distinct.
    for (int32_t i = static_cast<int32_t>(v.tokens.size()); i < padTo; ++i) {
        v.tokens.push_back("<filler_" + std::to_string(i) + ">");
        v.tokenTypes.push_back(1);
    }
    return v;
}

void writeQwen3EmbeddingModel(const std::filesystem::path& path, const Qwen3EmbeddingShape& s, uint64_t seed) {
    const auto vocab = tinyByteLevelVocabulary(s.vocabularySize);
    // Counted from the list, as it may be longer than the requested size; the embedding table must
    // have one column per token.
    const auto nVocab = static_cast<int64_t>(vocab.tokens.size());
    GgufWriter w;
    w.setString("general.architecture", "qwen3");
    w.setU32("general.file_type", ggufFileType(s.matrixType));
    w.setString("general.name", "Generated text embedding");
    w.setU32("general.alignment", 32);
    w.setU32("qwen3.context_length", static_cast<uint32_t>(s.contextLength));
    w.setU32("qwen3.embedding_length", static_cast<uint32_t>(s.embedding));
    w.setU32("qwen3.block_count", static_cast<uint32_t>(s.layers));
    w.setU32("qwen3.feed_forward_length", static_cast<uint32_t>(s.feedForward));
    w.setU32("qwen3.attention.head_count", static_cast<uint32_t>(s.heads));
    w.setU32("qwen3.attention.head_count_kv", static_cast<uint32_t>(s.kvHeads));
    // Written out because the head size is free here and need not equal embedding / heads.
    w.setU32("qwen3.attention.key_length", static_cast<uint32_t>(s.headDim));
    w.setU32("qwen3.attention.value_length", static_cast<uint32_t>(s.headDim));
    w.setF32("qwen3.rope.freq_base", 1000000.0f);
    w.setF32("qwen3.attention.layer_norm_rms_epsilon", 1e-6f);
    w.setU32("qwen3.pooling_type", 3); // last token
    w.setString("tokenizer.ggml.model", "gpt2");
    w.setString("tokenizer.ggml.pre", "qwen2");
    w.setStringArray("tokenizer.ggml.tokens", vocab.tokens);
    w.setI32Array("tokenizer.ggml.token_type", vocab.tokenTypes);
    w.setStringArray("tokenizer.ggml.merges", vocab.merges);
    // One token serves as end, padding and start. The start token is not added to texts.
    w.setU32("tokenizer.ggml.eos_token_id", static_cast<uint32_t>(vocab.endOfText));
    w.setU32("tokenizer.ggml.padding_token_id", static_cast<uint32_t>(vocab.endOfText));
    w.setU32("tokenizer.ggml.bos_token_id", static_cast<uint32_t>(vocab.endOfText));
    w.setBool("tokenizer.ggml.add_bos_token", false);
    // With last-token pooling, adding the end token means that the embedding is read at that
    // token.
    w.setBool("tokenizer.ggml.add_eos_token", s.addsEndOfText);

    const auto e = s.embedding;
    // The attention width may differ from the embedding: 4 heads of 32 give 128 over an embedding
    // of 64, and attn_output leads back to 64. Fewer key and value heads make kv smaller than q.
    const auto q = s.heads * s.headDim;
    const auto kv = s.kvHeads * s.headDim;
    const auto mt = s.matrixType;
    // Seeds start 1000003 apart, so files from neighbouring seeds share no fill number unless one
    // has more than a million tensors.
    uint64_t n = seed * 1000003u;
    // Dividing by the root of the input count keeps the size of a product's outputs roughly
    // independent of the width: 64 inputs give 0.125.
    auto scaled = [&](int64_t fanIn) { return uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(fanIn))); };
    auto norm = [&] { return uniformFillAround(++n, 1.0f, 0.1f); };
    // From here on, inserting or moving a tensor changes the fill number, and so the weights, of
    // those after it.
    w.addTensor("token_embd.weight", {e, nVocab}, mt, uniformFill(++n, 1.0f));
    w.addTensor("output_norm.weight", {e}, GGML_TYPE_F32, norm());
    for (int64_t i = 0; i < s.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        w.addTensor(b + "attn_norm.weight", {e}, GGML_TYPE_F32, norm());
        w.addTensor(b + "attn_q.weight", {e, q}, mt, scaled(e));
        w.addTensor(b + "attn_k.weight", {e, kv}, mt, scaled(e));
        w.addTensor(b + "attn_v.weight", {e, kv}, mt, scaled(e));
        w.addTensor(b + "attn_output.weight", {q, e}, mt, scaled(q));
        // As long as one head, not the full attention width, since queries and keys are normalised
        // per head.
        w.addTensor(b + "attn_q_norm.weight", {s.headDim}, GGML_TYPE_F32, norm());
        w.addTensor(b + "attn_k_norm.weight", {s.headDim}, GGML_TYPE_F32, norm());
        w.addTensor(b + "ffn_norm.weight", {e}, GGML_TYPE_F32, norm());
        w.addTensor(b + "ffn_gate.weight", {e, s.feedForward}, mt, scaled(e));
        w.addTensor(b + "ffn_up.weight", {e, s.feedForward}, mt, scaled(e));
        w.addTensor(b + "ffn_down.weight", {s.feedForward, e}, mt, scaled(s.feedForward));
    }
    w.write(path);
}

// Ids follow the order of the add calls: four special tokens, byte tokens at 4 to 259, the blank
// at 260, the letters at 261 to 286 and six merges at 287 to 292.
TokenizerVocabulary tinySentencePieceVocabulary(int32_t padTo) {
    TokenizerVocabulary v;
    auto add = [&](std::string token, int32_t type) {
        v.tokens.push_back(std::move(token));
        v.tokenTypes.push_back(type);
    };
    add("<pad>", 3);
    add("<eos>", 3);
    add("<bos>", 3);
    add("<unk>", 2);
    for (int b = 0; b < 256; ++b) {
        char name[8];
        // Six characters and the terminator fit in the eight bytes. Byte 0x41 becomes <0x41> with
        // id 4 + 65 = 69.
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        add(name, 6);
    }
    // U+2581, the mark that SentencePiece uses in place of a space.
    const std::string blank = "\xE2\x96\x81";
    add(blank, 1);
    for (char c = 'a'; c <= 'z'; ++c) add(std::string(1, c), 1);
    // Again in order of priority, parts before wholes: for "the" after a blank, "h" and "e" join
    // first, then the blank and "t", then both halves into id 292.
    for (const auto& [a, b] : std::vector<std::pair<std::string, std::string>>{
             {"a", "t"}, {blank, "c"}, {blank + "c", "at"}, {"h", "e"}, {blank, "t"}, {blank + "t", "he"}}) {
        v.merges.push_back(a + " " + b);
        add(a + b, 1);
    }
    for (int32_t i = static_cast<int32_t>(v.tokens.size()); i < padTo; ++i) add("<filler_" + std::to_string(i) + ">", 1);
    v.addBos = false;
    v.addEos = true;
    // These ids are the positions of the first four add calls and must change along with them.
    v.bosId = 2;
    v.eosId = 1;
    v.unknownId = 3;
    return v;
}

// Writes the 16 tensors per block that loadBlocks reads back under the same names. The counter `n`
// is a reference, so two layers advance the caller's by 32 and the tensors added afterwards do not
// repeat the blocks' fill numbers.
void addEncoderBlocks(GgufWriter& w, const std::string& prefix, int64_t layers, int64_t d, int64_t ff, ggml_type mt,
                      uint64_t& n) {
    const float sd = 1.0f / std::sqrt(static_cast<float>(d));
    // For ffn_down, which has ff inputs where the other matrices have d.
    const float sff = 1.0f / std::sqrt(static_cast<float>(ff));
    for (int64_t i = 0; i < layers; ++i) {
        const std::string b = prefix + "blk." + std::to_string(i) + ".";
        // Norm gains lie around 1, so that a norm passes its input on at about the same size;
        // biases stay small around 0.
        w.addTensor(b + "ln1.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
        w.addTensor(b + "ln1.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
        for (const char* m : {"attn_q", "attn_k", "attn_v", "attn_out"}) {
            w.addTensor(b + m + ".weight", {d, d}, mt, uniformFill(++n, sd));
            w.addTensor(b + m + ".bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
        }
        w.addTensor(b + "ln2.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
        w.addTensor(b + "ln2.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
        w.addTensor(b + "ffn_up.weight", {d, ff}, mt, uniformFill(++n, sd));
        w.addTensor(b + "ffn_up.bias", {ff}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
        w.addTensor(b + "ffn_down.weight", {ff, d}, mt, uniformFill(++n, sff));
        w.addTensor(b + "ffn_down.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    }
}

// The keys written here are the ones the SigLIP2VisionModel constructor reads, and it refuses an
// image size that is not a multiple of the patch size or a width that the heads do not divide.
void writeSigLIP2VisionModel(const std::filesystem::path& path, const SigLIP2VisionShape& s, uint64_t seed) {
    GgufWriter w;
    w.setString("general.architecture", "siglip2-vision");
    w.setU32("general.file_type", ggufFileType(s.matrixType));
    w.setString("general.name", "Generated image encoder");
    w.setU32("siglip2.vision.image_size", static_cast<uint32_t>(s.imageSize));
    w.setU32("siglip2.vision.patch_size", static_cast<uint32_t>(s.patchSize));
    w.setU32("siglip2.vision.embedding_length", static_cast<uint32_t>(s.width));
    w.setU32("siglip2.vision.block_count", static_cast<uint32_t>(s.layers));
    w.setU32("siglip2.vision.head_count", static_cast<uint32_t>(s.heads));
    w.setU32("siglip2.vision.feed_forward_length", static_cast<uint32_t>(s.feedForward));
    w.setF32("siglip2.vision.layer_norm_epsilon", 1e-6f);
    // These values map bytes 0 to 255 onto -1 to 1.
    w.setF32Array("siglip2.vision.image_mean", {0.5f, 0.5f, 0.5f});
    w.setF32Array("siglip2.vision.image_std", {0.5f, 0.5f, 0.5f});
    const int64_t d = s.width, ff = s.feedForward, pd = 3 * s.patchSize * s.patchSize;
    // One position per patch: an image of 32 with patch 8 gives 4 * 4 = 16.
    const int64_t patches = (s.imageSize / s.patchSize) * (s.imageSize / s.patchSize);
    const float sd = 1.0f / std::sqrt(static_cast<float>(d));
    uint64_t n = seed * 1000003u;
    w.addTensor("v.patch_embd.weight", {pd, d}, s.matrixType, uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(pd))));
    w.addTensor("v.patch_embd.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("v.position_embd.weight", {d, patches}, GGML_TYPE_F32, uniformFill(++n, 0.5f));
    // Advances n by 16 per layer, so the fill numbers of the tensors below depend on the layer
    // count.
    addEncoderBlocks(w, "v.", s.layers, d, ff, s.matrixType, n);
    w.addTensor("v.post_ln.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
    w.addTensor("v.post_ln.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("v.head.probe", {d}, GGML_TYPE_F32, uniformFill(++n, 1.0f));
    // The pooling head is written separately from the blocks because it has a single layer norm
    // and a probe.
    for (const char* m : {"attn_q", "attn_k", "attn_v", "attn_out"}) {
        w.addTensor(std::string("v.head.") + m + ".weight", {d, d}, s.matrixType, uniformFill(++n, sd));
        w.addTensor(std::string("v.head.") + m + ".bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    }
    w.addTensor("v.head.ln.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
    w.addTensor("v.head.ln.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("v.head.ffn_up.weight", {d, ff}, s.matrixType, uniformFill(++n, sd));
    w.addTensor("v.head.ffn_up.bias", {ff}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("v.head.ffn_down.weight", {ff, d}, s.matrixType, uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(ff))));
    w.addTensor("v.head.ffn_down.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.write(path);
}

// Stores no vocabulary size as metadata: SigLIP2TextModel takes it from the shape of the token
// table. No tokenizer data is written either.
void writeSigLIP2TextModel(const std::filesystem::path& path, const SigLIP2TextShape& s, uint64_t seed) {
    GgufWriter w;
    w.setString("general.architecture", "siglip2-text");
    w.setU32("general.file_type", ggufFileType(s.matrixType));
    w.setString("general.name", "Generated text encoder");
    w.setU32("siglip2.text.context_length", static_cast<uint32_t>(s.contextLength));
    w.setU32("siglip2.text.embedding_length", static_cast<uint32_t>(s.width));
    w.setU32("siglip2.text.block_count", static_cast<uint32_t>(s.layers));
    w.setU32("siglip2.text.head_count", static_cast<uint32_t>(s.heads));
    w.setU32("siglip2.text.feed_forward_length", static_cast<uint32_t>(s.feedForward));
    w.setU32("siglip2.text.output_length", static_cast<uint32_t>(s.outputs));
    w.setF32("siglip2.text.layer_norm_epsilon", 1e-6f);
    const int64_t d = s.width;
    // The offset makes tensors at the same place in the text and image files get different fill
    // numbers under one seed.
    uint64_t n = seed * 1000003u + 7;
    w.addTensor("t.token_embd.weight", {d, s.vocabularySize}, s.matrixType, uniformFill(++n, 1.0f));
    w.addTensor("t.position_embd.weight", {d, s.contextLength}, GGML_TYPE_F32, uniformFill(++n, 0.5f));
    addEncoderBlocks(w, "t.", s.layers, d, s.feedForward, s.matrixType, n);
    w.addTensor("t.final_ln.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
    w.addTensor("t.final_ln.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    // Maps the width to the output length, which may differ; the scale follows the d inputs.
    w.addTensor("t.head.weight", {d, s.outputs}, s.matrixType, uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(d))));
    w.addTensor("t.head.bias", {s.outputs}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.write(path);
}

} // namespace glimmerdeck::inference
