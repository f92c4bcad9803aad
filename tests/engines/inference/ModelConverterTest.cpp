// The converter of published checkpoints (safetensors + JSON) into the app's GGUF models: tiny
// generated models are exported in the published layout and converted back with each weight type.
// The result must be the model the generator writes in that type, close to the F32 original, with
// the same token ids; its bytes must be those the former reference converter wrote; the
// command-line tool must give the same bytes; and malformed input must fail cleanly.

#include "ReferenceMath.h"

#include "engines/inference/GgufFile.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/ModelConversionError.h"
#include "engines/inference/ModelConverter.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "support/TempRoot.h"
#include "support/TinyCheckpoint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>

using namespace glimmerdeck::inference;
using namespace glimmerdeck::test;
namespace ref = glimmerdeck::inference::reference;

namespace {

// Both paths come from macros that the build defines as string literals, so the script is taken
// from the source tree and the program from the build, whatever folder the tests run in.
const QString converterTool = QStringLiteral(GLIMMERDECK_SOURCE_DIR "/tools/convert-models");
const QString appProgram = QStringLiteral(GLIMMERDECK_APP_PROGRAM);

// "<sha256>  <path>\n" for every file under `folder` in path order: what `sha256sum` lists.
QByteArray fileListing(const QString& folder) {
    QList<QByteArray> files;
    // Hidden files are listed as well, so a stray one changes the result; empty folders do not
    // show. Paths are relative to the folder, so two conversions in different places can give the
    // same listing.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next()).toUtf8();
    // QDirIterator promises no order. Sorting the UTF-8 bytes gives the same listing on any file
    // system and in any locale, which the fixed digests below depend on.
    std::sort(files.begin(), files.end());
    QByteArray listing;
    for (const auto& file : files) {
        QFile in(QDir(folder).filePath(QString::fromUtf8(file)));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
        listing += QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256).toHex() + "  " + file + "\n";
    }
    return listing;
}

// One digest for a whole converted folder: the SHA-256 of its listing.
std::string folderDigest(const QString& folder) {
    return QCryptographicHash::hash(fileListing(folder), QCryptographicHash::Sha256).toHex().toStdString();
}

// The entries of `folder`, sorted.
QStringList entriesOf(const QString& folder) {
    // Looks one level deep, at folders as well as files, hidden ones included. Tests use it on the
    // folder around a target, where a temporary folder left behind by the converter would show up.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

enum class ConvertedModel { siglip2, textEmbedding };

// Calls the converter directly, so its exceptions reach the test with their own types; the
// command-line tests see only an exit code and the error text. The default argument is an empty
// token, for tests that do not cancel.
void convertInProcess(ConvertedModel model, const QString& source, const QString& target, WeightType type,
                      const glimmerdeck::CancellationToken& cancellation = {}) {
    if (model == ConvertedModel::siglip2)
        ModelConverter::convertSigLIP2(source.toStdString(), target.toStdString(), type, cancellation);
    else
        ModelConverter::convertTextEmbedding(source.toStdString(), target.toStdString(), type, cancellation);
}

// A weight type of converted files: what they must say, and how close to the F32 original's each
// of their outputs must stay.
struct ExpectedWeights {
    ggml_type type;
    llama_ftype fileType;
    double minCosine;
};
constexpr ExpectedWeights f32Weights{GGML_TYPE_F32, LLAMA_FTYPE_ALL_F32, 0.99999};
constexpr ExpectedWeights f16Weights{GGML_TYPE_F16, LLAMA_FTYPE_MOSTLY_F16, 0.99999};
constexpr ExpectedWeights q8_0Weights{GGML_TYPE_Q8_0, LLAMA_FTYPE_MOSTLY_Q8_0, 0.9995};

// A weight type by name (null: none, each model's default) and the types it must give.
struct Conversion {
    const char* option;
    ExpectedWeights siglip2;
    ExpectedWeights textEmbedding;
};
void PrintTo(const Conversion& c, std::ostream* os) { *os << (c.option ? c.option : "default"); }

// A null option picks the default of the model asked about, and the two models have different
// ones. weightTypeNamed must know each name used in the table, since its result is dereferenced
// directly.
WeightType weightTypeOf(const char* option, ConvertedModel model) {
    if (option) return *weightTypeNamed(option);
    return model == ConvertedModel::siglip2 ? ModelConverter::defaultSigLIP2WeightType
                                            : ModelConverter::defaultTextEmbeddingWeightType;
}

class ModelConverterTypes : public TempRootTest, public ::testing::WithParamInterface<Conversion> {
protected:
    // The converted file says its weight type and stores its matrices in it.
    static void expectWeightType(const QString& file, const char* matrix, const ExpectedWeights& expected) {
        const auto f = GgufFile::load(file.toStdString());
        EXPECT_EQ(f.u32("general.file_type"), static_cast<uint32_t>(expected.fileType));
        // -1 leaves an extent unchecked, so one helper serves matrices of different sizes. It asks
        // matrix() rather than tensor(), because tensor() takes F32 only.
        EXPECT_EQ(f.matrix(matrix, {-1, -1})->type, expected.type);
    }
};

TEST_P(ModelConverterTypes, imageAndTextEncodersSurviveTheRoundTrip) {
    // Three files are made for each encoder: the F32 original, the generator's own file in the
    // expected type, and the converter's. The converted model must give exactly the output of the
    // second and come close to that of the first, so a wrong tensor, a transposed matrix or a
    // different rounding is caught by one or the other comparison.
    const TinySigLIP2Checkpoint checkpoint;
    auto vs = checkpoint.vision;
    auto ts = checkpoint.text;
    writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), vs, checkpoint.visionSeed);
    writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), ts, checkpoint.textSeed);
    const ExpectedWeights expected = GetParam().siglip2;
    // The F32 originals have to be written before this line changes the shapes. The seeds stay the
    // same, so the typed files hold the same values and differ only in how the matrices are
    // stored.
    vs.matrixType = ts.matrixType = expected.type;
    writeSigLIP2VisionModel(path(QStringLiteral("v-typed.gguf")).toStdString(), vs, checkpoint.visionSeed);
    writeSigLIP2TextModel(path(QStringLiteral("t-typed.gguf")).toStdString(), ts, checkpoint.textSeed);

    const QString source = path(QStringLiteral("published"));
    writeCheckpointFiles(checkpoint.files(), source);
    const QString target = path(QStringLiteral("Models/SigLIP2"));
    convertInProcess(ConvertedModel::siglip2, source, target, weightTypeOf(GetParam().option, ConvertedModel::siglip2));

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
    // Exact equality of floats is meant: the same weights in the same type, run the same way on
    // the same pixels, give the same bits. Only the comparison with the F32 original needs a
    // tolerance.
    EXPECT_EQ(imageVector, generated->encode({image.data()}));
    EXPECT_GE(ref::cosine(imageVector[0], original->encode({image.data()})[0]), expected.minCosine);

    auto originalText = SigLIP2TextModel::load(path(QStringLiteral("t.gguf")).toStdString(), 1);
    auto generatedText = SigLIP2TextModel::load(path(QStringLiteral("t-typed.gguf")).toStdString(), 1);
    auto convertedText = SigLIP2TextModel::load(textFile.toStdString(), 1);
    auto tokenizer =
        SentencePieceBpeTokenizer::load((target + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString());
    // The tokenizer comes from the converted folder, so this also checks the converted vocabulary
    // and merges. "the cat" becomes 280, 290, 289 and 1, four ids; fitToLength fills the rest up
    // to 64 with 0, of which the check sees the first.
    const auto ids = fitToLength(tokenizer->encode("the cat"), 64, 0);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 5), (std::vector<int32_t>{280, 290, 289, 1, 0}));
    const auto textVector = convertedText->encode(ids);
    EXPECT_EQ(textVector, generatedText->encode(ids));
    EXPECT_GE(ref::cosine(textVector, originalText->encode(ids)), expected.minCosine);
}

