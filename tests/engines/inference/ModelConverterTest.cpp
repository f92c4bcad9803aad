// Round trip through the converter script: a generated F32 model is exported in the published layout
// (safetensors + JSON) and converted back with each weight type. The result must be the model the
// generator writes in that type (byte-exact F16 and Q8_0 encodings give the very same outputs), close
// to the F32 original, with the same token ids.

#include "ReferenceMath.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>
#include <llama.h>

#include <cmath>
#include <random>

using namespace glimmerdeck::inference;
namespace ref = glimmerdeck::inference::reference;

namespace {

// Collects tensors and writes one safetensors file (f32).
class SafeTensorsWriter {
public:
    void add(const QString& name, std::vector<int64_t> shape, const float* data) {
        int64_t n = 1;
        for (auto d : shape) n *= d;
        const auto offset = static_cast<qint64>(m_data.size());
        m_data.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n * 4));
        QJsonArray s;
        for (auto d : shape) s.append(static_cast<qint64>(d));
        m_header.insert(name, QJsonObject{{QStringLiteral("dtype"), QStringLiteral("F32")},
                                          {QStringLiteral("shape"), s},
                                          {QStringLiteral("data_offsets"), QJsonArray{offset, static_cast<qint64>(m_data.size())}}});
    }
    // A tensor of the generated file under a published name with a published (row-major) shape.
    void copy(const GgufFile& f, const std::string& ours, const QString& theirs, std::vector<int64_t> shape) {
        ggml_tensor* t = f.tensor(ours, {-1, -1, -1, -1});
        add(theirs, std::move(shape), static_cast<const float*>(t->data));
    }
    void write(const QString& path) const {
        const QByteArray header = QJsonDocument(m_header).toJson(QJsonDocument::Compact);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const quint64 size = static_cast<quint64>(header.size());
        out.write(reinterpret_cast<const char*>(&size), 8);
        out.write(header);
        out.write(m_data);
    }

private:
    QJsonObject m_header;
    QByteArray m_data;
};

QJsonValue J(int64_t x) { return QJsonValue(static_cast<qint64>(x)); }

void writeJson(const QString& path, const QJsonObject& object) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(object).toJson());
}

QJsonObject tokenizerJson(const std::vector<std::string>& tokens, const std::vector<int32_t>& types,
                          const std::vector<std::string>& merges, bool byteFallback) {
    QJsonObject vocab;
    QJsonArray added;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const auto text = QString::fromStdString(tokens[i]);
        if (types[i] == 3)
            added.append(QJsonObject{{QStringLiteral("id"), static_cast<int>(i)}, {QStringLiteral("content"), text},
                                     {QStringLiteral("special"), true}});
        else
            vocab.insert(text, static_cast<int>(i));
    }
    QJsonArray m;
    for (const auto& merge : merges) m.append(QString::fromStdString(merge));
    return {{QStringLiteral("added_tokens"), added},
            {QStringLiteral("model"), QJsonObject{{QStringLiteral("type"), QStringLiteral("BPE")},
                                                  {QStringLiteral("vocab"), vocab},
                                                  {QStringLiteral("merges"), m},
                                                  {QStringLiteral("byte_fallback"), byteFallback}}}};
}

const QString converterScript = QStringLiteral(GLIMMERDECK_SOURCE_DIR "/tools/convert-models");

class ModelConverterTest : public glimmerdeck::test::TempRootTest {
protected:
    // `weightType` null: the converter's default.
    void convert(const char* kind, const QString& source, const QString& target, const char* weightType) {
        QStringList args{converterScript, QString::fromLatin1(kind), source, target};
        if (weightType) args << QStringLiteral("--weight-type") << QString::fromLatin1(weightType);
        QProcess p;
        p.start(QStringLiteral("python3"), args);
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

// Runs the Python `statement` with the converter loaded as module `m` and `input` on its stdin.
void runWithConverter(QProcess& p, const char* statement, const QByteArray& input) {
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import importlib.machinery, importlib.util, struct, sys\n"
                            "loader = importlib.machinery.SourceFileLoader('converter', sys.argv[1])\n"
                            "m = importlib.util.module_from_spec(importlib.util.spec_from_loader('converter', loader))\n"
                            "loader.exec_module(m)\n") +
                 QString::fromLatin1(statement),
             converterScript});
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
}

