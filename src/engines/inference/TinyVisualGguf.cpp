#include "engines/inference/TinyVisualGguf.h"

#include "engines/inference/GgufWriter.h"
#include "engines/inference/TinyGguf.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace glimmerdeck::inference {

namespace {
constexpr const char* chatTemplate =
    "{{- bos_token -}}"
    "{%- for message in messages -%}"
    "{{- '<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>\\n' -}}"
    "{%- endfor -%}"
    "{%- if add_generation_prompt -%}{{- '<|im_start|>assistant\\n' -}}{%- endif -%}";

// The marker tokens the projector's image layout uses: start and end, one per tile of a grid of up
// to ten tiles, and the overview of a tiled image.
std::vector<std::string> imageMarkerTokens() {
    std::vector<std::string> tokens = {"<|startoftext|>", "<|pad|>", "<|image_start|>", "<|image_end|>",
                                       "<|img_thumbnail|>"};
    for (int row = 1; row <= 10; ++row)
        for (int col = 1; col <= 10; ++col)
            tokens.push_back("<|img_row_" + std::to_string(row) + "_col_" + std::to_string(col) + "|>");
    return tokens;
}

uint32_t idOf(const ByteLevelVocabulary& vocab, const std::string& token) {
    return static_cast<uint32_t>(std::find(vocab.tokens.begin(), vocab.tokens.end(), token) - vocab.tokens.begin());
}
} // namespace

void writeLfm2VisualTextModel(const std::filesystem::path& path, const Lfm2VisualShape& s, uint64_t seed) {
    const auto vocab = tinyByteLevelVocabulary(s.vocabularySize, imageMarkerTokens());
    const auto nVocab = static_cast<int64_t>(vocab.tokens.size());
    const int64_t e = s.embedding;
    const int64_t headDim = e / s.heads;
    const int64_t kv = s.kvHeads * headDim;
    auto isAttention = [&](int64_t layer) {
        return std::find(s.attentionLayers.begin(), s.attentionLayers.end(), layer) != s.attentionLayers.end();
    };
    std::vector<int32_t> kvHeadsPerLayer;
    for (int64_t i = 0; i < s.layers; ++i)
        kvHeadsPerLayer.push_back(isAttention(i) ? static_cast<int32_t>(s.kvHeads) : 0);

    GgufWriter w;
    w.setString("general.architecture", "lfm2");
    w.setU32("general.file_type", ggufFileType(s.modelMatrixType));
    w.setString("general.name", "Generated vision-language model");
    w.setU32("general.alignment", 32);
    w.setU32("lfm2.context_length", static_cast<uint32_t>(s.contextLength));
    w.setU32("lfm2.embedding_length", static_cast<uint32_t>(e));
    w.setU32("lfm2.block_count", static_cast<uint32_t>(s.layers));
    w.setU32("lfm2.feed_forward_length", static_cast<uint32_t>(s.feedForward));
    w.setU32("lfm2.attention.head_count", static_cast<uint32_t>(s.heads));
    w.setI32Array("lfm2.attention.head_count_kv", kvHeadsPerLayer);
    w.setF32("lfm2.rope.freq_base", 1000000.0f);
    w.setF32("lfm2.attention.layer_norm_rms_epsilon", 1e-5f);
    w.setU32("lfm2.shortconv.l_cache", 3);
    w.setU32("lfm2.vocab_size", static_cast<uint32_t>(nVocab));
    w.setString("tokenizer.ggml.model", "gpt2");
    w.setString("tokenizer.ggml.pre", "lfm2");
    w.setStringArray("tokenizer.ggml.tokens", vocab.tokens);
    w.setI32Array("tokenizer.ggml.token_type", vocab.tokenTypes);
    w.setStringArray("tokenizer.ggml.merges", vocab.merges);
    w.setU32("tokenizer.ggml.bos_token_id", idOf(vocab, "<|startoftext|>"));
    w.setU32("tokenizer.ggml.eos_token_id", idOf(vocab, "<|im_end|>"));
    w.setU32("tokenizer.ggml.padding_token_id", idOf(vocab, "<|pad|>"));
    w.setBool("tokenizer.ggml.add_bos_token", true);
    w.setBool("tokenizer.ggml.add_eos_token", false);
    w.setString("tokenizer.chat_template", chatTemplate);

    const auto mt = s.modelMatrixType;
    uint64_t n = seed * 1000003u + 11;
    auto scaled = [&](int64_t fanIn) { return uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(fanIn))); };
    auto norm = [&] { return uniformFillAround(++n, 1.0f, 0.1f); };
    w.addTensor("token_embd.weight", {e, nVocab}, mt, uniformFill(++n, 1.0f));
    w.addTensor("token_embd_norm.weight", {e}, GGML_TYPE_F32, norm()); // the final norm, by llama.cpp's name
    for (int64_t i = 0; i < s.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        w.addTensor(b + "attn_norm.weight", {e}, GGML_TYPE_F32, norm());
        if (isAttention(i)) {
            w.addTensor(b + "attn_q.weight", {e, e}, mt, scaled(e));
            w.addTensor(b + "attn_k.weight", {e, kv}, mt, scaled(e));
            w.addTensor(b + "attn_v.weight", {e, kv}, mt, scaled(e));
            w.addTensor(b + "attn_output.weight", {e, e}, mt, scaled(e));
            w.addTensor(b + "attn_q_norm.weight", {headDim}, GGML_TYPE_F32, norm());
            w.addTensor(b + "attn_k_norm.weight", {headDim}, GGML_TYPE_F32, norm());
        } else {
            w.addTensor(b + "shortconv.conv.weight", {3, e}, GGML_TYPE_F32, uniformFill(++n, 0.5f));
            w.addTensor(b + "shortconv.in_proj.weight", {e, 3 * e}, mt, scaled(e));
            w.addTensor(b + "shortconv.out_proj.weight", {e, e}, mt, scaled(e));
        }
        w.addTensor(b + "ffn_norm.weight", {e}, GGML_TYPE_F32, norm());
        w.addTensor(b + "ffn_gate.weight", {e, s.feedForward}, mt, scaled(e));
        w.addTensor(b + "ffn_up.weight", {e, s.feedForward}, mt, scaled(e));
        w.addTensor(b + "ffn_down.weight", {s.feedForward, e}, mt, scaled(s.feedForward));
    }
    w.write(path);
}