TEST_P(ModelConverterTypes, textEmbeddingModelSurvivesTheRoundTrip) {
    const TinyTextEmbeddingCheckpoint checkpoint;
    auto s = checkpoint.shape;
    writeQwen3EmbeddingModel(path(QStringLiteral("q.gguf")).toStdString(), s, checkpoint.seed);
    const ExpectedWeights expected = GetParam().textEmbedding;
    // As with the encoders, the F32 file is written before the type changes, and the seed is kept,
    // so both files hold the same values.
    s.matrixType = expected.type;
    writeQwen3EmbeddingModel(path(QStringLiteral("q-typed.gguf")).toStdString(), s, checkpoint.seed);

    const QString source = path(QStringLiteral("published"));
    writeCheckpointFiles(checkpoint.files(), source);
    const QString target = path(QStringLiteral("model"));
    convertInProcess(ConvertedModel::textEmbedding, source, target,
                     weightTypeOf(GetParam().option, ConvertedModel::textEmbedding));
    expectWeightType(target + QStringLiteral("/model.gguf"), "blk.1.ffn_gate.weight", expected);
    auto original = LlamaEmbeddingModel::load(path(QStringLiteral("q.gguf")).toStdString(), 64, 1);
    auto generated = LlamaEmbeddingModel::load(path(QStringLiteral("q-typed.gguf")).toStdString(), 64, 1);
    auto converted = LlamaEmbeddingModel::load((target + QStringLiteral("/model.gguf")).toStdString(), 64, 1);
    // The ids are fixed numbers so that an error in the converted vocabulary or merges shows here
    // and not as a slightly different vector further down. "hello world" must give exactly three.
    const auto ids = converted->tokenize("hello world");
    EXPECT_EQ(ids, (std::vector<int32_t>{260, 264, 265}));
    const auto vector = converted->embed(ids);
    EXPECT_EQ(vector, generated->embed(ids));
    EXPECT_GE(ref::cosine(vector, original->embed(ids)), expected.minCosine);
}

// The last row names no weight type and so pins the converter's defaults: f16 for the image and
// text encoders, q8_0 for the text-embedding model. A change of either default fails here. The
// name function maps the null option to "default", since a std::string cannot be built from a null
// pointer.
INSTANTIATE_TEST_SUITE_P(
    WeightTypes, ModelConverterTypes,
    ::testing::Values(Conversion{"f32", f32Weights, f32Weights}, Conversion{"f16", f16Weights, f16Weights},
                      Conversion{"q8_0", q8_0Weights, q8_0Weights}, Conversion{nullptr, f16Weights, q8_0Weights}),
    [](const auto& info) { return std::string(info.param.option ? info.param.option : "default"); });

// A tiny checkpoint of the reference table: the plain one, or one whose shapes leave some matrices
// without whole 32-value rows (SigLIP 2 patches of 6 x 6 pixels, a text-embedding feed-forward 80
// wide), which q8_0 must store f16.
CheckpointFiles referenceCheckpoint(ConvertedModel model, CheckpointDtype dtype, bool unevenRows) {
    if (model == ConvertedModel::siglip2) {
        TinySigLIP2Checkpoint checkpoint;
        checkpoint.dtype = dtype;
        if (unevenRows) {
            // A 6 x 6 patch of RGB pixels has 108 values, or 3 blocks of 32 and 12 left over. The
            // image size changes with it, because the tiny model's usual 32 is no multiple of 6,
            // while 36 gives 6 whole patches a side.
            checkpoint.vision.patchSize = 6;
            checkpoint.vision.imageSize = 36;
        }
        return checkpoint.files();
    }
    TinyTextEmbeddingCheckpoint checkpoint;
    checkpoint.dtype = dtype;
    // 80 is two and a half blocks of 32, so rows of that length cannot be stored as Q8_0.
    if (unevenRows) checkpoint.shape.feedForward = 80;
    return checkpoint.files();
}

// dtype is the type of the published tensors and weightType the one asked of the converter, so the
// table crosses the two. A bf16 source converted to f32 has a digest of its own, since its values
// lost precision before the conversion.
struct ReferenceConversion {
    const char* name;
    ConvertedModel model;
    CheckpointDtype dtype;
    bool unevenRows;
    WeightType weightType;
    // folderDigest() of what the former reference converter wrote from this checkpoint.
    const char* digest;
};
void PrintTo(const ReferenceConversion& c, std::ostream* os) { *os << c.name; }

// The tiny SigLIP 2 checkpoint's conversions to f32 and f16, which other tests start from.
const char* const kSigLIP2F32Digest = "0bc07414a5dfb108e2b358f3925e9198f0a4e6dee8cc16e140f89f7546ce8695";
const char* const kSigLIP2F16Digest = "de4eecb672333e13de52e49d7595433a5e1d5b72addfa9bd0e9bf8ad26323d73";

class ModelConverterReference : public TempRootTest, public ::testing::WithParamInterface<ReferenceConversion> {};

TEST_P(ModelConverterReference, writesTheReferenceConvertersBytes) {
    const auto& c = GetParam();
    const QString source = path(QStringLiteral("published"));
    writeCheckpointFiles(referenceCheckpoint(c.model, c.dtype, c.unevenRows), source);
    const QString target = path(QStringLiteral("converted"));
    convertInProcess(c.model, source, target, c.weightType);
    // The digest alone would not say which file differs, so a failure prints the listing, with one
    // SHA-256 per file. An unintended extra file in the target also changes the digest.
    EXPECT_EQ(folderDigest(target), c.digest) << fileListing(target).toStdString();
}