// A weight type of converted files: what they must say, and how close to the F32 original's each
// of their outputs must stay.
struct WeightType {
    ggml_type type;
    llama_ftype fileType;
    double minCosine;
};
constexpr WeightType f32{GGML_TYPE_F32, LLAMA_FTYPE_ALL_F32, 0.99999};
constexpr WeightType f16{GGML_TYPE_F16, LLAMA_FTYPE_MOSTLY_F16, 0.99999};
constexpr WeightType q8_0{GGML_TYPE_Q8_0, LLAMA_FTYPE_MOSTLY_Q8_0, 0.9995};

// A --weight-type option (null: none, each package's default) and the types it must give.
struct Conversion {
    const char* option;
    WeightType siglip2;
    WeightType textEmbedding;
};

class ModelConverterTypes : public ModelConverterTest, public ::testing::WithParamInterface<Conversion> {
protected:
    // The converted file says its weight type and stores its matrices in it.
    static void expectWeightType(const QString& file, const char* matrix, const WeightType& expected) {
        const auto f = GgufFile::load(file.toStdString());
        EXPECT_EQ(f.u32("general.file_type"), static_cast<uint32_t>(expected.fileType));
        EXPECT_EQ(f.matrix(matrix, {-1, -1})->type, expected.type);
    }
};

void addBlock(SafeTensorsWriter& st, const GgufFile& f, const std::string& ours, const QString& theirs, int64_t d,
              int64_t ff) {
    for (const auto& [o, t] : std::vector<std::pair<std::string, QString>>{{"ln1", "layer_norm1"}, {"ln2", "layer_norm2"}}) {
        st.copy(f, ours + o + ".weight", theirs + t + QStringLiteral(".weight"), {d});
        st.copy(f, ours + o + ".bias", theirs + t + QStringLiteral(".bias"), {d});
    }
    const std::vector<std::tuple<std::string, QString, int64_t, int64_t>> linears{
        {"attn_q", QStringLiteral("self_attn.q_proj"), d, d}, {"attn_k", QStringLiteral("self_attn.k_proj"), d, d},
        {"attn_v", QStringLiteral("self_attn.v_proj"), d, d}, {"attn_out", QStringLiteral("self_attn.out_proj"), d, d},
        {"ffn_up", QStringLiteral("mlp.fc1"), ff, d}, {"ffn_down", QStringLiteral("mlp.fc2"), d, ff}};
    for (const auto& [o, t, out, in] : linears) {
        st.copy(f, ours + o + ".weight", theirs + t + QStringLiteral(".weight"), {out, in});
        st.copy(f, ours + o + ".bias", theirs + t + QStringLiteral(".bias"), {out});
    }
}

