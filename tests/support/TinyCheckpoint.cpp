/*
 * Builds small SigLIP2 and Qwen3 embedding checkpoints in their published layout out of models
 * generated as GGUF files. Each weights() writes such a model to a scratch folder, loads it and
 * registers its tensors with a SafetensorsWriter under their published names and shapes, as views
 * that copy no values. The writer shares ownership of the loaded models and converts to the
 * requested number type only while it streams. The JSON configuration and the tokenizer come from
 * the same shape fields as the weights, which keeps them in agreement. Failures to create or write
 * files are thrown as std::runtime_error.
 */
#include "support/TinyCheckpoint.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <ggml.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace glimmerdeck::test {

using namespace inference;

namespace {

// int64_t is `long` on some platforms while qint64 is `long long`; without the cast, the
// QJsonValue constructors would be ambiguous there.
QJsonValue checkpointNumber(int64_t x) { return QJsonValue(static_cast<qint64>(x)); }

QByteArray checkpointJson(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

// A generated model, loaded whole; the tensors of a checkpoint copied from it are views of it.
using Generated = std::shared_ptr<const GgufFile>;

Generated loadGenerated(const QString& file) {
    return std::make_shared<const GgufFile>(GgufFile::load(file.toStdString()));
}

// The data is read as floats without a look at the tensor's type, so the model must have been
// generated with F32 matrices, as both weights() methods arrange. The span points into `from` and
// is valid only as long as that file is loaded.
std::span<const float> valuesOf(const GgufFile& from, const std::string& name) {
    const ggml_tensor* t = from.tensor(name, {-1, -1, -1, -1});
    return {static_cast<const float*>(t->data), static_cast<size_t>(ggml_nelements(t))};
}

// A tensor of a generated file under a published name with a published (row-major) shape.
void viewTensor(SafetensorsWriter& out, const Generated& from, const std::string& ours, const std::string& theirs,
                std::vector<int64_t> shape) {
    // ggml lists the fastest-varying dimension first and the published shape lists it last, so the
    // same memory serves both and nothing is transposed: {ff, d} here is a ggml tensor of d by ff.
    // `from` is passed a second time as the owner that keeps the values alive.
    out.addView(theirs, std::move(shape), {valuesOf(*from, ours)}, from);
}

// The published tokenizer.json of a vocabulary: control tokens (type 3) as special added tokens,
// every other token in the BPE vocabulary.
QByteArray tokenizerJson(const std::vector<std::string>& tokens, const std::vector<int32_t>& types,
                         const std::vector<std::string>& merges, bool byteFallback) {
    QJsonArray added;
    std::vector<std::pair<QString, int>> entries;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto text = QString::fromStdString(tokens[i]);
        // `types` runs parallel to `tokens` and needs an entry for each of them. The id of a token
        // is its index in `tokens`, whichever of the two lists it ends up in.
        if (types[i] == 3)
            added.append(QJsonObject{{QStringLiteral("id"), static_cast<int>(i)},
                                     {QStringLiteral("content"), text},
                                     {QStringLiteral("special"), true}});
        else
            entries.emplace_back(text, static_cast<int>(i));
    }
    // Inserted in key order, each at the end: a published vocabulary of 256000 tokens would take
    // minutes inserted in id order. Equal texts keep id order, so the last id wins as before.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonObject vocab;
    for (const auto& [text, id] : entries) vocab.insert(text, id);
    QJsonArray m;
    // The position of a merge is its priority in a BPE tokenizer, so the merges keep the order
    // they came in.
    for (const auto& merge : merges) m.append(QString::fromStdString(merge));
    return checkpointJson({{QStringLiteral("version"), QStringLiteral("1.0")},
                           {QStringLiteral("added_tokens"), added},
                           {QStringLiteral("model"), QJsonObject{{QStringLiteral("type"), QStringLiteral("BPE")},
                                                                 {QStringLiteral("vocab"), vocab},
                                                                 {QStringLiteral("merges"), m},
                                                                 {QStringLiteral("byte_fallback"), byteFallback}}}});
}

// Serves the vision and the text tower alike. Both prefixes end in a dot, and the tensor names are
// appended to them directly.
void addEncoderBlock(SafetensorsWriter& st, const Generated& f, const std::string& ours, const std::string& theirs,
                     int64_t d, int64_t ff) {
    for (const auto& [o, t] : {std::pair{"ln1", "layer_norm1"}, std::pair{"ln2", "layer_norm2"}}) {
        viewTensor(st, f, ours + o + ".weight", theirs + t + ".weight", {d});
        viewTensor(st, f, ours + o + ".bias", theirs + t + ".bias", {d});
    }
    // The last two entries are the output and input widths, in that order, because a published
    // linear weight has one row per output. With d = 8 and ff = 16, fc1 has a {16, 8} weight and
    // 16 biases, and fc2 an {8, 16} weight and 8 biases.
    const std::vector<std::tuple<const char*, const char*, int64_t, int64_t>> linears{
        {"attn_q", "self_attn.q_proj", d, d}, {"attn_k", "self_attn.k_proj", d, d},
        {"attn_v", "self_attn.v_proj", d, d}, {"attn_out", "self_attn.out_proj", d, d},
        {"ffn_up", "mlp.fc1", ff, d},         {"ffn_down", "mlp.fc2", d, ff}};
    for (const auto& [o, t, out, in] : linears) {
        viewTensor(st, f, ours + o + ".weight", theirs + t + ".weight", {out, in});
        viewTensor(st, f, ours + o + ".bias", theirs + t + ".bias", {out});
    }
}

// A scratch folder for the generated models the checkpoints are copied from.
QString scratchFolder(const QTemporaryDir& dir) {
    if (!dir.isValid()) throw std::runtime_error("cannot create a temporary folder for a tiny checkpoint");
    return dir.path();
}

} // namespace