// The digests were taken from the files the former reference converter (tools/convert-models when it
// converted in Python) wrote from each checkpoint; every row matched the converter here byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, ModelConverterReference,
    ::testing::Values(
        ReferenceConversion{"siglip2_f32_to_f32", ConvertedModel::siglip2, CheckpointDtype::f32, false, WeightType::f32,
                            kSigLIP2F32Digest},
        ReferenceConversion{"siglip2_f32_to_f16", ConvertedModel::siglip2, CheckpointDtype::f32, false, WeightType::f16,
                            kSigLIP2F16Digest},
        ReferenceConversion{"siglip2_f32_to_q8_0", ConvertedModel::siglip2, CheckpointDtype::f32, false,
                            WeightType::q8_0, "c379ef699d46e36654dc45f680dcba04fa371fc33bb949df25e31f70dc3c9999"},
        ReferenceConversion{"siglip2_f16_to_f32", ConvertedModel::siglip2, CheckpointDtype::f16, false, WeightType::f32,
                            "95ad5432cea153eddc1c305de2a5d57ed215b38294c22024af014d6ce2520eff"},
        ReferenceConversion{"siglip2_f16_to_f16", ConvertedModel::siglip2, CheckpointDtype::f16, false, WeightType::f16,
                            "28e09180e2def7e07e898df70a6d25838e4bf796d3ff418a1c4e996fedef2b4c"},
        ReferenceConversion{"siglip2_f16_to_q8_0", ConvertedModel::siglip2, CheckpointDtype::f16, false,
                            WeightType::q8_0, "6dcf3fd402d7f1f0efbd87b3a81f735e07cdce8413efdc85730439e9bf42edf7"},
        ReferenceConversion{"siglip2_bf16_to_f32", ConvertedModel::siglip2, CheckpointDtype::bf16, false,
                            WeightType::f32, "4cb7049cb765e4021fdccfb0e8a7095815c6107c652f70dfb9c68d37b8333d9c"},
        ReferenceConversion{"siglip2_bf16_to_f16", ConvertedModel::siglip2, CheckpointDtype::bf16, false,
                            WeightType::f16, "b0b5846652bdd03116362f50b9b92db6897173c962cfd79088854405b55f27fb"},
        ReferenceConversion{"siglip2_bf16_to_q8_0", ConvertedModel::siglip2, CheckpointDtype::bf16, false,
                            WeightType::q8_0, "832507ba6539baa964895293f03f6dd5a7f04d561d38223b5ebfed1e77766dd2"},
        ReferenceConversion{"siglip2_uneven_rows_to_q8_0", ConvertedModel::siglip2, CheckpointDtype::f32, true,
                            WeightType::q8_0, "5cc82e3bc08c1f7fd5d275ab1118d1cca2bd89a25e550a4bf6079ab7da4edc64"},
        ReferenceConversion{"text_f32_to_f32", ConvertedModel::textEmbedding, CheckpointDtype::f32, false,
                            WeightType::f32, "672a3d2152814c8f41a3c2a81264c72703e7d2c91fa57ab28334625a00198353"},
        ReferenceConversion{"text_f32_to_f16", ConvertedModel::textEmbedding, CheckpointDtype::f32, false,
                            WeightType::f16, "8d44bdacb336cd812fa9a4244bb2d03c265988e07c97e041c2948b5e04eb5931"},
        ReferenceConversion{"text_f32_to_q8_0", ConvertedModel::textEmbedding, CheckpointDtype::f32, false,
                            WeightType::q8_0, "e6a2cdf6ca225209d543d6d87c69daaa54b001b88b44a038be1970a4ed487892"},
        ReferenceConversion{"text_f16_to_f32", ConvertedModel::textEmbedding, CheckpointDtype::f16, false,
                            WeightType::f32, "2c5d507138febd3f2f8e18c8e23c0a44f478711e925176ec72ae6f0e1996c6bc"},
        ReferenceConversion{"text_f16_to_f16", ConvertedModel::textEmbedding, CheckpointDtype::f16, false,
                            WeightType::f16, "3126243b8872c6375dca6927c690fc80ea1c9bc0881ceb56ff77398ffd2c1cde"},
        ReferenceConversion{"text_f16_to_q8_0", ConvertedModel::textEmbedding, CheckpointDtype::f16, false,
                            WeightType::q8_0, "04878eeb61a720005dfe3f817da936d02713be01b3c9abbc9b8be0ade8f580c7"},
        ReferenceConversion{"text_bf16_to_f32", ConvertedModel::textEmbedding, CheckpointDtype::bf16, false,
                            WeightType::f32, "1ee197594b8e50b2630d5f367b966089a796d4343a23960196d46dfc2a20824e"},
        ReferenceConversion{"text_bf16_to_f16", ConvertedModel::textEmbedding, CheckpointDtype::bf16, false,
                            WeightType::f16, "7435e5064e72fc36ebc092211775d29bff04bed3910a724aab6235e495b689eb"},
        ReferenceConversion{"text_bf16_to_q8_0", ConvertedModel::textEmbedding, CheckpointDtype::bf16, false,
                            WeightType::q8_0, "bf78757fb841c830318d0fd8abe9331f7d90f0e418a71a62e8a6023f076a0525"},
        ReferenceConversion{"text_uneven_rows_to_q8_0", ConvertedModel::textEmbedding, CheckpointDtype::f32, true,
                            WeightType::q8_0, "1d22e690b44b66e29a47a8d0478b2ff315c2578ba3366a0dcc937be2d7fa8549"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the command line: tools/convert-models runs the app's converter ---

struct ProcessRun {
    int exitCode;
    QString errors;
};

ProcessRun runProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Output is collected while waiting, so a child that writes a lot does not block on a full
    // pipe. After 120000 ms the wait gives up and fails the test. A crash gives -1, which no
    // expected exit code in the tables equals.
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// The test's environment (its temporary home and data folder) with the tool pointed at the built app.
QProcessEnvironment toolEnvironment(const QString& app = appProgram) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // insert replaces a GLIMMERDECK_APP already set in the environment of whoever runs the tests,
    // so the tool cannot pick up another program.
    environment.insert(QStringLiteral("GLIMMERDECK_APP"), app);
    return environment;
}

const char* kindOf(ConvertedModel model) { return model == ConvertedModel::siglip2 ? "siglip2" : "text-embedding"; }

CheckpointFiles tinyCheckpoint(ConvertedModel model) {
    return model == ConvertedModel::siglip2 ? TinySigLIP2Checkpoint{}.files() : TinyTextEmbeddingCheckpoint{}.files();
}

// options are appended after the target, and inProcess repeats by hand what they ask for: the
// command line is compared with a direct conversion to that type.
struct ToolConversion {
    const char* name;
    ConvertedModel model;
    QStringList options;
    bool install;         // --install in place of the target folder
    WeightType inProcess; // the weight type the options stand for
};
void PrintTo(const ToolConversion& c, std::ostream* os) { *os << c.name; }

class ModelConverterTool : public TempRootTest, public ::testing::WithParamInterface<ToolConversion> {};

TEST_P(ModelConverterTool, writesTheInProcessConvertersBytes) {
    const auto& c = GetParam();
    const QString source = path(QStringLiteral("work/published"));
    writeCheckpointFiles(tinyCheckpoint(c.model), source);
    // The folder is read from the same variable the child process inherits, so the test looks
    // exactly where --install writes. XDG_DATA_HOME has to be set for the test, as the path is
    // built from it alone.
    const QString models = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Glimmerdeck/Models");
    const QString installed = models + (c.model == ConvertedModel::siglip2
                                            ? QStringLiteral("/SigLIP2")
                                            : QStringLiteral("/Qwen3-Embedding-0.6B-Glimmerdeck-v4-gguf"));
    const QString target = c.install ? installed : path(QStringLiteral("work/by-tool"));
    // The arguments in order: the kind, the source, then the target folder or --install in its
    // place, and the options last. python3 runs the script, which is told through GLIMMERDECK_APP
    // which program to use.
    const auto run = runProcess(QStringLiteral("python3"),
                                QStringList{converterTool, QString::fromLatin1(kindOf(c.model)), source,
                                            c.install ? QStringLiteral("--install") : target} +
                                    c.options,
                                toolEnvironment());
    // Without a successful run there is nothing to compare, so the test stops here and shows what
    // the tool wrote to its error stream.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString expected = path(QStringLiteral("work/in-process"));
    convertInProcess(c.model, source, expected, c.inProcess);
    // Two folders without files would have equal listings; this makes sure the next line compares
    // something.
    EXPECT_FALSE(fileListing(target).isEmpty());
    EXPECT_EQ(fileListing(target).toStdString(), fileListing(expected).toStdString());
    // An installed text model is recorded for the app, which takes it in place of the publisher's file.
    QFile local(models + QStringLiteral("/LocalModelManifest.json"));
    // Only an installed text-embedding model is recorded. The other conversions, an installed
    // siglip2 among them, must leave LocalModelManifest.json unwritten, which the else branch
    // checks.
    if (c.install && c.model == ConvertedModel::textEmbedding) {
        ASSERT_TRUE(local.open(QIODevice::ReadOnly));
        const QJsonArray files = QJsonDocument::fromJson(local.readAll())
                                     .object()[QStringLiteral("models")][QStringLiteral("text-embedding")]
                                     .toObject()[QStringLiteral("files")]
                                     .toArray();
        ASSERT_EQ(files.size(), 1);
        const QJsonObject file = files[0].toObject();
        EXPECT_EQ(file[QStringLiteral("name")].toString(), QStringLiteral("model.gguf"));
        // The size must be that of the file installed. Of the digest just the length is checked:
        // 64 hex digits, as SHA-256 has 32 bytes.
        EXPECT_EQ(file[QStringLiteral("size")].toInteger(), QFileInfo(target + QStringLiteral("/model.gguf")).size());
        EXPECT_EQ(file[QStringLiteral("sha256")].toString().size(), 64);
    } else {
        EXPECT_FALSE(local.exists());
    }
}

// Both spellings of the option appear, --weight-type=f32 in one argument and --weight-type q8_0 in
// two. Rows without options expect the converter's default constants, so a command line with a
// default of its own would fail as soon as the two part.
INSTANTIATE_TEST_SUITE_P(
    Options, ModelConverterTool,
    ::testing::Values(
        ToolConversion{
            "siglip2_by_default", ConvertedModel::siglip2, {}, false, ModelConverter::defaultSigLIP2WeightType},
        ToolConversion{
            "siglip2_f32", ConvertedModel::siglip2, {QStringLiteral("--weight-type=f32")}, false, WeightType::f32},
        ToolConversion{"siglip2_installed_q8_0",
                       ConvertedModel::siglip2,
                       {QStringLiteral("--weight-type"), QStringLiteral("q8_0")},
                       true,
                       WeightType::q8_0},
        ToolConversion{"text_by_default",
                       ConvertedModel::textEmbedding,
                       {},
                       false,
                       ModelConverter::defaultTextEmbeddingWeightType},
        ToolConversion{"text_f16",
                       ConvertedModel::textEmbedding,
                       {QStringLiteral("--weight-type"), QStringLiteral("f16")},
                       false,
                       WeightType::f16},
        ToolConversion{"text_installed",
                       ConvertedModel::textEmbedding,
                       {},
                       true,
                       ModelConverter::defaultTextEmbeddingWeightType}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line that must fail without writing anything: through the tool or straight to the app.
// In `arguments`, "SOURCE" is a complete checkpoint, "EMPTY" an empty folder, "TARGET" the target.
struct CommandLineRefusal {
    const char* name;
    bool throughTool;
    QStringList arguments;
    const char* app; // GLIMMERDECK_APP for the tool; null: the built app
    int exitCode;
    // Looked for anywhere in the error stream, so text around it does not matter.
    const char* message;
};
void PrintTo(const CommandLineRefusal& c, std::ostream* os) { *os << c.name; }

class ModelConverterCommandLine : public TempRootTest, public ::testing::WithParamInterface<CommandLineRefusal> {};

TEST_P(ModelConverterCommandLine, refusesWithoutWritingAnything) {
    const auto& c = GetParam();
    const QString work = path(QStringLiteral("work"));
    writeCheckpointFiles(TinyTextEmbeddingCheckpoint{}.files(), work + QStringLiteral("/published"));
    QDir().mkpath(work + QStringLiteral("/empty"));
    QStringList arguments;
    // Placeholders are matched as whole arguments, so options such as --weight-type go through
    // unchanged. The target folder is named but not created, and the missing-source row makes use
    // of that by passing TARGET as its source.
    for (const auto& argument : c.arguments) {
        if (argument == QStringLiteral("SOURCE"))
            arguments << work + QStringLiteral("/published");
        else if (argument == QStringLiteral("EMPTY"))
            arguments << work + QStringLiteral("/empty");
        else if (argument == QStringLiteral("TARGET"))
            arguments << work + QStringLiteral("/out");
        else
            arguments << argument;
    }
    // Through the tool the app is chosen by GLIMMERDECK_APP, which a row may point at a path that
    // does not exist; the direct route starts the built app with --convert-models itself.
    const auto run = c.throughTool ? runProcess(QStringLiteral("python3"), QStringList{converterTool} + arguments,
                                                toolEnvironment(c.app ? QString::fromLatin1(c.app) : appProgram))
                                   : runProcess(appProgram, QStringList{QStringLiteral("--convert-models")} + arguments,
                                                QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.message))) << run.errors.toStdString();
    // The two folders made above must be the only entries, in name order. A target folder, even an
    // empty one, or a temporary one beside it fails the check.
    EXPECT_EQ(entriesOf(work), (QStringList{QStringLiteral("empty"), QStringLiteral("published")}));
}

// Direct calls to the app exit with 2 when the command line itself is wrong and with 1 when the
// conversion fails, as for the wrong checkpoint. Through the tool, a missing source, target or app
// and an unknown model give 1, and an unknown weight type gives 2.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ModelConverterCommandLine,
    ::testing::Values(
        CommandLineRefusal{"tool_unknown_weight_type",
                           true,
                           {QStringLiteral("text-embedding"), QStringLiteral("SOURCE"), QStringLiteral("TARGET"),
                            QStringLiteral("--weight-type"), QStringLiteral("q4_0")},
                           nullptr,
                           2,
                           "unknown weight type q4_0 (f32, f16 or q8_0)"},
        CommandLineRefusal{"tool_folder_without_weights",
                           true,
                           {QStringLiteral("siglip2"), QStringLiteral("EMPTY"), QStringLiteral("TARGET")},
                           nullptr,
                           1,
                           "The checkpoint has no .safetensors weights."},
        CommandLineRefusal{"tool_missing_source",
                           true,
                           {QStringLiteral("siglip2"), QStringLiteral("TARGET"), QStringLiteral("TARGET")},
                           nullptr,
                           1,
                           "source folder not found"},
        CommandLineRefusal{"tool_without_target",
                           true,
                           {QStringLiteral("siglip2"), QStringLiteral("SOURCE")},
                           nullptr,
                           1,
                           "convert-models siglip2 <source folder> <Models/SigLIP2 folder> [--weight-type TYPE]"},
        CommandLineRefusal{"tool_unknown_model",
                           true,
                           {QStringLiteral("bert"), QStringLiteral("SOURCE"), QStringLiteral("TARGET")},
                           nullptr,
                           1,
                           "convert-models text-embedding <source folder> <model folder> [--weight-type TYPE]"},
        CommandLineRefusal{"tool_without_app",
                           true,
                           {QStringLiteral("siglip2"), QStringLiteral("SOURCE"), QStringLiteral("TARGET")},
                           "/nonexistent/Glimmerdeck",
                           1,
                           "GLIMMERDECK_APP is not an executable: /nonexistent/Glimmerdeck"},
        CommandLineRefusal{
            "app_without_arguments",
            false,
            {},
            nullptr,
            2,
            "usage: Glimmerdeck --convert-models siglip2|text-embedding <source folder> <target folder>"},
        CommandLineRefusal{"app_without_target",
                           false,
                           {QStringLiteral("text-embedding"), QStringLiteral("SOURCE")},
                           nullptr,
                           2,
                           "usage: Glimmerdeck --convert-models"},
        CommandLineRefusal{"app_weight_type_without_type",
                           false,
                           {QStringLiteral("text-embedding"), QStringLiteral("SOURCE"), QStringLiteral("TARGET"),
                            QStringLiteral("--weight-type")},
                           nullptr,
                           2,
                           "--weight-type needs a type"},
        CommandLineRefusal{"app_unknown_weight_type",
                           false,
                           {QStringLiteral("siglip2"), QStringLiteral("SOURCE"), QStringLiteral("TARGET"),
                            QStringLiteral("--weight-type=bf16")},
                           nullptr,
                           2,
                           "unknown weight type bf16"},
        CommandLineRefusal{"app_wrong_checkpoint",
                           false,
                           {QStringLiteral("siglip2"), QStringLiteral("SOURCE"), QStringLiteral("TARGET")},
                           nullptr,
                           1,
                           "Glimmerdeck: config.json: vision_config is missing."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- malformed and out-of-range checkpoints ---

// A safetensors file taken apart: its JSON header and its data.
struct SafetensorsParts {
    QJsonObject header;
    QByteArray data;
};

// A safetensors file starts with the header's length as 8 little-endian bytes, then the JSON
// header, then the data. With a length of 100 the header takes bytes 8 to 107 and the data starts
// at 108. memcpy reads the length in the host's own byte order, so this needs a little-endian
// machine and a file of at least 8 bytes.
SafetensorsParts splitSafetensors(const QByteArray& file) {
    quint64 size = 0;
    std::memcpy(&size, file.constData(), 8);
    return {QJsonDocument::fromJson(file.mid(8, static_cast<qsizetype>(size))).object(),
            file.mid(8 + static_cast<qsizetype>(size))};
}

// The length is written afresh, so a header may grow or shrink: data_offsets count from the start
// of the data, not of the file, and stay right. The header comes as raw bytes, which lets tests
// pass text that is no JSON.
QByteArray safetensorsWithHeader(const QByteArray& header, const QByteArray& data) {
    const quint64 size = static_cast<quint64>(header.size());
    return QByteArray(reinterpret_cast<const char*>(&size), 8) + header + data;
}

// Returns a reference into the files, so assigning to it or truncating it changes the checkpoint.
// Looking up a missing key would add an empty entry.
QByteArray& weightsOf(CheckpointFiles& files) { return files[QStringLiteral("model.safetensors")]; }

// Changes the header of model.safetensors, its data kept.
void editHeader(CheckpointFiles& files, const std::function<void(QJsonObject&)>& edit) {
    auto parts = splitSafetensors(weightsOf(files));
    edit(parts.header);
    weightsOf(files) = safetensorsWithHeader(QJsonDocument(parts.header).toJson(QJsonDocument::Compact), parts.data);
}

// Changes one tensor's entry of the header.
void editTensor(CheckpointFiles& files, const char* tensor, const std::function<void(QJsonObject&)>& edit) {
    editHeader(files, [&](QJsonObject& header) {
        // toObject gives a copy, so the edited entry has to be put back into the header. A
        // misspelt tensor name would add a new entry rather than change one, and the real tensor
        // would stay intact.
        QJsonObject entry = header[QString::fromLatin1(tensor)].toObject();
        edit(entry);
        header[QString::fromLatin1(tensor)] = entry;
    });
}

// Changes a JSON file of the checkpoint.
void editJson(CheckpointFiles& files, const char* name, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject object = QJsonDocument::fromJson(files[QString::fromLatin1(name)]).object();
    edit(object);
    files[QString::fromLatin1(name)] = QJsonDocument(object).toJson();
}

// Changes one key of an object inside a JSON file ("vision_config", "model").
void editJsonSection(CheckpointFiles& files, const char* name, const char* section,
                     const std::function<void(QJsonObject&)>& edit) {
    editJson(files, name, [&](QJsonObject& object) {
        // The same copy and write-back, one level deeper: the section goes back into the file's
        // object, and editJson writes that object back to the checkpoint.
        QJsonObject inner = object[QString::fromLatin1(section)].toObject();
        edit(inner);
        object[QString::fromLatin1(section)] = inner;
    });
}

// --- the publisher's own files ---

const QString publishedSigLIP2Config =
    QStringLiteral(GLIMMERDECK_SOURCE_DIR "/tests/fixtures/siglip2-base-patch16-256/config.json");

QByteArray bytesOf(const QString& file) {
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    return in.readAll();
}

// Squares are summed in double, so the sum's own rounding stays far below the 1e-6 that the
// callers allow.
double lengthOf(const std::vector<float>& v) {
    double squares = 0;
    for (float x : v) squares += double(x) * x;
    return std::sqrt(squares);
}

class ModelConverterPublished : public TempRootTest {};

// The pinned checkpoint's config.json as served states only the image size (256) and the vocabulary
// (256000). The tensors, generated under the published names and F32, are small but for what the
// config states; the converter reads every other size from their shapes and takes 12 heads per tower
// (no shape tells that) from the architecture. What it writes loads and encodes as the generator's
// models of those shapes do, to unit vectors.
TEST_F(ModelConverterPublished, convertsTheCheckpointWithThePublishersConfig) {
    const QByteArray config = bytesOf(publishedSigLIP2Config);
    // Size and digest are asserted first, so a changed fixture stops the test instead of quietly
    // testing another configuration.
    ASSERT_EQ(config.size(), 276);
    ASSERT_EQ(QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex(),
              "7b5aedcb8893e31376e129c1ffd7a5392f1a806dbc793ce53eda220c2ec59edf");
    TinySigLIP2Checkpoint checkpoint;
    // In order: image size, patch size, width, blocks, heads, feed-forward and type; in the text
    // shape, context length, width, blocks, heads, feed-forward, output length, vocabulary and
    // type. 256 / 32 gives 8 x 8 = 64 patches, and the width of 24 splits into 12 heads of 2
    // values, so it works with the head count the converter assumes.
    checkpoint.vision = {256, 32, 24, 2, 12, 48, GGML_TYPE_F32};
    checkpoint.text = {64, 24, 2, 12, 48, 24, 256000, GGML_TYPE_F32};
    checkpoint.config = config;
    const QString source = path(QStringLiteral("published"));
    writeCheckpointFiles(checkpoint.files(), source);
    const QString target = path(QStringLiteral("Models/SigLIP2"));
    convertInProcess(ConvertedModel::siglip2, source, target, WeightType::f32);

    const QString imageFile = target + QStringLiteral("/SigLIP2ImageEncoder.package/Data/weights/model.gguf");
    const QString textFile = target + QStringLiteral("/SigLIP2TextEncoder.package/Data/weights/model.gguf");
    const auto image = GgufFile::load(imageFile.toStdString());
    for (const auto& [key, value] : std::vector<std::pair<const char*, uint32_t>>{
             {"image_size", 256}, {"patch_size", 32}, {"embedding_length", 24}, {"block_count", 2},
             {"head_count", 12}, {"feed_forward_length", 48}})
        EXPECT_EQ(image.u32(std::string("siglip2.vision.") + key), value) << key;
    // config.json as served does not state an epsilon, so 1e-6 must come from the converter.
    EXPECT_EQ(image.f32("siglip2.vision.layer_norm_epsilon"), 1e-6f);
    const auto text = GgufFile::load(textFile.toStdString());
    for (const auto& [key, value] : std::vector<std::pair<const char*, uint32_t>>{
             {"context_length", 64}, {"embedding_length", 24}, {"block_count", 2}, {"head_count", 12},
             {"feed_forward_length", 48}, {"output_length", 24}})
        EXPECT_EQ(text.u32(std::string("siglip2.text.") + key), value) << key;
    EXPECT_EQ(text.f32("siglip2.text.layer_norm_epsilon"), 1e-6f);
    // ggml puts the row length first: ne[0] is the width of 24, and ne[1] counts the rows, one for
    // each token. The -1 leaves that count open for the comparison with 256000.
    EXPECT_EQ(text.matrix("t.token_embd.weight", {24, -1})->ne[1], 256000);

    // Written from the same shapes and seeds, these are the models to compare with. Their weights
    // equal the published ones, both being F32, so the outputs are compared for exact equality.
    writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), checkpoint.vision, checkpoint.visionSeed);
    writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), checkpoint.text, checkpoint.textSeed);
    std::vector<uint8_t> pixels(256 * 256 * 3);
    std::mt19937 rng(7);
    for (auto& b : pixels) b = static_cast<uint8_t>(rng());
    const auto imageVector = SigLIP2VisionModel::load(imageFile.toStdString(), 1)->encode({pixels.data()});
    EXPECT_EQ(imageVector,
              SigLIP2VisionModel::load(path(QStringLiteral("v.gguf")).toStdString(), 1)->encode({pixels.data()}));
    EXPECT_NEAR(lengthOf(imageVector[0]), 1.0, 1e-6);
    auto tokenizer =
        SentencePieceBpeTokenizer::load((target + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString());
    const auto ids = fitToLength(tokenizer->encode("the cat"), 64, 0);
    const auto textVector = SigLIP2TextModel::load(textFile.toStdString(), 1)->encode(ids);
    EXPECT_EQ(textVector, SigLIP2TextModel::load(path(QStringLiteral("t.gguf")).toStdString(), 1)->encode(ids));
    EXPECT_NEAR(lengthOf(textVector), 1.0, 1e-6);
}

