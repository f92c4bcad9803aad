#include "engines/inference/ModelConverter.h"

#include "engines/inference/CheckpointConfig.h"
#include "engines/inference/GgufWriter.h"
#include "engines/inference/InferenceError.h"
#include "engines/inference/ModelConversionError.h"
#include "engines/inference/SafetensorsFile.h"
#include "engines/inference/SigLIP2CheckpointSizes.h"
#include "engines/inference/TokenizerJson.h"

#include <llama.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unordered_map>

namespace glimmerdeck::inference {

namespace fs = std::filesystem;

std::optional<WeightType> weightTypeNamed(std::string_view name) {
    if (name == "f32") return WeightType::f32;
    if (name == "f16") return WeightType::f16;
    if (name == "q8_0") return WeightType::q8_0;
    return std::nullopt;
}

namespace {
constexpr int64_t kQ8BlockValues = 32;
// The least magnitude that f16 rounds to infinity (65504 is its largest finite value).
constexpr float kF16Overflow = 65520.0f;

ggml_type ggmlTypeOf(WeightType type) {
    switch (type) {
    case WeightType::f32: return GGML_TYPE_F32;
    case WeightType::f16: return GGML_TYPE_F16;
    case WeightType::q8_0: return GGML_TYPE_Q8_0;
    }
    return GGML_TYPE_F32;
}

// llama.cpp's general.file_type of a model whose matrices are of `type`.
uint32_t fileTypeOf(WeightType type) {
    switch (type) {
    case WeightType::f32: return LLAMA_FTYPE_ALL_F32;
    case WeightType::f16: return LLAMA_FTYPE_MOSTLY_F16;
    case WeightType::q8_0: return LLAMA_FTYPE_MOSTLY_Q8_0;
    }
    return LLAMA_FTYPE_ALL_F32;
}

QString conversionText(const std::string& text) { return QString::fromStdString(text); }

// Refuses values that `type` would turn into infinities: f16 values past its range, and Q8_0 blocks
// whose f16 scale (the block's largest magnitude / 127) would be.
void refuseBeyondF16(const std::string& name, const float* values, int64_t n, WeightType type) {
    bool beyond = false;
    if (type == WeightType::f16) {
        for (int64_t i = 0; i < n && !beyond; ++i)
            beyond = std::isfinite(values[i]) && std::fabs(values[i]) >= kF16Overflow;
    } else if (type == WeightType::q8_0) {
        for (int64_t block = 0; block < n && !beyond; block += kQ8BlockValues) {
            float largest = 0.0f;
            for (int64_t i = block; i < std::min(n, block + kQ8BlockValues); ++i) {
                beyond = beyond || !std::isfinite(values[i]);
                largest = std::max(largest, std::fabs(values[i]));
            }
            beyond = beyond || largest / 127.0f >= kF16Overflow;
        }
    }
    if (beyond)
        throw ModelConversionError(
            QStringLiteral("%1 holds values beyond the f16 range: convert with the f32 weight type.")
                .arg(conversionText(name)));
}

// The writer's faults (a file that cannot be written) come as InferenceError: a conversion throws
// one type.
template <typename Conversion>
void asConversion(Conversion&& conversion) {
    try {
        conversion();
    } catch (const InferenceError& error) {
        throw ModelConversionError(error.description());
    }
}

// One GGUF file being converted: metadata set on the writer, tensors taken from the checkpoint and
// converted when the file is written.
class ConvertedGguf {
public:
    // `weights`: how matrix() stores weights; nothing for a file without any.
    ConvertedGguf(std::optional<WeightType> weights, CancellationToken cancellation)
        : m_weights(weights), m_cancellation(std::move(cancellation)) {
        if (weights) m_writer.setU32("general.file_type", fileTypeOf(*weights));
    }

    GgufWriter& writer() { return m_writer; }