TEST_P(ModelConverterTypes, imageAndTextEncodersSurviveTheRoundTrip) {
    auto vs = SigLIP2VisionShape::tiny();
    auto ts = SigLIP2TextShape::tiny();
    writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), vs, 5);
    writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), ts, 6);
    const WeightType expected = GetParam().siglip2;
    vs.matrixType = ts.matrixType = expected.type;
    writeSigLIP2VisionModel(path(QStringLiteral("v-typed.gguf")).toStdString(), vs, 5);
    writeSigLIP2TextModel(path(QStringLiteral("t-typed.gguf")).toStdString(), ts, 6);
    const auto v = GgufFile::load(path(QStringLiteral("v.gguf")).toStdString());
    const auto t = GgufFile::load(path(QStringLiteral("t.gguf")).toStdString());
    const int64_t d = vs.width, ff = vs.feedForward, p = vs.patchSize, np = (vs.imageSize / p) * (vs.imageSize / p);

    SafeTensorsWriter st;
    st.copy(v, "v.patch_embd.weight", QStringLiteral("vision_model.embeddings.patch_embedding.weight"), {d, 3, p, p});
    st.copy(v, "v.patch_embd.bias", QStringLiteral("vision_model.embeddings.patch_embedding.bias"), {d});
    st.copy(v, "v.position_embd.weight", QStringLiteral("vision_model.embeddings.position_embedding.weight"), {np, d});
    for (int64_t i = 0; i < vs.layers; ++i)
        addBlock(st, v, "v.blk." + std::to_string(i) + ".", QStringLiteral("vision_model.encoder.layers.%1.").arg(i), d, ff);
    st.copy(v, "v.post_ln.weight", QStringLiteral("vision_model.post_layernorm.weight"), {d});
    st.copy(v, "v.post_ln.bias", QStringLiteral("vision_model.post_layernorm.bias"), {d});
    st.copy(v, "v.head.probe", QStringLiteral("vision_model.head.probe"), {1, 1, d});
    std::vector<float> inW, inB; // q, k and v packed the published way
    for (const char* m : {"attn_q", "attn_k", "attn_v"}) {
        auto* w = static_cast<const float*>(v.tensor(std::string("v.head.") + m + ".weight", {d, d})->data);
        auto* b = static_cast<const float*>(v.tensor(std::string("v.head.") + m + ".bias", {d})->data);
        inW.insert(inW.end(), w, w + d * d);
        inB.insert(inB.end(), b, b + d);
    }
    st.add(QStringLiteral("vision_model.head.attention.in_proj_weight"), {3 * d, d}, inW.data());
    st.add(QStringLiteral("vision_model.head.attention.in_proj_bias"), {3 * d}, inB.data());
    st.copy(v, "v.head.attn_out.weight", QStringLiteral("vision_model.head.attention.out_proj.weight"), {d, d});
    st.copy(v, "v.head.attn_out.bias", QStringLiteral("vision_model.head.attention.out_proj.bias"), {d});
    st.copy(v, "v.head.ln.weight", QStringLiteral("vision_model.head.layernorm.weight"), {d});
    st.copy(v, "v.head.ln.bias", QStringLiteral("vision_model.head.layernorm.bias"), {d});
    st.copy(v, "v.head.ffn_up.weight", QStringLiteral("vision_model.head.mlp.fc1.weight"), {ff, d});
    st.copy(v, "v.head.ffn_up.bias", QStringLiteral("vision_model.head.mlp.fc1.bias"), {ff});
    st.copy(v, "v.head.ffn_down.weight", QStringLiteral("vision_model.head.mlp.fc2.weight"), {d, ff});
    st.copy(v, "v.head.ffn_down.bias", QStringLiteral("vision_model.head.mlp.fc2.bias"), {d});

    const int64_t td = ts.width, tff = ts.feedForward;
    st.copy(t, "t.token_embd.weight", QStringLiteral("text_model.embeddings.token_embedding.weight"), {ts.vocabularySize, td});
    st.copy(t, "t.position_embd.weight", QStringLiteral("text_model.embeddings.position_embedding.weight"), {ts.contextLength, td});
    for (int64_t i = 0; i < ts.layers; ++i)
        addBlock(st, t, "t.blk." + std::to_string(i) + ".", QStringLiteral("text_model.encoder.layers.%1.").arg(i), td, tff);
    st.copy(t, "t.final_ln.weight", QStringLiteral("text_model.final_layer_norm.weight"), {td});
    st.copy(t, "t.final_ln.bias", QStringLiteral("text_model.final_layer_norm.bias"), {td});
    st.copy(t, "t.head.weight", QStringLiteral("text_model.head.weight"), {ts.outputs, td});
    st.copy(t, "t.head.bias", QStringLiteral("text_model.head.bias"), {ts.outputs});

    const QString source = path(QStringLiteral("published"));
    QDir().mkpath(source);
    st.write(source + QStringLiteral("/model.safetensors"));
    writeJson(source + QStringLiteral("/config.json"),
              {{QStringLiteral("vision_config"),
                QJsonObject{{QStringLiteral("hidden_size"), J(d)}, {QStringLiteral("intermediate_size"), J(ff)},
                            {QStringLiteral("num_hidden_layers"), J(vs.layers)}, {QStringLiteral("num_attention_heads"), J(vs.heads)},
                            {QStringLiteral("image_size"), J(vs.imageSize)}, {QStringLiteral("patch_size"), J(p)}}},
               {QStringLiteral("text_config"),
                QJsonObject{{QStringLiteral("hidden_size"), J(td)}, {QStringLiteral("intermediate_size"), J(tff)},
                            {QStringLiteral("num_hidden_layers"), J(ts.layers)}, {QStringLiteral("num_attention_heads"), J(ts.heads)},
                            {QStringLiteral("max_position_embeddings"), J(ts.contextLength)},
                            {QStringLiteral("vocab_size"), J(ts.vocabularySize)}}}});
    const auto vocab = tinySentencePieceVocabulary();
    writeJson(source + QStringLiteral("/tokenizer.json"), tokenizerJson(vocab.tokens, vocab.tokenTypes, vocab.merges, true));
    writeJson(source + QStringLiteral("/tokenizer_config.json"),
              {{QStringLiteral("add_bos_token"), false}, {QStringLiteral("add_eos_token"), true},
               {QStringLiteral("eos_token"), QStringLiteral("<eos>")}, {QStringLiteral("bos_token"), QStringLiteral("<bos>")},
               {QStringLiteral("unk_token"), QStringLiteral("<unk>")}});

    const QString target = path(QStringLiteral("Models/SigLIP2"));
    convert("siglip2", source, target, GetParam().option);

    const QString imageFile = target + QStringLiteral("/SigLIP2ImageEncoder.package/Data/weights/model.gguf");
    const QString textFile = target + QStringLiteral("/SigLIP2TextEncoder.package/Data/weights/model.gguf");
    expectWeightType(imageFile, "v.blk.1.ffn_down.weight", expected);
    expectWeightType(textFile, "t.token_embd.weight", expected);

    auto original = SigLIP2VisionModel::load(path(QStringLiteral("v.gguf")).toStdString(), 1);
    auto generated = SigLIP2VisionModel::load(path(QStringLiteral("v-typed.gguf")).toStdString(), 1);
    auto converted = SigLIP2VisionModel::load(imageFile.toStdString(), 1);
    std::vector<uint8_t> image(static_cast<size_t>(vs.imageSize * vs.imageSize * 3));
    std::mt19937 rng(3);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    const auto imageVector = converted->encode({image.data()});
    EXPECT_EQ(imageVector, generated->encode({image.data()}));
    EXPECT_GE(ref::cosine(imageVector[0], original->encode({image.data()})[0]), expected.minCosine);

    auto originalText = SigLIP2TextModel::load(path(QStringLiteral("t.gguf")).toStdString(), 1);
    auto generatedText = SigLIP2TextModel::load(path(QStringLiteral("t-typed.gguf")).toStdString(), 1);
    auto convertedText = SigLIP2TextModel::load(textFile.toStdString(), 1);
    auto tokenizer = SentencePieceBpeTokenizer::load((target + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString());
    const auto ids = fitToLength(tokenizer->encode("the cat"), 64, 0);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 5), (std::vector<int32_t>{280, 290, 289, 1, 0}));
    const auto textVector = convertedText->encode(ids);
    EXPECT_EQ(textVector, generatedText->encode(ids));
    EXPECT_GE(ref::cosine(textVector, originalText->encode(ids)), expected.minCosine);
}