// The published text-embedding checkpoint names its tensors without "model." ("embed_tokens.weight",
// "layers.0.self_attn.q_proj.weight", ...): it converts to the same file as the prefixed form.
TEST_F(ModelConverterPublished, convertsTextEmbeddingTensorsWithoutTheModelPrefix) {
    CheckpointFiles files = TinyTextEmbeddingCheckpoint{}.files();
    editHeader(files, [](QJsonObject& header) {
        // A new object is filled rather than renaming in place, because inserting and removing
        // keys would invalidate the iterator. Only the names change; the entries keep their
        // data_offsets, so the data after the header still fits. The 6 characters removed are
        // "model.".
        QJsonObject unprefixed;
        for (auto it = header.begin(); it != header.end(); ++it) {
            QString name = it.key();
            if (name.startsWith(QStringLiteral("model."))) name.remove(0, 6);
            unprefixed[name] = it.value();
        }
        header = unprefixed;
    });
    // Makes sure the prefix is really gone; otherwise the test would compare two conversions of
    // the same input.
    EXPECT_FALSE(splitSafetensors(weightsOf(files)).header.contains(QStringLiteral("model.norm.weight")));
    writeCheckpointFiles(files, path(QStringLiteral("unprefixed")));
    writeCheckpointFiles(TinyTextEmbeddingCheckpoint{}.files(), path(QStringLiteral("prefixed")));
    convertInProcess(ConvertedModel::textEmbedding, path(QStringLiteral("unprefixed")), path(QStringLiteral("a")),
                     WeightType::q8_0);
    convertInProcess(ConvertedModel::textEmbedding, path(QStringLiteral("prefixed")), path(QStringLiteral("b")),
                     WeightType::q8_0);
    EXPECT_EQ(folderDigest(path(QStringLiteral("a"))), folderDigest(path(QStringLiteral("b"))));
}