    // A weight matrix in the file's weight type; `ne` in ggml order (row-major [out, in] is [in, out]).
    void matrix(const std::string& name, std::vector<int64_t> ne, const SafetensorsTensor& source) {
        checkCount(name, ne, source);
        WeightType type = *m_weights;
        // Q8_0 needs whole blocks per row; a matrix without them is stored f16, as llama.cpp's converters do.
        if (type == WeightType::q8_0 && ne[0] % kQ8BlockValues != 0) type = WeightType::f16;
        const CancellationToken cancellation = m_cancellation;
        if ((type == WeightType::f32 && source.dtype == SafetensorsDtype::f32) ||
            (type == WeightType::f16 && source.dtype == SafetensorsDtype::f16)) {
            m_writer.addEncodedTensor(name, std::move(ne), ggmlTypeOf(type),
                                      [source, cancellation](uint8_t* out, size_t offset, size_t size) {
                                          cancellation.throwIfCancelled();
                                          source.readBytes(offset, size, out);
                                      });
            return;
        }
        const int64_t row = ne[0];
        m_writer.addTensorByRows(name, std::move(ne), ggmlTypeOf(type),
                                 [source, cancellation, name, row, type](float* out, int64_t first, int64_t rows) {
                                     cancellation.throwIfCancelled();
                                     source.readF32(first * row, rows * row, out);
                                     refuseBeyondF16(name, out, rows * row, type);
                                 });
    }

    // A small tensor, always f32.
    void vector(const std::string& name, std::vector<int64_t> ne, const SafetensorsTensor& source) {
        checkCount(name, ne, source);
        const int64_t row = ne[0];
        const CancellationToken cancellation = m_cancellation;
        m_writer.addTensorByRows(name, std::move(ne), GGML_TYPE_F32,
                                 [source, cancellation, row](float* out, int64_t first, int64_t rows) {
                                     cancellation.throwIfCancelled();
                                     source.readF32(first * row, rows * row, out);
                                 });
    }

    void write(const fs::path& path) const { m_writer.write(path); }

private:
    static void checkCount(const std::string& name, const std::vector<int64_t>& ne, const SafetensorsTensor& source) {
        int64_t count = 1;
        for (auto d : ne) {
            if (d <= 0 || count > INT64_MAX / d) {
                count = -1;
                break;
            }
            count *= d;
        }
        if (count != source.count)
            throw ModelConversionError(QStringLiteral("Tensor %1 holds %2 values where %3 needs %4.")
                                           .arg(conversionText(source.name))
                                           .arg(source.count)
                                           .arg(conversionText(name))
                                           .arg(count));
    }