// The folder is created along with any missing parents, and one that already exists is fine.
// Existing files of the same names are replaced. The first failure throws and leaves the files
// written before it in place.
void writeCheckpointFiles(const CheckpointFiles& files, const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    for (const auto& [name, bytes] : files) {
        QFile out(QDir(folder).filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write " + out.fileName().toStdString());
    }
}

// The tensor owns its values and has no parts, which is how stream() tells it from a view. The
// shape is written as given and is not compared with the number of values.
void SafetensorsWriter::add(const std::string& name, std::vector<int64_t> shape, std::vector<float> values) {
    m_tensors.push_back({name, std::move(shape), std::move(values), {}});
}

// The parts are written one after another as a single tensor, so the shape has to cover their
// total. `owner` may be of any type, since it is only held: it must keep the memory behind all
// parts alive for as long as this writer or a copy of it exists.
void SafetensorsWriter::addView(const std::string& name, std::vector<int64_t> shape,
                                std::vector<std::span<const float>> parts, std::shared_ptr<const void> owner) {
    m_tensors.push_back({name, std::move(shape), {}, std::move(parts)});
    m_owners.push_back(std::move(owner));
}

// `index` counts through the flat row-major values: in a {2, 3} tensor the element [1][2] has
// index 5. An index out of range throws from at(), a negative one too, as the cast turns it into a
// huge number. The first tensor of that name is the one changed.
void SafetensorsWriter::setValue(const std::string& name, int64_t index, float value) {
    for (auto& tensor : m_tensors) {
        if (tensor.name == name) {
            // A view becomes values of its own: what it shows is never written to.
            for (const auto part : tensor.parts) tensor.values.insert(tensor.values.end(), part.begin(), part.end());
            // With the parts gone, stream() takes the tensor's own values, and a second setValue()
            // does not append the parts again.
            tensor.parts.clear();
            tensor.values.at(static_cast<size_t>(index)) = value;
            return;
        }
    }
    throw std::runtime_error("no tensor " + name);
}

// Produces the file in two passes over the tensors: the first works out the header with every
// offset, the second sends the values. Both must go through m_tensors in the same order, because
// the offsets are running totals. The output leaves in pieces through `put`, so the caller decides
// whether it is gathered in memory or goes to disk.
void SafetensorsWriter::stream(const std::function<void(const char*, qint64)>& put) const {
    const qint64 width = m_dtype == CheckpointDtype::f32 ? 4 : 2;
    // Gives both kinds of tensor one form: owned values become a single part. The spans only refer
    // to the tensor, so nothing large is copied.
    const auto partsOf = [](const Tensor& tensor) {
        return tensor.parts.empty() ? std::vector<std::span<const float>>{tensor.values} : tensor.parts;
    };
    QJsonObject header{{QStringLiteral("__metadata__"), QJsonObject{{QStringLiteral("format"), QStringLiteral("pt")}}}};
    qint64 end = 0;
    for (const auto& tensor : m_tensors) {
        const auto parts = partsOf(tensor);
        // Offsets count bytes from the end of the header, not from the start of the file. Two F16
        // tensors of 6 and 4 values get [0, 12] and [12, 20].
        const qint64 begin = end;
        for (const auto part : parts) end += static_cast<qint64>(part.size()) * width;
        QJsonArray shape;
        for (auto d : tensor.shape) shape.append(static_cast<qint64>(d));
        // Indexed by the numeric value of CheckpointDtype, so the names must stay in the order of
        // its enumerators.
        static const char* const dtypes[] = {"F32", "F16", "BF16"};
        header.insert(QString::fromStdString(tensor.name),
                      QJsonObject{{QStringLiteral("dtype"), QString::fromLatin1(dtypes[static_cast<int>(m_dtype)])},
                                  {QStringLiteral("shape"), shape},
                                  {QStringLiteral("data_offsets"), QJsonArray{begin, end}}});
    }
    // QJsonObject sorts its keys, so the header may list tensors in another order than the data
    // has them; the offsets tie the two together.
    QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    // Spaces after the JSON bring its length to a multiple of 8: 61 bytes get 3 spaces. The outer
    // modulo makes that 0 instead of 8 when the length already fits. After the 8-byte length
    // field, the values thus start at a multiple of 8. The padding counts as part of the header,
    // so it is added before the size is taken.
    json.append(QByteArray((8 - json.size() % 8) % 8, ' '));
    const quint64 size = static_cast<quint64>(json.size());
    put(reinterpret_cast<const char*>(&size), 8);
    put(json.constData(), json.size());

    // Limits the conversion buffer to 2 MiB however large a tensor is. A part of 2,500,000 values
    // goes out in runs of 1,048,576, 1,048,576 and 402,848.
    constexpr size_t kRun = 1 << 20; // values
    std::vector<uint16_t> halves;
    for (const auto& tensor : m_tensors) {
        for (const auto part : partsOf(tensor)) {
            for (size_t first = 0; first < part.size(); first += kRun) {
                const auto run = part.subspan(first, std::min(kRun, part.size() - first));
                // F32 values are already in the form the file needs and go out straight from the
                // tensor's memory.
                if (m_dtype == CheckpointDtype::f32) {
                    put(reinterpret_cast<const char*>(run.data()), static_cast<qint64>(run.size_bytes()));
                    continue;
                }
                // The buffer lives outside the loops, so its memory is reused; the resize matters
                // for a shorter last run, whose size is also the number of bytes sent.
                halves.resize(run.size());
                std::transform(run.begin(), run.end(), halves.begin(), [this](float v) {
                    return m_dtype == CheckpointDtype::f16 ? ggml_fp32_to_fp16(v) : ggml_fp32_to_bf16(v).bits;
                });
                put(reinterpret_cast<const char*>(halves.data()), static_cast<qint64>(halves.size()) * 2);
            }
        }
    }
}

// Holds the complete file in memory beside the tensors; write() sends the same bytes to disk
// without that copy.
QByteArray SafetensorsWriter::bytes() const {
    QByteArray file;
    stream([&](const char* data, qint64 size) { file.append(data, size); });
    return file;
}

void SafetensorsWriter::write(const QString& file) const {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + file.toStdString());
    // Throwing from the callback is what ends stream() early when a write falls short. The part of
    // the file already written stays behind.
    stream([&](const char* data, qint64 size) {
        if (out.write(data, size) != size) throw std::runtime_error("cannot write " + file.toStdString());
    });
}