// Each case starts from a valid tiny checkpoint, and damage breaks it in memory before it is
// written out. message is a part of the description the converter must give, so a refusal for some
// other reason does not pass.
struct MalformedCheckpoint {
    const char* name;
    ConvertedModel model;
    std::function<void(CheckpointFiles&)> damage;
    const char* message;
};
void PrintTo(const MalformedCheckpoint& c, std::ostream* os) { *os << c.name; }

class ModelConverterMalformed : public TempRootTest, public ::testing::WithParamInterface<MalformedCheckpoint> {};

TEST_P(ModelConverterMalformed, refusesWithAConversionErrorAndWritesNothing) {
    const auto& c = GetParam();
    CheckpointFiles files = tinyCheckpoint(c.model);
    c.damage(files);
    const QString work = path(QStringLiteral("work"));
    writeCheckpointFiles(files, work + QStringLiteral("/published"));
    try {
        convertInProcess(c.model, work + QStringLiteral("/published"), work + QStringLiteral("/converted"),
                         WeightType::f16);
        // Only ModelConversionError is caught: another exception type fails the test, and so does
        // a conversion that succeeds on damaged input.
        ADD_FAILURE() << "converted";
    } catch (const ModelConversionError& error) {
        EXPECT_TRUE(error.description().contains(QString::fromLatin1(c.message))) << error.what();
    }
    // Nothing may appear beside the source: neither the target folder nor a temporary one, even
    // when the fault is found after some of the output is made.
    EXPECT_EQ(entriesOf(work), QStringList{QStringLiteral("published")});
}