TEST_P(ModelConverterTypes, textEmbeddingModelSurvivesTheRoundTrip) {
    auto s = Qwen3EmbeddingShape::tiny();
    writeQwen3EmbeddingModel(path(QStringLiteral("q.gguf")).toStdString(), s, 8);
    const WeightType expected = GetParam().textEmbedding;
    s.matrixType = expected.type;
    writeQwen3EmbeddingModel(path(QStringLiteral("q-typed.gguf")).toStdString(), s, 8);
    const auto q = GgufFile::load(path(QStringLiteral("q.gguf")).toStdString());
    const auto vocab = tinyByteLevelVocabulary();
    const int64_t d = s.embedding, hd = s.headDim, ff = s.feedForward;
    SafeTensorsWriter st;
    st.copy(q, "token_embd.weight", QStringLiteral("model.embed_tokens.weight"), {static_cast<int64_t>(vocab.tokens.size()), d});
    st.copy(q, "output_norm.weight", QStringLiteral("model.norm.weight"), {d});
    for (int64_t i = 0; i < s.layers; ++i) {
        const std::string b = "blk." + std::to_string(i) + ".";
        const QString p = QStringLiteral("model.layers.%1.").arg(i);
        st.copy(q, b + "attn_norm.weight", p + QStringLiteral("input_layernorm.weight"), {d});
        st.copy(q, b + "attn_q.weight", p + QStringLiteral("self_attn.q_proj.weight"), {s.heads * hd, d});
        st.copy(q, b + "attn_k.weight", p + QStringLiteral("self_attn.k_proj.weight"), {s.kvHeads * hd, d});
        st.copy(q, b + "attn_v.weight", p + QStringLiteral("self_attn.v_proj.weight"), {s.kvHeads * hd, d});
        st.copy(q, b + "attn_output.weight", p + QStringLiteral("self_attn.o_proj.weight"), {d, s.heads * hd});
        st.copy(q, b + "attn_q_norm.weight", p + QStringLiteral("self_attn.q_norm.weight"), {hd});
        st.copy(q, b + "attn_k_norm.weight", p + QStringLiteral("self_attn.k_norm.weight"), {hd});
        st.copy(q, b + "ffn_norm.weight", p + QStringLiteral("post_attention_layernorm.weight"), {d});
        st.copy(q, b + "ffn_gate.weight", p + QStringLiteral("mlp.gate_proj.weight"), {ff, d});
        st.copy(q, b + "ffn_up.weight", p + QStringLiteral("mlp.up_proj.weight"), {ff, d});
        st.copy(q, b + "ffn_down.weight", p + QStringLiteral("mlp.down_proj.weight"), {d, ff});
    }
    const QString source = path(QStringLiteral("published"));
    QDir().mkpath(source);
    st.write(source + QStringLiteral("/model.safetensors"));
    writeJson(source + QStringLiteral("/config.json"),
              {{QStringLiteral("hidden_size"), J(d)}, {QStringLiteral("num_hidden_layers"), J(s.layers)},
               {QStringLiteral("num_attention_heads"), J(s.heads)}, {QStringLiteral("num_key_value_heads"), J(s.kvHeads)},
               {QStringLiteral("head_dim"), J(hd)}, {QStringLiteral("intermediate_size"), J(ff)},
               {QStringLiteral("max_position_embeddings"), J(s.contextLength)}, {QStringLiteral("rope_theta"), 1000000.0},
               {QStringLiteral("rms_norm_eps"), 1e-6}});
    writeJson(source + QStringLiteral("/tokenizer.json"), tokenizerJson(vocab.tokens, vocab.tokenTypes, vocab.merges, false));

    const QString target = path(QStringLiteral("model"));
    convert("text-embedding", source, target, GetParam().option);
    expectWeightType(target + QStringLiteral("/model.gguf"), "blk.1.ffn_gate.weight", expected);
    auto original = LlamaEmbeddingModel::load(path(QStringLiteral("q.gguf")).toStdString(), 64, 1);
    auto generated = LlamaEmbeddingModel::load(path(QStringLiteral("q-typed.gguf")).toStdString(), 64, 1);
    auto converted = LlamaEmbeddingModel::load((target + QStringLiteral("/model.gguf")).toStdString(), 64, 1);
    const auto ids = converted->tokenize("hello world");
    EXPECT_EQ(ids, (std::vector<int32_t>{260, 264, 265}));
    const auto vector = converted->embed(ids);
    EXPECT_EQ(vector, generated->embed(ids));
    EXPECT_GE(ref::cosine(vector, original->embed(ids)), expected.minCosine);
}