void writeLfm2VisualProjector(const std::filesystem::path& path, const Lfm2VisualShape& s, uint64_t seed) {
    const int64_t d = s.visionWidth;
    const int64_t merged = d * s.scaleFactor * s.scaleFactor;
    const int64_t positions = (s.imageSize / s.patchSize) * (s.imageSize / s.patchSize);
    const auto mt = s.projectorMatrixType;
    // The patch embedding is a convolution kernel, which ggml takes in F32 or F16 only.
    const auto patchType = mt == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;

    GgufWriter w;
    w.setString("general.architecture", "clip");
    w.setU32("general.file_type", ggufFileType(mt));
    w.setString("general.name", "Generated vision-language projector");
    w.setBool("clip.has_vision_encoder", true);
    w.setString("clip.projector_type", "lfm2");
    w.setBool("clip.use_gelu", true);
    w.setU32("clip.vision.image_size", static_cast<uint32_t>(s.imageSize));
    w.setU32("clip.vision.patch_size", static_cast<uint32_t>(s.patchSize));
    w.setU32("clip.vision.embedding_length", static_cast<uint32_t>(d));
    w.setU32("clip.vision.feed_forward_length", static_cast<uint32_t>(s.visionFeedForward));
    w.setU32("clip.vision.block_count", static_cast<uint32_t>(s.visionLayers));
    w.setU32("clip.vision.attention.head_count", static_cast<uint32_t>(s.visionHeads));
    w.setF32("clip.vision.attention.layer_norm_epsilon", 1e-6f);
    w.setU32("clip.vision.projection_dim", static_cast<uint32_t>(s.embedding));
    w.setU32("clip.vision.projector.scale_factor", static_cast<uint32_t>(s.scaleFactor));
    w.setF32Array("clip.vision.image_mean", {0.5f, 0.5f, 0.5f});
    w.setF32Array("clip.vision.image_std", {0.5f, 0.5f, 0.5f});

    uint64_t n = seed * 1000003u + 13;
    const int64_t patchInputs = 3 * s.patchSize * s.patchSize;
    w.addTensor("v.patch_embd.weight", {s.patchSize, s.patchSize, 3, d}, patchType,
                uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(patchInputs))));
    w.addTensor("v.patch_embd.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("v.position_embd.weight", {d, positions}, GGML_TYPE_F32, uniformFill(++n, 0.5f));
    addEncoderBlocks(w, "v.", s.visionLayers, d, s.visionFeedForward, mt, n);
    w.addTensor("v.post_ln.weight", {d}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
    w.addTensor("v.post_ln.bias", {d}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("mm.input_norm.weight", {merged}, GGML_TYPE_F32, uniformFillAround(++n, 1.0f, 0.1f));
    w.addTensor("mm.input_norm.bias", {merged}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("mm.1.weight", {merged, s.projectorHidden}, mt,
                uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(merged))));
    w.addTensor("mm.1.bias", {s.projectorHidden}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.addTensor("mm.2.weight", {s.projectorHidden, s.embedding}, mt,
                uniformFill(++n, 1.0f / std::sqrt(static_cast<float>(s.projectorHidden))));
    w.addTensor("mm.2.bias", {s.embedding}, GGML_TYPE_F32, uniformFill(++n, 0.1f));
    w.write(path);
}

} // namespace glimmerdeck::inference