const char* const kProbe = "vision_model.head.probe";
const char* const kPostNorm = "vision_model.post_layernorm.weight";

INSTANTIATE_TEST_SUITE_P(
    Faults, ModelConverterMalformed,
    ::testing::Values(
        MalformedCheckpoint{"file_shorter_than_a_header", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { weightsOf(f).truncate(5); },
                            "model.safetensors is not a valid safetensors file: it is too short for a header."},
        MalformedCheckpoint{"header_longer_than_the_file", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // The file's size less 7 puts the header's end at 8 + size - 7,
                                // one byte past the end of the file: the smallest overrun there
                                // is.
                                const quint64 size = static_cast<quint64>(weightsOf(f).size()) - 7;
                                weightsOf(f).replace(0, 8, QByteArray(reinterpret_cast<const char*>(&size), 8));
                            },
                            "its header runs past the end of the file"},
        MalformedCheckpoint{"file_cut_inside_the_data", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { weightsOf(f).chop(weightsOf(f).size() / 3); },
                            "lies outside the file's data"},
        MalformedCheckpoint{"offsets_past_the_data", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                const auto dataSize = splitSafetensors(weightsOf(f)).data.size();
                                editTensor(f, kProbe, [&](QJsonObject& e) {
                                    // The span is 128 bytes wide, half inside the data and half
                                    // beyond it, so checking just where a tensor begins would not
                                    // be enough.
                                    e[QStringLiteral("data_offsets")] = QJsonArray{dataSize - 64, dataSize + 64};
                                });
                            },
                            "tensor vision_model.head.probe lies outside the file's data"},
        MalformedCheckpoint{"offsets_reversed", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editTensor(f, kProbe, [](QJsonObject& e) {
                                    // With begin and end swapped the length is negative; both
                                    // offsets still lie within the data, so their order has to be
                                    // checked too.
                                    const auto offsets = e[QStringLiteral("data_offsets")].toArray();
                                    e[QStringLiteral("data_offsets")] = QJsonArray{offsets[1], offsets[0]};
                                });
                            },
                            "tensor vision_model.head.probe lies outside the file's data"},
        MalformedCheckpoint{"negative_offset", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editTensor(f, kProbe, [](QJsonObject& e) {
                                    // Also 128 bytes wide, but ending where the data starts: a
                                    // check of the end or the length alone would accept it.
                                    e[QStringLiteral("data_offsets")] = QJsonArray{-128, 0};
                                });
                            },
                            "tensor vision_model.head.probe lies outside the file's data"},
        MalformedCheckpoint{"offsets_missing", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editTensor(f, kProbe, [](QJsonObject& e) { e.remove(QStringLiteral("data_offsets")); });
                            },
                            "tensor vision_model.head.probe lacks a dtype, shape or data offsets"},
        MalformedCheckpoint{"shape_not_matching_the_size", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // 33 values of 4 bytes would need 132 bytes where the tensor has
                                // 128.
                                editTensor(f, kPostNorm,
                                           [](QJsonObject& e) { e[QStringLiteral("shape")] = QJsonArray{33}; });
                            },
                            "tensor vision_model.post_layernorm.weight has a size that does not match its shape"},
        MalformedCheckpoint{"shape_of_negative_extent", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // A negative extent is refused for itself, with a message of its
                                // own, not as a size that fails to match.
                                editTensor(f, kPostNorm,
                                           [](QJsonObject& e) { e[QStringLiteral("shape")] = QJsonArray{-32}; });
                            },
                            "tensor vision_model.post_layernorm.weight has an invalid shape"},
        MalformedCheckpoint{"header_not_json", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // The data is kept and the length prefix is right, so parsing the
                                // header is the step that must fail. The row after it passes valid
                                // JSON that is an array.
                                weightsOf(f) = safetensorsWithHeader("{\"a\": ", splitSafetensors(weightsOf(f)).data);
                            },
                            "its header is not JSON"},
        MalformedCheckpoint{"header_not_an_object", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                weightsOf(f) = safetensorsWithHeader("[1, 2]", splitSafetensors(weightsOf(f)).data);
                            },
                            "its header is not a JSON object"},
        MalformedCheckpoint{"unsupported_dtype", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // The conversion asks for this tensor, so its dtype matters. An
                                // I64 tensor that nothing asks for is let through, as the test of
                                // sharded checkpoints shows.
                                editTensor(f, kPostNorm,
                                           [](QJsonObject& e) { e[QStringLiteral("dtype")] = QStringLiteral("I64"); });
                            },
                            "Tensor vision_model.post_layernorm.weight has the unsupported dtype I64."},
        MalformedCheckpoint{
            "missing_tensor", ConvertedModel::siglip2,
            [](CheckpointFiles& f) { editHeader(f, [](QJsonObject& h) { h.remove(QString::fromLatin1(kProbe)); }); },
            "The checkpoint has no tensor vision_model.head.probe."},
        MalformedCheckpoint{
            "vector_published_as_a_matrix", ConvertedModel::siglip2,
            [](CheckpointFiles& f) {
                // A 1 x 32 shape holds as many values as 32, so the byte size is still right and
                // only the number of dimensions gives it away.
                editTensor(f, "vision_model.encoder.layers.0.layer_norm1.weight", [](QJsonObject& e) {
                    e[QStringLiteral("shape")] = QJsonArray{1, 32};
                });
            },
            "Tensor vision_model.encoder.layers.0.layer_norm1.weight has 2 dimensions where 1 are expected."},
        MalformedCheckpoint{
            "configuration_not_matching_the_weights", ConvertedModel::siglip2,
            [](CheckpointFiles& f) {
                // A size stated in the configuration and found in a shape as well must agree: here
                // 48 is stated and the fc1 matrix has 64. The message gives both numbers and the
                // tensor.
                editJsonSection(f, "config.json", "vision_config",
                                [](QJsonObject& o) { o[QStringLiteral("intermediate_size")] = 48; });
            },
            "config.json: vision_config.intermediate_size is 48, but tensor "
            "vision_model.encoder.layers.0.mlp.fc1.weight gives 64."},
        MalformedCheckpoint{"no_weights", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { f.erase(QStringLiteral("model.safetensors")); },
                            "The checkpoint has no .safetensors weights."},
        MalformedCheckpoint{"no_configuration", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { f.erase(QStringLiteral("config.json")); },
                            "The checkpoint has no config.json."},
        MalformedCheckpoint{"configuration_not_json", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { f[QStringLiteral("config.json")] = "{\"vision_config\": "; },
                            "config.json is not valid JSON."},
        MalformedCheckpoint{"configuration_size_contradicting_a_shape", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJsonSection(f, "config.json", "vision_config",
                                                [](QJsonObject& o) { o[QStringLiteral("patch_size")] = 4; });
                            },
                            "config.json: vision_config.patch_size is 4, but tensor "
                            "vision_model.embeddings.patch_embedding.weight gives 8."},
        MalformedCheckpoint{"configuration_layers_contradicting_the_layers_present", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // No single tensor's shape tells the layer count; it comes from
                                // the layer numbers among the tensor names, of which the tiny
                                // model has 2, hence the N in the message.
                                editJsonSection(f, "config.json", "text_config",
                                                [](QJsonObject& o) { o[QStringLiteral("num_hidden_layers")] = 12; });
                            },
                            "config.json: text_config.num_hidden_layers is 12, but tensor "
                            "text_model.encoder.layers.N gives 2."},
        MalformedCheckpoint{"configuration_image_size_contradicting_the_positions", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // The image size follows from the position embeddings and the
                                // patch size: 16 positions make a 4 x 4 grid, and 4 patches of 8
                                // pixels give 32.
                                editJsonSection(f, "config.json", "vision_config",
                                                [](QJsonObject& o) { o[QStringLiteral("image_size")] = 256; });
                            },
                            "config.json: vision_config.image_size is 256, but tensor "
                            "vision_model.embeddings.position_embedding.weight gives 32."},
        MalformedCheckpoint{"default_heads_not_dividing_the_hidden_size", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                // Without the key the converter falls back on 12 heads, and 32 /
                                // 12 is not whole. The usual tiny checkpoint therefore has to
                                // state its head count.
                                editJsonSection(f, "config.json", "vision_config", [](QJsonObject& o) {
                                    o.remove(QStringLiteral("num_attention_heads"));
                                });
                            },
                            "config.json: vision_config.num_attention_heads (12) does not divide the hidden size 32"},
        MalformedCheckpoint{"patch_embedding_not_of_rgb_squares", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editTensor(f, "vision_model.embeddings.patch_embedding.weight", [](QJsonObject& e) {
                                    // 32 * 12 * 4 * 4 and 32 * 3 * 8 * 8 are both 6144 values, so
                                    // the byte size still matches; the 12 channels where RGB has 3
                                    // are what must be refused.
                                    e[QStringLiteral("shape")] = QJsonArray{32, 12, 4, 4};
                                });
                            },
                            "is no patch embedding of RGB squares: its shape is [32, 12, 4, 4]."},
        MalformedCheckpoint{"configuration_section_missing", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJson(f, "config.json",
                                         [](QJsonObject& o) { o.remove(QStringLiteral("text_config")); });
                            },
                            "config.json: text_config is missing."},
        MalformedCheckpoint{"configuration_size_as_text", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJsonSection(f, "config.json", "text_config", [](QJsonObject& o) {
                                    // The right number, 32, but as a string: JSON types are
                                    // checked, not converted.
                                    o[QStringLiteral("hidden_size")] = QStringLiteral("32");
                                });
                            },
                            "config.json: text_config.hidden_size is not a whole number from 1 to 2147483647."},
        MalformedCheckpoint{"configuration_size_zero", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJsonSection(f, "config.json", "vision_config",
                                                [](QJsonObject& o) { o[QStringLiteral("patch_size")] = 0; });
                            },
                            "config.json: vision_config.patch_size is not a whole number from 1 to 2147483647."},
        MalformedCheckpoint{"image_mean_not_numbers", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJson(f, "preprocessor_config.json", [](QJsonObject& o) {
                                    o[QStringLiteral("image_mean")] = QJsonArray{QStringLiteral("half")};
                                });
                            },
                            "preprocessor_config.json: image_mean is not a list of numbers."},
        MalformedCheckpoint{"no_tokenizer", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { f.erase(QStringLiteral("tokenizer.json")); },
                            "The checkpoint has no tokenizer.json."},
        MalformedCheckpoint{"tokenizer_not_json", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) { f[QStringLiteral("tokenizer.json")].chop(10); },
                            "tokenizer.json is not valid JSON."},
        MalformedCheckpoint{"tokenizer_without_vocabulary", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJsonSection(f, "tokenizer.json", "model",
                                                [](QJsonObject& o) { o.remove(QStringLiteral("vocab")); });
                            },
                            "tokenizer.json has no model.vocab."},
        MalformedCheckpoint{"tokenizer_with_a_negative_id", ConvertedModel::siglip2,
                            [](CheckpointFiles& f) {
                                editJsonSection(f, "tokenizer.json", "model", [](QJsonObject& o) {
                                    // vocab lies two levels down, and each level is a copy, so it
                                    // is put back into the model section here and that into the
                                    // file by editJsonSection.
                                    QJsonObject vocab = o[QStringLiteral("vocab")].toObject();
                                    vocab[QStringLiteral("a")] = -1;
                                    o[QStringLiteral("vocab")] = vocab;
                                });
                            },
                            "tokenizer.json has a vocabulary id that is no token id."},
        MalformedCheckpoint{
            "tokenizer_with_an_unnamed_added_token", ConvertedModel::siglip2,
            [](CheckpointFiles& f) {
                editJson(f, "tokenizer.json", [](QJsonObject& o) {
                    // The added token has an id but no content, so just one of the two is missing.
                    o[QStringLiteral("added_tokens")] = QJsonArray{QJsonObject{{QStringLiteral("id"), 7}}};
                });
            },
            "tokenizer.json has an added token without an id or content."},
        MalformedCheckpoint{"text_embedding_missing_tensor", ConvertedModel::textEmbedding,
                            [](CheckpointFiles& f) {
                                editHeader(f, [](QJsonObject& h) {
                                    // Layer 1 keeps its other tensors, so it still counts as a
                                    // layer and the gap is reported by name rather than read as a
                                    // shorter model.
                                    h.remove(QStringLiteral("model.layers.1.mlp.down_proj.weight"));
                                });
                            },
                            "The checkpoint has no tensor model.layers.1.mlp.down_proj.weight."},
        MalformedCheckpoint{
            "text_embedding_head_size_not_matching", ConvertedModel::textEmbedding,
            [](CheckpointFiles& f) {
                // The head size sets the width of the query projection: 4096 values match a
                // head_dim of 16, and 8 calls for half as many, 2048. The message names the tensor
                // both as published and as converted.
                editJson(f, "config.json", [](QJsonObject& o) { o[QStringLiteral("head_dim")] = 8; });
            },
            "Tensor model.layers.0.self_attn.q_proj.weight holds 4096 values where blk.0.attn_q.weight needs 2048."},
        MalformedCheckpoint{"text_embedding_without_tokenizer", ConvertedModel::textEmbedding,
                            [](CheckpointFiles& f) { f.erase(QStringLiteral("tokenizer.json")); },
                            "The checkpoint has no tokenizer.json."}),
    [](const auto& info) { return std::string(info.param.name); });