// The scratch folder is deleted when this method returns. The result stays usable because the
// models were loaded whole and the writer owns a share of them.
SafetensorsWriter TinySigLIP2Checkpoint::weights() const {
    const QTemporaryDir dir;
    const QString scratch = scratchFolder(dir);
    auto vs = vision;
    auto ts = text;
    // valuesOf() can read only F32, so the copies of the two shapes are switched to it. The number
    // type of the checkpoint is a separate matter, given to the writer as `dtype`.
    vs.matrixType = ts.matrixType = GGML_TYPE_F32;
    writeSigLIP2VisionModel((scratch + QStringLiteral("/v.gguf")).toStdString(), vs, visionSeed);
    writeSigLIP2TextModel((scratch + QStringLiteral("/t.gguf")).toStdString(), ts, textSeed);
    const Generated v = loadGenerated(scratch + QStringLiteral("/v.gguf"));
    const Generated t = loadGenerated(scratch + QStringLiteral("/t.gguf"));
    // One position per patch: an image size of 224 with patches of 16 gives 14 * 14 = 196. The
    // divisions round down, so an incomplete patch at the edge counts for nothing.
    const int64_t d = vs.width, ff = vs.feedForward, p = vs.patchSize, np = (vs.imageSize / p) * (vs.imageSize / p);

    SafetensorsWriter st(dtype);
    const std::string e = "vision_model.embeddings.";
    // One filter per output channel, each over 3 colour channels and p by p pixels.
    viewTensor(st, v, "v.patch_embd.weight", e + "patch_embedding.weight", {d, 3, p, p});
    viewTensor(st, v, "v.patch_embd.bias", e + "patch_embedding.bias", {d});
    viewTensor(st, v, "v.position_embd.weight", e + "position_embedding.weight", {np, d});
    for (int64_t i = 0; i < vs.layers; ++i)
        addEncoderBlock(st, v, "v.blk." + std::to_string(i) + ".",
                        "vision_model.encoder.layers." + std::to_string(i) + ".", d, ff);
    viewTensor(st, v, "v.post_ln.weight", "vision_model.post_layernorm.weight", {d});
    viewTensor(st, v, "v.post_ln.bias", "vision_model.post_layernorm.bias", {d});
    const std::string h = "vision_model.head.";
    viewTensor(st, v, "v.head.probe", h + "probe", {1, 1, d});
    std::vector<std::span<const float>> inW, inB; // q, k and v packed the published way
    // The order q, k, v is part of the format: the packed matrix is split into thirds by position
    // alone. As the values are row-major, putting the three d by d matrices end to end is the same
    // as stacking their rows, hence the {3 * d, d} shape below.
    for (const char* m : {"attn_q", "attn_k", "attn_v"}) {
        inW.push_back(valuesOf(*v, std::string("v.head.") + m + ".weight"));
        inB.push_back(valuesOf(*v, std::string("v.head.") + m + ".bias"));
    }
    st.addView(h + "attention.in_proj_weight", {3 * d, d}, std::move(inW), v);
    st.addView(h + "attention.in_proj_bias", {3 * d}, std::move(inB), v);
    viewTensor(st, v, "v.head.attn_out.weight", h + "attention.out_proj.weight", {d, d});
    viewTensor(st, v, "v.head.attn_out.bias", h + "attention.out_proj.bias", {d});
    viewTensor(st, v, "v.head.ln.weight", h + "layernorm.weight", {d});
    viewTensor(st, v, "v.head.ln.bias", h + "layernorm.bias", {d});
    viewTensor(st, v, "v.head.ffn_up.weight", h + "mlp.fc1.weight", {ff, d});
    viewTensor(st, v, "v.head.ffn_up.bias", h + "mlp.fc1.bias", {ff});
    viewTensor(st, v, "v.head.ffn_down.weight", h + "mlp.fc2.weight", {d, ff});
    viewTensor(st, v, "v.head.ffn_down.bias", h + "mlp.fc2.bias", {d});

    // The text tower has widths of its own, so nothing below may use d or ff of the vision tower.
    const int64_t td = ts.width, tff = ts.feedForward;
    viewTensor(st, t, "t.token_embd.weight", "text_model.embeddings.token_embedding.weight", {ts.vocabularySize, td});
    viewTensor(st, t, "t.position_embd.weight", "text_model.embeddings.position_embedding.weight",
               {ts.contextLength, td});
    for (int64_t i = 0; i < ts.layers; ++i)
        addEncoderBlock(st, t, "t.blk." + std::to_string(i) + ".",
                        "text_model.encoder.layers." + std::to_string(i) + ".", td, tff);
    viewTensor(st, t, "t.final_ln.weight", "text_model.final_layer_norm.weight", {td});
    viewTensor(st, t, "t.final_ln.bias", "text_model.final_layer_norm.bias", {td});
    // The head maps the text width to `outputs`, which the configuration gives as projection_size.
    viewTensor(st, t, "t.head.weight", "text_model.head.weight", {ts.outputs, td});
    viewTensor(st, t, "t.head.bias", "text_model.head.bias", {ts.outputs});
    return st;
}