INSTANTIATE_TEST_SUITE_P(WeightTypes, ModelConverterTypes,
                         ::testing::Values(Conversion{"f32", f32, f32}, Conversion{"f16", f16, f16},
                                           Conversion{"q8_0", q8_0, q8_0}, Conversion{nullptr, f16, q8_0}),
                         [](const auto& info) { return std::string(info.param.option ? info.param.option : "default"); });

// The converter's Q8_0 blocks against ggml's quantizer, byte for byte, on values that probe every
// step: an all-zero block, exact halves (rounded away from zero), a negative extreme, scales that
// F16 rounds or flushes to zero, mixed magnitudes, and random blocks over nine decades.
TEST_F(ModelConverterTest, q8_0BlocksMatchGgmlQuantizer) {
    std::vector<float> values(32, 0.0f);
    for (int i = 0; i < 32; ++i) values.push_back(i == 0 ? 127.0f : (i % 2 ? 1.0f : -1.0f) * (static_cast<float>(i) * 4.0f + 0.5f));
    for (int i = 0; i < 32; ++i) values.push_back(i == 5 ? -63.5f : static_cast<float>(i) * 0.25f - 4.0f);
    for (int i = 0; i < 32; ++i) values.push_back(i == 7 ? 1e-6f : static_cast<float>(i) * 1e-8f);
    for (int i = 0; i < 32; ++i) values.push_back(i == 3 ? -3e-9f : -0.0f);
    for (int i = 0; i < 32; ++i) values.push_back(i == 9 ? 6e4f : std::ldexp(1.0f, i - 16));
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), decade(-6.0f, 3.0f);
    for (int block = 0; block < 1024; ++block) {
        const float scale = std::pow(10.0f, decade(rng));
        for (int i = 0; i < 32; ++i) values.push_back(unit(rng) * scale);
    }
    const auto n = static_cast<int64_t>(values.size());
    std::vector<uint8_t> want(ggml_row_size(GGML_TYPE_Q8_0, n));
    ggml_quantize_chunk(GGML_TYPE_Q8_0, values.data(), want.data(), 0, 1, n, nullptr);

    QProcess p;
    runWithConverter(p, "sys.stdout.buffer.write(m.q8_0(sys.stdin.buffer.read()))",
                     QByteArray(reinterpret_cast<const char*>(values.data()), static_cast<qsizetype>(n * 4)));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray got = p.readAllStandardOutput();
    ASSERT_EQ(static_cast<size_t>(got.size()), want.size());
    const size_t block = ggml_type_size(GGML_TYPE_Q8_0);
    for (size_t i = 0; i < want.size(); i += block)
        EXPECT_EQ(QByteArray(got.constData() + i, static_cast<qsizetype>(block)).toHex().toStdString(),
                  QByteArray(reinterpret_cast<const char*>(want.data() + i), static_cast<qsizetype>(block)).toHex().toStdString())
            << "block " << i / block;
}

TEST_F(ModelConverterTest, f16RefusesWeightsBeyondItsRange) {
    QProcess p;
    runWithConverter(p, "m.Gguf('f16').matrix('blk.0.ffn_up.weight', [32, 1], ('F32', None, struct.pack('<32f', *[1e5] * 32)))", {});
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("blk.0.ffn_up.weight holds values beyond the f16 range"));
}

TEST_F(ModelConverterTest, refusesAnUnknownWeightType) {
    QDir().mkpath(path(QStringLiteral("published")));
    QProcess p;
    p.start(QStringLiteral("python3"), {converterScript, QStringLiteral("text-embedding"), path(QStringLiteral("published")),
                                        path(QStringLiteral("out")), QStringLiteral("--weight-type"), QStringLiteral("q4_0")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("unknown weight type q4_0"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

TEST_F(ModelConverterTest, refusesAFolderWithoutWeights) {
    QDir().mkpath(path(QStringLiteral("empty")));
    QProcess p;
    p.start(QStringLiteral("python3"), {converterScript, QStringLiteral("siglip2"),
                                        path(QStringLiteral("empty")), path(QStringLiteral("out"))});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/SigLIP2ImageEncoder.package"))));
}

} // namespace