// A value planted in one weight matrix (the text encoder's first feed-forward), and whether the
// weight type must refuse it: f16 stores up to 65504 and rounds 65520 and beyond to infinity; Q8_0
// stores each block's largest magnitude / 127 as an f16 scale.
struct PlantedValue {
    const char* name;
    WeightType type;
    float value;
    bool refused;
};
void PrintTo(const PlantedValue& c, std::ostream* os) { *os << c.name; }

class ModelConverterRange : public TempRootTest, public ::testing::WithParamInterface<PlantedValue> {};

TEST_P(ModelConverterRange, refusesOnlyWhatTheWeightTypeCannotStore) {
    const auto& c = GetParam();
    const TinySigLIP2Checkpoint checkpoint;
    CheckpointFiles files = checkpoint.files();
    auto weights = checkpoint.weights();
    // Value 37 of the matrix is overwritten before the file is built, so the conversion reads it
    // like a published weight. The rest is the valid tiny checkpoint, which makes this one value
    // the reason for a refusal.
    weights.setValue("text_model.encoder.layers.0.mlp.fc1.weight", 37, c.value);
    weightsOf(files) = weights.bytes();
    const QString work = path(QStringLiteral("work"));
    writeCheckpointFiles(files, work + QStringLiteral("/published"));
    const QString target = work + QStringLiteral("/converted");
    // Values the type can store have to be converted in full: the text encoder, which holds the
    // planted value, must be there.
    if (!c.refused) {
        convertInProcess(ConvertedModel::siglip2, work + QStringLiteral("/published"), target, c.type);
        EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/SigLIP2TextEncoder.package/Data/weights/model.gguf")));
        return;
    }
    try {
        convertInProcess(ConvertedModel::siglip2, work + QStringLiteral("/published"), target, c.type);
        ADD_FAILURE() << "converted";
    } catch (const ModelConversionError& error) {
        // Compared in full, as the text is the same for f16 and q8_0: with q8_0 it is the block's
        // scale that leaves the f16 range. The tensor is named as in the converted file, ffn_up
        // for fc1.
        EXPECT_EQ(error.description(),
                  QStringLiteral(
                      "t.blk.0.ffn_up.weight holds values beyond the f16 range: convert with the f32 weight type."));
    }
    EXPECT_EQ(entriesOf(work), QStringList{QStringLiteral("published")});
}