    std::optional<WeightType> m_weights;
    CancellationToken m_cancellation;
    GgufWriter m_writer;
};

// A pre-norm encoder block, published as `theirs`, under our names `ours`.
void addEncoderBlock(ConvertedGguf& out, const SafetensorsFile& src, const std::string& ours,
                     const std::string& theirs) {
    for (const auto& [o, t] : {std::pair{"ln1", "layer_norm1"}, std::pair{"ln2", "layer_norm2"}}) {
        const auto weight = src.tensor(theirs + t + ".weight");
        out.vector(ours + o + ".weight", {weight.shapeOf(1)[0]}, weight);
        const auto bias = src.tensor(theirs + t + ".bias");
        out.vector(ours + o + ".bias", {bias.shapeOf(1)[0]}, bias);
    }
    for (const auto& [o, t] : {std::pair{"attn_q", "self_attn.q_proj"}, std::pair{"attn_k", "self_attn.k_proj"},
                               std::pair{"attn_v", "self_attn.v_proj"}, std::pair{"attn_out", "self_attn.out_proj"},
                               std::pair{"ffn_up", "mlp.fc1"}, std::pair{"ffn_down", "mlp.fc2"}}) {
        const auto weight = src.tensor(theirs + t + ".weight");
        const auto& shape = weight.shapeOf(2);
        out.matrix(ours + o + ".weight", {shape[1], shape[0]}, weight);
        const auto bias = src.tensor(theirs + t + ".bias");
        out.vector(ours + o + ".bias", {bias.shapeOf(1)[0]}, bias);
    }
}

void addSigLIP2Image(ConvertedGguf& v, const SafetensorsFile& src, const SigLIP2CheckpointSizes::Vision& sizes,
                     const CheckpointConfig& pre) {
    GgufWriter& w = v.writer();
    w.setString("general.architecture", "siglip2-vision");
    w.setString("general.name", "SigLIP 2 image encoder");
    const int64_t d = sizes.width, ff = sizes.feedForward, patch = sizes.patchSize;
    const int64_t size = sizes.imageSize, layers = sizes.layers;
    w.setU32("siglip2.vision.image_size", static_cast<uint32_t>(size));
    w.setU32("siglip2.vision.patch_size", static_cast<uint32_t>(patch));
    w.setU32("siglip2.vision.embedding_length", static_cast<uint32_t>(d));
    w.setU32("siglip2.vision.block_count", static_cast<uint32_t>(layers));
    w.setU32("siglip2.vision.head_count", static_cast<uint32_t>(sizes.heads));
    w.setU32("siglip2.vision.feed_forward_length", static_cast<uint32_t>(ff));
    w.setF32("siglip2.vision.layer_norm_epsilon", sizes.layerNormEpsilon);
    w.setF32Array("siglip2.vision.image_mean", pre.numbers("image_mean", {0.5f, 0.5f, 0.5f}));
    w.setF32Array("siglip2.vision.image_std", pre.numbers("image_std", {0.5f, 0.5f, 0.5f}));
    const std::string e = "vision_model.embeddings.";
    v.matrix("v.patch_embd.weight", {3 * patch * patch, d}, src.tensor(e + "patch_embedding.weight"));
    v.vector("v.patch_embd.bias", {d}, src.tensor(e + "patch_embedding.bias"));
    v.vector("v.position_embd.weight", {d, (size / patch) * (size / patch)},
             src.tensor(e + "position_embedding.weight"));
    for (int64_t i = 0; i < layers; ++i)
        addEncoderBlock(v, src, "v.blk." + std::to_string(i) + ".",
                        "vision_model.encoder.layers." + std::to_string(i) + ".");
    v.vector("v.post_ln.weight", {d}, src.tensor("vision_model.post_layernorm.weight"));
    v.vector("v.post_ln.bias", {d}, src.tensor("vision_model.post_layernorm.bias"));
    const std::string h = "vision_model.head.";
    v.vector("v.head.probe", {d}, src.tensor(h + "probe"));
    const auto inWeight = src.tensor(h + "attention.in_proj_weight");
    const auto inBias = src.tensor(h + "attention.in_proj_bias");
    int64_t k = 0;
    for (const char* name : {"attn_q", "attn_k", "attn_v"}) { // q, k and v rows packed in one tensor
        v.matrix(std::string("v.head.") + name + ".weight", {d, d}, inWeight.part(k, 3));
        v.vector(std::string("v.head.") + name + ".bias", {d}, inBias.part(k, 3));
        ++k;
    }
    v.matrix("v.head.attn_out.weight", {d, d}, src.tensor(h + "attention.out_proj.weight"));
    v.vector("v.head.attn_out.bias", {d}, src.tensor(h + "attention.out_proj.bias"));
    v.vector("v.head.ln.weight", {d}, src.tensor(h + "layernorm.weight"));
    v.vector("v.head.ln.bias", {d}, src.tensor(h + "layernorm.bias"));
    v.matrix("v.head.ffn_up.weight", {d, ff}, src.tensor(h + "mlp.fc1.weight"));
    v.vector("v.head.ffn_up.bias", {ff}, src.tensor(h + "mlp.fc1.bias"));
    v.matrix("v.head.ffn_down.weight", {ff, d}, src.tensor(h + "mlp.fc2.weight"));
    v.vector("v.head.ffn_down.bias", {d}, src.tensor(h + "mlp.fc2.bias"));
}

void addSigLIP2Text(ConvertedGguf& t, const SafetensorsFile& src, const SigLIP2CheckpointSizes::Text& sizes) {
    GgufWriter& w = t.writer();
    w.setString("general.architecture", "siglip2-text");
    w.setString("general.name", "SigLIP 2 text encoder");
    const int64_t d = sizes.width, ff = sizes.feedForward, length = sizes.contextLength, layers = sizes.layers;
    const int64_t outputs = sizes.outputs;
    w.setU32("siglip2.text.context_length", static_cast<uint32_t>(length));
    w.setU32("siglip2.text.embedding_length", static_cast<uint32_t>(d));
    w.setU32("siglip2.text.block_count", static_cast<uint32_t>(layers));
    w.setU32("siglip2.text.head_count", static_cast<uint32_t>(sizes.heads));
    w.setU32("siglip2.text.feed_forward_length", static_cast<uint32_t>(ff));
    w.setU32("siglip2.text.output_length", static_cast<uint32_t>(outputs));
    w.setF32("siglip2.text.layer_norm_epsilon", sizes.layerNormEpsilon);
    const std::string e = "text_model.embeddings.";
    t.matrix("t.token_embd.weight", {d, sizes.vocabulary}, src.tensor(e + "token_embedding.weight"));
    t.vector("t.position_embd.weight", {d, length}, src.tensor(e + "position_embedding.weight"));
    for (int64_t i = 0; i < layers; ++i)
        addEncoderBlock(t, src, "t.blk." + std::to_string(i) + ".",
                        "text_model.encoder.layers." + std::to_string(i) + ".");
    t.vector("t.final_ln.weight", {d}, src.tensor("text_model.final_layer_norm.weight"));
    t.vector("t.final_ln.bias", {d}, src.tensor("text_model.final_layer_norm.bias"));
    t.matrix("t.head.weight", {d, outputs}, src.tensor("text_model.head.weight"));
    t.vector("t.head.bias", {outputs}, src.tensor("text_model.head.bias"));
}

void addSigLIP2Tokenizer(GgufWriter& g, const TokenizerJson& tok, const CheckpointConfig& tokConfig) {
    g.setString("general.architecture", "tokenizer");
    g.setString("tokenizer.model", "sentencepiece-bpe");
    g.setStringArray("tokenizer.tokens", tok.tokens);
    g.setI32Array("tokenizer.token_type", tok.tokenTypes);
    g.setStringArray("tokenizer.merges", tok.merges);
    g.setBool("tokenizer.add_bos_token", tokConfig.flag("add_bos_token", false));
    g.setBool("tokenizer.add_eos_token", tokConfig.flag("add_eos_token", true));
    g.setBool("tokenizer.add_space_prefix", false);
    g.setBool("tokenizer.byte_fallback", tok.byteFallback);
    std::unordered_map<std::string, uint32_t> index; // a text given twice is its last id
    for (size_t i = 0; i < tok.tokens.size(); ++i) index[tok.tokens[i]] = static_cast<uint32_t>(i);
    for (const auto& [key, field] : {std::pair{"bos_token_id", "bos_token"}, std::pair{"eos_token_id", "eos_token"},
                                     std::pair{"unknown_token_id", "unk_token"}}) {
        const auto text = tokConfig.tokenText(field);
        if (!text) continue;
        if (const auto found = index.find(*text); found != index.end())
            g.setU32(std::string("tokenizer.") + key, found->second);
    }
}

constexpr const char* kImagePackage = "SigLIP2ImageEncoder.package";
constexpr const char* kTextPackage = "SigLIP2TextEncoder.package";

void writePackage(const fs::path& folder, const char* package, const ConvertedGguf& gguf) {
    const fs::path root = folder / package;
    std::error_code ec;
    fs::create_directories(root / "Data" / "weights", ec);
    if (ec) throw ModelConversionError(QStringLiteral("The folder for the converted model cannot be created."));
    gguf.write(root / "Data" / "weights" / "model.gguf");
    const nlohmann::ordered_json manifest = {
        {"fileFormatVersion", "1.0.0"},
        {"itemInfoEntries",
         {{"weights",
           {{"path", "weights/model.gguf"}, {"name", "weights"}, {"description", "Model weights (GGUF)"}}}}}};
    std::ofstream out(root / "Manifest.json", std::ios::binary);
    out << manifest.dump(2);
    out.close();
    if (!out) throw ModelConversionError(QStringLiteral("The converted model's manifest cannot be written."));
}

// A folder given with a trailing separator names the same folder.
fs::path conversionTarget(const fs::path& folder) {
    fs::path result = fs::absolute(folder).lexically_normal();
    return result.has_filename() ? result : result.parent_path();
}

// A fresh folder beside the target, removed with whatever it still holds on every way out.
class StagingFolder {
public:
    explicit StagingFolder(const fs::path& target) {
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        std::string pattern = target.string() + ".converting-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw ModelConversionError(QStringLiteral("The folder for the converted model cannot be created."));
        m_path = pattern;
    }
    ~StagingFolder() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// Moves the staged image and text packages and the tokenizer into `target`. What they replace goes
// into the staging folder, which is removed after.
void publishSigLIP2(const fs::path& staging, const fs::path& target) {
    std::error_code ec;
    const fs::path replaced = staging / "replaced";
    fs::create_directories(target / "Tokenizer", ec);
    if (!ec) fs::create_directory(replaced, ec);
    // The image package goes first, so no loader accepts the folder until it is back, after the rest.
    auto setAside = [&](const char* entry) {
        if (!ec && fs::exists(fs::symlink_status(target / entry))) fs::rename(target / entry, replaced / entry, ec);
    };
    auto moveIn = [&](const fs::path& entry) {
        if (!ec) fs::rename(staging / entry, target / entry, ec);
    };
    setAside(kImagePackage);
    setAside(kTextPackage);
    moveIn(kTextPackage);
    moveIn(fs::path("Tokenizer") / "tokenizer.gguf"); // a file replaces a file in one step
    moveIn(kImagePackage);
    if (ec) throw ModelConversionError(QStringLiteral("The converted model cannot be moved into place."));
}

void convertSigLIP2Checkpoint(const fs::path& sourceFolder, const fs::path& targetFolder, WeightType weightType,
                              const CancellationToken& cancellation) {
    const fs::path target = conversionTarget(targetFolder);
    const auto src = SafetensorsFile::openFolder(sourceFolder);
    const auto config = CheckpointConfig::read(sourceFolder, "config.json", true);
    const auto pre = CheckpointConfig::read(sourceFolder, "preprocessor_config.json", false);
    const auto sizes = SigLIP2CheckpointSizes::read(src, config);
    ConvertedGguf image(weightType, cancellation);
    addSigLIP2Image(image, src, sizes.vision, pre);
    ConvertedGguf text(weightType, cancellation);
    addSigLIP2Text(text, src, sizes.text);
    const auto tok = TokenizerJson::read(sourceFolder / "tokenizer.json");
    GgufWriter tokenizer;
    addSigLIP2Tokenizer(tokenizer, tok, CheckpointConfig::read(sourceFolder, "tokenizer_config.json", false));

    StagingFolder staging(target);
    writePackage(staging.path(), kImagePackage, image);
    writePackage(staging.path(), kTextPackage, text);
    std::error_code ec;
    fs::create_directory(staging.path() / "Tokenizer", ec);
    tokenizer.write(staging.path() / "Tokenizer" / "tokenizer.gguf");
    cancellation.throwIfCancelled();
    publishSigLIP2(staging.path(), target);
}

void convertTextEmbeddingCheckpoint(const fs::path& sourceFolder, const fs::path& targetFolder, WeightType weightType,
                                    const CancellationToken& cancellation) {
    const fs::path target = conversionTarget(targetFolder);
    const auto src = SafetensorsFile::openFolder(sourceFolder);
    const auto c = CheckpointConfig::read(sourceFolder, "config.json", true);
    const auto tok = TokenizerJson::read(sourceFolder / "tokenizer.json");
    const int64_t d = c.size("hidden_size"), layers = c.size("num_hidden_layers");
    const int64_t heads = c.size("num_attention_heads");
    const int64_t kv = c.size("num_key_value_heads", static_cast<uint32_t>(heads));
    const int64_t hd = c.size("head_dim", static_cast<uint32_t>(d / heads));
    const int64_t ff = c.size("intermediate_size");

    ConvertedGguf g(weightType, cancellation);
    GgufWriter& w = g.writer();
    w.setString("general.architecture", "qwen3");
    w.setString("general.name", "Text embedding");
    w.setU32("general.alignment", 32);
    w.setU32("qwen3.context_length", c.size("max_position_embeddings", 32768));
    w.setU32("qwen3.embedding_length", static_cast<uint32_t>(d));
    w.setU32("qwen3.block_count", static_cast<uint32_t>(layers));
    w.setU32("qwen3.feed_forward_length", static_cast<uint32_t>(ff));
    w.setU32("qwen3.attention.head_count", static_cast<uint32_t>(heads));
    w.setU32("qwen3.attention.head_count_kv", static_cast<uint32_t>(kv));
    w.setU32("qwen3.attention.key_length", static_cast<uint32_t>(hd));
    w.setU32("qwen3.attention.value_length", static_cast<uint32_t>(hd));
    w.setU32("qwen3.pooling_type", 3); // last token
    w.setF32("qwen3.rope.freq_base", c.number("rope_theta", 1000000.0));
    w.setF32("qwen3.attention.layer_norm_rms_epsilon", c.number("rms_norm_eps", 1e-6));
    w.setString("tokenizer.ggml.model", "gpt2");
    w.setString("tokenizer.ggml.pre", "qwen2");
    w.setStringArray("tokenizer.ggml.tokens", tok.tokens);
    w.setI32Array("tokenizer.ggml.token_type", tok.tokenTypes);
    w.setStringArray("tokenizer.ggml.merges", tok.merges);
    const auto endOfText = std::find(tok.tokens.begin(), tok.tokens.end(), "<|endoftext|>");
    const auto eos = static_cast<uint32_t>(endOfText - tok.tokens.begin() - (endOfText == tok.tokens.end() ? 1 : 0));
    for (const char* key : {"eos_token_id", "padding_token_id", "bos_token_id"})
        w.setU32(std::string("tokenizer.ggml.") + key, eos);
    w.setBool("tokenizer.ggml.add_bos_token", false);
    w.setBool("tokenizer.ggml.add_eos_token", true); // last-token pooling reads the appended end-of-text

    // The published embedding checkpoint names its tensors without the "model." of the causal-LM layout.
    const std::string m = src.contains("embed_tokens.weight") && !src.contains("model.embed_tokens.weight") ? "" : "model.";
    const auto embeddings = src.tensor(m + "embed_tokens.weight");
    g.matrix("token_embd.weight", {d, embeddings.shapeOf(2)[0]}, embeddings);
    g.vector("output_norm.weight", {d}, src.tensor(m + "norm.weight"));
    for (int64_t i = 0; i < layers; ++i) {
        const std::string p = m + "layers." + std::to_string(i) + ".", b = "blk." + std::to_string(i) + ".";
        g.vector(b + "attn_norm.weight", {d}, src.tensor(p + "input_layernorm.weight"));
        g.matrix(b + "attn_q.weight", {d, heads * hd}, src.tensor(p + "self_attn.q_proj.weight"));
        g.matrix(b + "attn_k.weight", {d, kv * hd}, src.tensor(p + "self_attn.k_proj.weight"));
        g.matrix(b + "attn_v.weight", {d, kv * hd}, src.tensor(p + "self_attn.v_proj.weight"));
        g.matrix(b + "attn_output.weight", {heads * hd, d}, src.tensor(p + "self_attn.o_proj.weight"));
        g.matrix(b + "ffn_gate.weight", {d, ff}, src.tensor(p + "mlp.gate_proj.weight"));
        g.matrix(b + "ffn_up.weight", {d, ff}, src.tensor(p + "mlp.up_proj.weight"));
        g.matrix(b + "ffn_down.weight", {ff, d}, src.tensor(p + "mlp.down_proj.weight"));
        g.vector(b + "attn_q_norm.weight", {hd}, src.tensor(p + "self_attn.q_norm.weight"));
        g.vector(b + "attn_k_norm.weight", {hd}, src.tensor(p + "self_attn.k_norm.weight"));
        g.vector(b + "ffn_norm.weight", {d}, src.tensor(p + "post_attention_layernorm.weight"));
    }
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) throw ModelConversionError(QStringLiteral("The folder for the converted model cannot be created."));
    g.write(target / "model.gguf");
}
} // namespace

void ModelConverter::convertSigLIP2(const fs::path& sourceFolder, const fs::path& targetFolder, WeightType weightType,
                                    const CancellationToken& cancellation) {
    asConversion([&] { convertSigLIP2Checkpoint(sourceFolder, targetFolder, weightType, cancellation); });
}

void ModelConverter::convertTextEmbedding(const fs::path& sourceFolder, const fs::path& targetFolder,
                                          WeightType weightType, const CancellationToken& cancellation) {
    asConversion([&] { convertTextEmbeddingCheckpoint(sourceFolder, targetFolder, weightType, cancellation); });
}

} // namespace glimmerdeck::inference