CheckpointFiles TinySigLIP2Checkpoint::files() const {
    CheckpointFiles files = configurationAndTokenizer();
    files.emplace(QStringLiteral("model.safetensors"), weights().bytes());
    return files;
}

// The small files go first because that call also creates the folder, which the writer's write()
// expects to exist. Unlike files(), this never holds the serialised weights in memory.
void TinySigLIP2Checkpoint::write(const QString& folder) const {
    writeCheckpointFiles(configurationAndTokenizer(), folder);
    weights().write(QDir(folder).filePath(QStringLiteral("model.safetensors")));
}

// A non-empty `config` replaces config.json as a whole. The other files and the weights still
// follow `vision` and `text`, so a test can pair a configuration with weights that do not match
// it.
CheckpointFiles TinySigLIP2Checkpoint::configurationAndTokenizer() const {
    using J = QJsonObject;
    const auto n = checkpointNumber;
    const J visionConfig{{QStringLiteral("model_type"), QStringLiteral("siglip_vision_model")},
                         {QStringLiteral("hidden_size"), n(vision.width)},
                         {QStringLiteral("intermediate_size"), n(vision.feedForward)},
                         {QStringLiteral("num_hidden_layers"), n(vision.layers)},
                         {QStringLiteral("num_attention_heads"), n(vision.heads)},
                         {QStringLiteral("image_size"), n(vision.imageSize)},
                         {QStringLiteral("patch_size"), n(vision.patchSize)},
                         {QStringLiteral("layer_norm_eps"), 1e-6}};
    const J textConfig{{QStringLiteral("model_type"), QStringLiteral("siglip_text_model")},
                       {QStringLiteral("hidden_size"), n(text.width)},
                       {QStringLiteral("intermediate_size"), n(text.feedForward)},
                       {QStringLiteral("num_hidden_layers"), n(text.layers)},
                       {QStringLiteral("num_attention_heads"), n(text.heads)},
                       {QStringLiteral("max_position_embeddings"), n(text.contextLength)},
                       {QStringLiteral("vocab_size"), n(text.vocabularySize)},
                       {QStringLiteral("projection_size"), n(text.outputs)},
                       {QStringLiteral("layer_norm_eps"), 1e-6}};
    const auto vocab = tinySentencePieceVocabulary(static_cast<int32_t>(text.vocabularySize));
    // Used as both mean and deviation, this maps channel values from 0..1 to -1..1: (0 - 0.5) /
    // 0.5 = -1 and (1 - 0.5) / 0.5 = 1.
    const QJsonArray half{0.5, 0.5, 0.5};
    return {
        {QStringLiteral("config.json"),
         !config.isEmpty() ? config
                           : checkpointJson({{QStringLiteral("architectures"), QJsonArray{QStringLiteral("SiglipModel")}},
                                             {QStringLiteral("model_type"), QStringLiteral("siglip")},
                                             {QStringLiteral("vision_config"), visionConfig},
                                             {QStringLiteral("text_config"), textConfig}})},
        {QStringLiteral("preprocessor_config.json"),
         checkpointJson({{QStringLiteral("image_processor_type"), QStringLiteral("SiglipImageProcessor")},
                         {QStringLiteral("image_mean"), half},
                         {QStringLiteral("image_std"), half},
                         {QStringLiteral("size"), J{{QStringLiteral("height"), n(vision.imageSize)},
                                                    {QStringLiteral("width"), n(vision.imageSize)}}}})},
        {QStringLiteral("tokenizer.json"), tokenizerJson(vocab.tokens, vocab.tokenTypes, vocab.merges, true)},
        {QStringLiteral("tokenizer_config.json"),
         checkpointJson({{QStringLiteral("add_bos_token"), false},
                         {QStringLiteral("add_eos_token"), true},
                         {QStringLiteral("bos_token"), QStringLiteral("<bos>")},
                         {QStringLiteral("eos_token"), QStringLiteral("<eos>")},
                         {QStringLiteral("unk_token"), QStringLiteral("<unk>")},
                         {QStringLiteral("pad_token"), QStringLiteral("<pad>")}})},
    };
}