// 65520 lies halfway between 65504 and 65536 and rounds up to infinity, while the next float below
// it rounds down to 65504. For q8_0 the limit applies to the scale: 127 * 65504 gives exactly
// 65504 and fits, 127 * 65520 gives 65520 and does not, and 1e5 gives about 787, which fits though
// the value itself is beyond f16.
INSTANTIATE_TEST_SUITE_P(
    Values, ModelConverterRange,
    ::testing::Values(PlantedValue{"f16_largest", WeightType::f16, 65504.0f, false},
                      PlantedValue{"f16_rounding_down_to_the_largest", WeightType::f16, std::nextafter(65520.0f, 0.0f),
                                   false},
                      PlantedValue{"f16_rounding_to_infinity", WeightType::f16, 65520.0f, true},
                      PlantedValue{"f16_far_below", WeightType::f16, -1e5f, true},
                      PlantedValue{"q8_0_largest_scale", WeightType::q8_0, 127.0f * 65504.0f, false},
                      PlantedValue{"q8_0_scale_rounding_to_infinity", WeightType::q8_0, 127.0f * 65520.0f, true},
                      PlantedValue{"q8_0_values_beyond_f16", WeightType::q8_0, 1e5f, false},
                      PlantedValue{"q8_0_infinite", WeightType::q8_0, std::numeric_limits<float>::infinity(), true},
                      PlantedValue{"f32_anything", WeightType::f32, 1e30f, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the target folder ---

class ModelConverterTarget : public TempRootTest {
protected:
    // The base class prepares the temporary root that work() lies in, so its SetUp comes first.
    // Each test then starts from a finished f32 conversion, and the digest proves it: later an f32
    // digest means untouched and an f16 one means replaced.
    void SetUp() override {
        TempRootTest::SetUp();
        writeCheckpointFiles(TinySigLIP2Checkpoint{}.files(), source());
        convertInProcess(ConvertedModel::siglip2, source(), target(), WeightType::f32);
        ASSERT_EQ(folderDigest(target()), kSigLIP2F32Digest);
    }
    QString work() const { return path(QStringLiteral("work")); }
    QString source() const { return work() + QStringLiteral("/published"); }
    // Models holds the target alone, so anything left beside it can be seen by listing that
    // folder.
    QString target() const { return work() + QStringLiteral("/Models/SigLIP2"); }
};

TEST_F(ModelConverterTarget, anotherConversionReplacesTheModelsAndKeepsTheRest) {
    // notes.txt is a file the converter knows nothing of; replacing the models must leave it in
    // place with its contents.
    writeCheckpointFiles({{QStringLiteral("notes.txt"), "kept"}}, target());
    convertInProcess(ConvertedModel::siglip2, source(), target(), WeightType::f16);
    QFile notes(target() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "kept");
    // The digest covers every file in the target, so the note has to go before the folder is
    // compared with a plain f16 conversion.
    notes.remove();
    EXPECT_EQ(folderDigest(target()), kSigLIP2F16Digest);
    EXPECT_EQ(entriesOf(work() + QStringLiteral("/Models")), QStringList{QStringLiteral("SigLIP2")});
}

TEST_F(ModelConverterTarget, aConversionFailingWhileWritingLeavesTheFormerModels) {
    const TinySigLIP2Checkpoint checkpoint;
    CheckpointFiles files = checkpoint.files();
    auto weights = checkpoint.weights();
    // The text encoder's last matrix: found only once the image encoder is written.
    weights.setValue("text_model.head.weight", 3, 1e6f);
    weightsOf(files) = weights.bytes();
    // The damaged checkpoint replaces the good one only now, after SetUp has converted it. Its
    // value of 1e6 is far above f16's largest, 65504, so the f16 conversion fails partway, and the
    // f32 digest shows that the image encoder already written did not reach the target.
    writeCheckpointFiles(files, source());
    EXPECT_THROW(convertInProcess(ConvertedModel::siglip2, source(), target(), WeightType::f16), ModelConversionError);
    EXPECT_EQ(folderDigest(target()), kSigLIP2F32Digest);
    EXPECT_EQ(entriesOf(work() + QStringLiteral("/Models")), QStringList{QStringLiteral("SigLIP2")});
}

TEST_F(ModelConverterTarget, aCancelledConversionLeavesTheFormerModels) {
    glimmerdeck::CancellationSource cancellation;
    // Cancelled before the conversion starts, so a check of the token has to stop it. The type
    // asked for is f16: had a model file been replaced, the f32 digest would no longer match.
    cancellation.cancel();
    EXPECT_THROW(convertInProcess(ConvertedModel::siglip2, source(), target(), WeightType::f16, cancellation.token()),
                 glimmerdeck::CancellationError);
    EXPECT_EQ(folderDigest(target()), kSigLIP2F32Digest);
    EXPECT_EQ(entriesOf(work() + QStringLiteral("/Models")), QStringList{QStringLiteral("SigLIP2")});
}

// A sharded checkpoint reads as one: each tensor from whichever file holds it, a tensor in two files
// from the later one, and tensors of other dtypes that nothing asks for (an I64 buffer) are let be.
TEST_F(ModelConverterTarget, readsShardedCheckpoints) {
    const auto whole = splitSafetensors(TinySigLIP2Checkpoint{}.weights().bytes());
    QJsonObject headers[2];
    QByteArray data[2];
    int next = 0;
    for (auto it = whole.header.begin(); it != whole.header.end(); ++it) {
        // __metadata__ is the one header key that is no tensor, so it has no data_offsets to read.
        if (it.key() == QStringLiteral("__metadata__")) continue;
        const auto offsets = it.value().toObject()[QStringLiteral("data_offsets")].toArray();
        const QByteArray values =
            whole.data.mid(offsets[0].toInteger(), offsets[1].toInteger() - offsets[0].toInteger());
        auto place = [&](int shard, const QByteArray& bytes) {
            QJsonObject entry = it.value().toObject();
            // Offsets count from the start of the shard's own data, so they are made anew: a
            // tensor of 128 bytes placed after 256 gets 256 and 384. The entry is made before the
            // bytes are appended, because the size at that moment is where the tensor begins.
            entry[QStringLiteral("data_offsets")] = QJsonArray{data[shard].size(), data[shard].size() + bytes.size()};
            headers[shard][it.key()] = entry;
            data[shard] += bytes;
        };
        // The first shard gets filler of the right length, valid in every respect but its values.
        // Were it taken in place of the second shard's copy, the digest at the end would differ.
        if (it.key() == QString::fromLatin1(kProbe)) {
            place(0, QByteArray(values.size(), '\x7f')); // overridden by the later file
            place(1, values);
        } else {
            // Tensors go to shard 0 and shard 1 in turn, so neighbours in the header's order end
            // up in different files.
            place(next++ % 2, values);
        }
    }
    // 1 x 64 values of 8 bytes take 512 bytes. The entry again comes before the data is appended,
    // as the offsets start from the size so far. A conversion that needed this tensor would refuse
    // its dtype, which must not matter while nothing reads it.
    headers[1][QStringLiteral("text_model.embeddings.position_ids")] =
        QJsonObject{{QStringLiteral("dtype"), QStringLiteral("I64")},
                    {QStringLiteral("shape"), QJsonArray{1, 64}},
                    {QStringLiteral("data_offsets"), QJsonArray{data[1].size(), data[1].size() + 512}}};
    data[1] += QByteArray(512, '\0');

    const QString sharded = work() + QStringLiteral("/sharded");
    CheckpointFiles files = TinySigLIP2Checkpoint{}.files();
    // The single file has to go, or the folder would offer the tensors a third time and the shards
    // would not be put to the test.
    files.erase(QStringLiteral("model.safetensors"));
    files[QStringLiteral("model-00001-of-00002.safetensors")] =
        safetensorsWithHeader(QJsonDocument(headers[0]).toJson(QJsonDocument::Compact), data[0]);
    files[QStringLiteral("model-00002-of-00002.safetensors")] =
        safetensorsWithHeader(QJsonDocument(headers[1]).toJson(QJsonDocument::Compact), data[1]);
    writeCheckpointFiles(files, sharded);
    const QString target = work() + QStringLiteral("/from-shards");
    convertInProcess(ConvertedModel::siglip2, sharded, target, WeightType::f32);
    // The digest is that of the single-file conversion, so how the tensors are split leaves no
    // trace in the output.
    EXPECT_EQ(folderDigest(target), kSigLIP2F32Digest);
}
} // namespace