// Follows the same steps as the SigLIP2 version, with a single model and no bias tensors.
SafetensorsWriter TinyTextEmbeddingCheckpoint::weights() const {
    const QTemporaryDir dir;
    const QString scratch = scratchFolder(dir);
    auto s = shape;
    s.matrixType = GGML_TYPE_F32;
    writeQwen3EmbeddingModel((scratch + QStringLiteral("/q.gguf")).toStdString(), s, seed);
    const Generated q = loadGenerated(scratch + QStringLiteral("/q.gguf"));
    // The row count is the number of tokens the vocabulary really has, not the size asked for.
    // files() takes vocab_size from the same count, so the configuration and the embedding matrix
    // agree.
    const auto vocabulary = static_cast<int64_t>(tinyByteLevelVocabulary(s.vocabularySize).tokens.size());
    const int64_t d = s.embedding, hd = s.headDim, ff = s.feedForward;
    SafetensorsWriter st(dtype);
    viewTensor(st, q, "token_embd.weight", "model.embed_tokens.weight", {vocabulary, d});
    viewTensor(st, q, "output_norm.weight", "model.norm.weight", {d});
    for (int64_t i = 0; i < s.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".", p = "model.layers." + std::to_string(i) + ".";
        viewTensor(st, q, b + "attn_norm.weight", p + "input_layernorm.weight", {d});
        // The head width is a setting of its own and need not be d / heads. Keys and values may
        // have fewer heads than queries: with 4 heads, 2 key/value heads and a head width of 8,
        // q_proj has 32 rows but k_proj and v_proj have 16.
        viewTensor(st, q, b + "attn_q.weight", p + "self_attn.q_proj.weight", {s.heads * hd, d});
        viewTensor(st, q, b + "attn_k.weight", p + "self_attn.k_proj.weight", {s.kvHeads * hd, d});
        viewTensor(st, q, b + "attn_v.weight", p + "self_attn.v_proj.weight", {s.kvHeads * hd, d});
        viewTensor(st, q, b + "attn_output.weight", p + "self_attn.o_proj.weight", {d, s.heads * hd});
        // The query and key norms work on one head at a time, so they have hd values and not heads
        // * hd.
        viewTensor(st, q, b + "attn_q_norm.weight", p + "self_attn.q_norm.weight", {hd});
        viewTensor(st, q, b + "attn_k_norm.weight", p + "self_attn.k_norm.weight", {hd});
        viewTensor(st, q, b + "ffn_norm.weight", p + "post_attention_layernorm.weight", {d});
        viewTensor(st, q, b + "ffn_gate.weight", p + "mlp.gate_proj.weight", {ff, d});
        viewTensor(st, q, b + "ffn_up.weight", p + "mlp.up_proj.weight", {ff, d});
        viewTensor(st, q, b + "ffn_down.weight", p + "mlp.down_proj.weight", {d, ff});
    }
    return st;
}

CheckpointFiles TinyTextEmbeddingCheckpoint::files() const {
    const auto n = checkpointNumber;
    // Built with the same argument as in weights(), so that the token ids in tokenizer.json stand
    // for the rows of the embedding matrix.
    const auto vocab = tinyByteLevelVocabulary(shape.vocabularySize);
    // The weights are generated anew on each call; the shape, the seed and the number type decide
    // what they hold.
    return {
        {QStringLiteral("model.safetensors"), weights().bytes()},
        {QStringLiteral("config.json"),
         checkpointJson(
             {{QStringLiteral("architectures"), QJsonArray{QStringLiteral("Qwen3ForCausalLM")}},
              {QStringLiteral("model_type"), QStringLiteral("qwen3")},
              {QStringLiteral("hidden_size"), n(shape.embedding)},
              {QStringLiteral("num_hidden_layers"), n(shape.layers)},
              {QStringLiteral("num_attention_heads"), n(shape.heads)},
              {QStringLiteral("num_key_value_heads"), n(shape.kvHeads)},
              {QStringLiteral("head_dim"), n(shape.headDim)},
              {QStringLiteral("intermediate_size"), n(shape.feedForward)},
              {QStringLiteral("max_position_embeddings"), n(shape.contextLength)},
              {QStringLiteral("vocab_size"), n(static_cast<int64_t>(vocab.tokens.size()))},
              {QStringLiteral("rope_theta"), 1000000.0},
              {QStringLiteral("rms_norm_eps"), 1e-6},
              {QStringLiteral("torch_dtype"), dtype == CheckpointDtype::f32   ? QStringLiteral("float32")
                                              : dtype == CheckpointDtype::f16 ? QStringLiteral("float16")
                                                                              : QStringLiteral("bfloat16")}})},
        {QStringLiteral("tokenizer.json"), tokenizerJson(vocab.tokens, vocab.tokenTypes, vocab.merges, false)},
        {QStringLiteral("tokenizer_config.json"),
         checkpointJson({{QStringLiteral("eos_token"), QStringLiteral("<|endoftext|>")},
                         {QStringLiteral("pad_token"), QStringLiteral("<|endoftext|>")},
                         {QStringLiteral("model_max_length"), n(shape.contextLength)}})},
    };
}

} // namespace glimmerdeck::test
