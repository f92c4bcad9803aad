/*
 * Runs LlamaMtmdVisualModel end to end on a tiny generated model and projector: loading, preparing
 * JPEGs, building the prompt and streaming a reply through a callback. GeneratedVisualModel writes
 * the two files once per process, while each test of the main fixture loads them afresh.
 * describe() turns a QImage into JPEG bytes, passes them through imageContent and generate, and
 * collects the responses in a Reply, which the tests compare by kinds and chunks. Since the
 * weights are generated, the tests check order, limits, repeatability and error texts rather than
 * what a reply says about the picture.
 */
#include "engines/inference/InferenceError.h"
#include "engines/inference/LlamaMtmdVisualModel.h"
#include "engines/inference/TinyGguf.h"
#include "engines/inference/TinyVisualGguf.h"
#include "support/TestImages.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

using namespace glimmerdeck::inference;

namespace {

using Kind = VisualGenerationResponse::Kind;

// JPEG is lossy, so a test that reads pixels back compares against bounds, not exact colours. A
// failed write is reported here, but the bytes are still returned and the calling test goes on
// with them.
QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(86);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

// A screenshot-like picture: two halves with a few bars across them.
QImage screenshot(int width, int height) {
    QImage image = glimmerdeck::test::twoToneImage(width, height, QColor(230, 30, 20), QColor(20, 40, 220));
    QPainter painter(&image);
    // At 512 x 512 the bars lie at y = 64, 192, 320 and 448, each 32 high and running from x = 64
    // to 320 across both halves. The last ends at 480, so the bottom row keeps the two plain tones
    // the scaling test samples. The height must be at least 4, or the step height / 4 is zero and
    // the loop never ends.
    for (int y = height / 8; y < height; y += height / 4)
        painter.fillRect(width / 8, y, width / 2, height / 16, Qt::white);
    return image;
}

// The generated model and projector, written once for all the tests here.
class GeneratedVisualModel {
public:
    // The local static is built on first use and destroyed at process exit, when QTemporaryDir
    // removes the folder. The suites here share it, so a test must not overwrite model.gguf or
    // projector.gguf.
    static const GeneratedVisualModel& get() {
        static const GeneratedVisualModel files;
        return files;
    }
    std::filesystem::path file(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)).toStdString(); }
    std::filesystem::path model() const { return file("model.gguf"); }
    std::filesystem::path projector() const { return file("projector.gguf"); }

private:
    // Both files are written from the same shape, since the projector's output has to fit the text
    // model's embeddings.
    GeneratedVisualModel() {
        writeLfm2VisualTextModel(model(), Lfm2VisualShape::tiny(), 5);
        writeLfm2VisualProjector(projector(), Lfm2VisualShape::tiny(), 5);
    }
    QTemporaryDir m_dir;
};

struct Reply {
    std::vector<VisualGenerationResponse> responses;

    std::vector<QString> chunks() const {
        std::vector<QString> out;
        for (const auto& r : responses)
            if (r.kind == Kind::chunk) out.push_back(r.text);
        return out;
    }
    QString chunkText() const {
        QString text;
        for (const auto& chunk : chunks()) text += chunk;
        return text;
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const auto& r : responses) out.push_back(r.kind);
        return out;
    }
};

class LlamaMtmdVisualModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& files = GeneratedVisualModel::get();
        m_model = LlamaMtmdVisualModel::loadOnThreads(files.model(), files.projector(), 2);
    }

    // Of the three options the first is the token limit and the second the temperature. The
    // callback appends to a local Reply by reference, and the Reply is returned as soon as
    // generate comes back, so the whole stream must have been delivered by then.
    Reply describe(const QImage& image, VisualGenerationOptions options = {24, 0.1f, false}) {
        auto conversation = m_model->conversation(QStringLiteral("You describe screenshots in one sentence."));
        const std::vector<VisualMessageContent> contents = {
            VisualMessageContent::fromText(QStringLiteral("Describe this screenshot.")),
            m_model->imageContent(jpeg(image), 512)};
        Reply reply;
        conversation->generate(contents, options,
                               [&](const VisualGenerationResponse& r) { reply.responses.push_back(r); });
        return reply;
    }

    std::unique_ptr<LlamaMtmdVisualModel> m_model;
};

TEST_F(LlamaMtmdVisualModelTest, describesA512PixelJpegAsAStreamEndingInComplete) {
    const Reply reply = describe(screenshot(512, 512));
    ASSERT_FALSE(reply.responses.empty());
    const auto& last = reply.responses.back();
    ASSERT_EQ(last.kind, Kind::complete);
    ASSERT_EQ(last.message.size(), 1u);
    EXPECT_EQ(last.message[0].kind, VisualMessageContent::Kind::text);
    EXPECT_EQ(last.message[0].text, reply.chunkText());
    EXPECT_FALSE(reply.chunkText().isEmpty());
    for (size_t i = 0; i + 1 < reply.responses.size(); ++i) EXPECT_EQ(reply.responses[i].kind, Kind::chunk);
    for (const auto& chunk : reply.chunks()) {
        EXPECT_FALSE(chunk.isEmpty());
        // A token can end inside a multi-byte UTF-8 character, so a chunk must hold whole
        // characters only. Half a surrogate pair would make the UTF-16 invalid and would not
        // survive the trip through UTF-8 unchanged.
        EXPECT_TRUE(chunk.isValidUtf16());
        EXPECT_EQ(QString::fromUtf8(chunk.toUtf8()), chunk);
    }
}

// A fixed seed at every temperature, and a context cleared between conversations: the same input
// gives the same reply, piece for piece.
class LlamaMtmdVisualModelTemperatures : public LlamaMtmdVisualModelTest,
                                         public ::testing::WithParamInterface<float> {};

TEST_P(LlamaMtmdVisualModelTemperatures, sameInputGivesTheSameReply) {
    const VisualGenerationOptions options{16, GetParam(), false};
    const Reply first = describe(screenshot(512, 512), options);
    // A different picture in between leaves other state behind in the same model; if any of it
    // outlived its conversation, the third reply would differ from the first.
    describe(screenshot(512, 300), options);
    const Reply again = describe(screenshot(512, 512), options);
    EXPECT_EQ(first.chunks(), again.chunks());
    EXPECT_EQ(first.kinds(), again.kinds());
    EXPECT_EQ(first.responses.back().kind, Kind::complete);
}

INSTANTIATE_TEST_SUITE_P(Table, LlamaMtmdVisualModelTemperatures, ::testing::Values(0.0f, 0.1f, 1.0f));

class LlamaMtmdVisualModelTokenLimits : public LlamaMtmdVisualModelTest,
                                        public ::testing::WithParamInterface<int32_t> {};

TEST_P(LlamaMtmdVisualModelTokenLimits, chunksNeverOutnumberTheTokenLimit) {
    const int32_t limit = GetParam();
    const Reply reply = describe(screenshot(512, 512), {limit, 1.0f, false});
    // An upper bound, not an equality: a reply may end early, and a token that stops inside a
    // character has no whole character to show yet.
    EXPECT_LE(reply.chunks().size(), static_cast<size_t>(limit));
    ASSERT_FALSE(reply.responses.empty());
    EXPECT_EQ(reply.responses.back().kind, Kind::complete);
    EXPECT_EQ(reply.responses.back().message[0].text, reply.chunkText());
}

INSTANTIATE_TEST_SUITE_P(Table, LlamaMtmdVisualModelTokenLimits, ::testing::Values(1, 2, 5));

TEST_F(LlamaMtmdVisualModelTest, aLongerLimitOnlyExtendsTheReply) {
    const QString shorter = describe(screenshot(512, 512), {4, 0.0f, false}).chunkText();
    const QString longer = describe(screenshot(512, 512), {24, 0.0f, false}).chunkText();
    // The shorter reply may be cut inside a character and end in U+FFFD where the longer one has
    // the finished character. That one mark is dropped before the prefix check: "ab" plus the mark
    // is compared as "ab".
    EXPECT_TRUE(longer.startsWith(shorter.chopped(shorter.endsWith(QChar::ReplacementCharacter) ? 1 : 0)));
    EXPECT_GE(longer.size(), shorter.size());
}

struct Scaling {
    QSize original;
    int32_t limit;
    QSize expected;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the case in failure
// messages.
void PrintTo(const Scaling& s, std::ostream* os) {
    *os << s.original.width() << "x" << s.original.height() << " within " << s.limit;
}

class LlamaMtmdVisualModelScaling : public LlamaMtmdVisualModelTest, public ::testing::WithParamInterface<Scaling> {};

// Only a longer side above the limit is scaled, to the limit, keeping the aspect ratio; the pixels stay
// in RGB order (the left half red, the right half blue).
TEST_P(LlamaMtmdVisualModelScaling, scalesDownOnlyAboveTheLimit) {
    const auto& [original, limit, expected] = GetParam();
    const auto content = m_model->imageContent(jpeg(screenshot(original.width(), original.height())), limit);
    ASSERT_EQ(content.kind, VisualMessageContent::Kind::image);
    const auto* image = dynamic_cast<const LlamaMtmdVisualModel::Image*>(content.image.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), expected);
    const auto& rgb = image->rgb();
    ASSERT_EQ(rgb.size(), static_cast<size_t>(expected.width() * expected.height() * 3));
    // Rows are packed without padding at 3 bytes a pixel, so for 512 x 256 the bottom row starts
    // at 255 * 512 * 3 = 391680. Its first pixel must be mostly red and its last mostly blue;
    // swapped channels or a mirrored row would break both pairs of checks.
    const size_t lastRow = static_cast<size_t>(expected.height() - 1) * expected.width() * 3;
    EXPECT_GT(rgb[lastRow], 180);
    EXPECT_LT(rgb[lastRow + 2], 90);
    const size_t lastPixel = rgb.size() - 3;
    EXPECT_LT(rgb[lastPixel], 90);
    EXPECT_GT(rgb[lastPixel + 2], 160);
}

// 600 x 2000 within 512 gives 600 * 512 / 2000 = 153.6, rounded to 154, and 513 x 40 gives 39.9,
// rounded to 40. 2000 x 4 within 100 would be 0.2 pixels high and is kept at 1. 512 x 512 sits on
// the limit and stays as it is.
INSTANTIATE_TEST_SUITE_P(Table, LlamaMtmdVisualModelScaling,
                         ::testing::Values(Scaling{{1024, 512}, 512, {512, 256}}, Scaling{{600, 2000}, 512, {154, 512}},
                                           Scaling{{513, 40}, 512, {512, 40}}, Scaling{{512, 512}, 512, {512, 512}},
                                           Scaling{{300, 200}, 512, {300, 200}}, Scaling{{2000, 4}, 100, {100, 1}}));

TEST_F(LlamaMtmdVisualModelTest, aDownscaledImageIsDescribedLikeAnyOther) {
    const Reply reply = describe(screenshot(1600, 1200), {8, 0.1f, false});
    ASSERT_FALSE(reply.responses.empty());
    EXPECT_EQ(reply.responses.back().kind, Kind::complete);
}

// The model's chat template writes the beginning-of-sequence text and its tokenizer adds the token
// (as the published model's do); the pinned runtime's rendering of the template leaves the text out,
// and the prompt begins with the token exactly once, before the system turn.
TEST_F(LlamaMtmdVisualModelTest, thePromptBeginsWithExactlyOneBeginningOfSequence) {
    const std::vector<VisualMessageContent> contents = {
        VisualMessageContent::fromText(QStringLiteral("Describe this screenshot.")),
        m_model->imageContent(jpeg(screenshot(64, 64)), 512)};
    const auto ids = m_model->promptTokens(QStringLiteral("You describe screenshots in one sentence."), contents);
    ASSERT_GE(ids.size(), 3u);
    const int32_t bos = 268; // "<|startoftext|>", the first special added to the tiny vocabulary
    EXPECT_EQ(ids[0], bos);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), bos), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), -1), 1); // the image
}

TEST_F(LlamaMtmdVisualModelTest, refusesBytesThatAreNoJpeg) {
    const QByteArray valid = jpeg(screenshot(64, 64));
    // The last two are the subtle ones: the first three bytes of a real JPEG, and a PNG that is a
    // good image in the wrong format.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not an image at all"), valid.left(3),
                                    glimmerdeck::test::pngBytes(screenshot(64, 64))}) {
        try {
            m_model->imageContent(bytes, 512);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const InferenceError& e) {
            EXPECT_EQ(e.description(), QStringLiteral("The image could not be decoded as a JPEG."));
        }
    }
    EXPECT_THROW(m_model->imageContent(valid, 0), InferenceError);
}

// Failures while running come as one error response, never as an exception.
TEST_F(LlamaMtmdVisualModelTest, aConversationLongerThanTheContextIsAnErrorResponse) {
    auto conversation = m_model->conversation(QString());
    Reply reply;
    conversation->generate({VisualMessageContent::fromText(QString(5000, QLatin1Char('x')))}, {8, 0.1f, false},
                           [&](const VisualGenerationResponse& r) { reply.responses.push_back(r); });
    // Exactly one response: no chunk before the error and no complete after it.
    ASSERT_EQ(reply.kinds(), std::vector<Kind>{Kind::error});
    EXPECT_EQ(reply.responses[0].text, QStringLiteral("The conversation does not fit the model's context."));
}

TEST_F(LlamaMtmdVisualModelTest, anImageNotMadeByTheModelIsAnErrorResponse) {
    auto conversation = m_model->conversation(QStringLiteral("system"));
    Reply reply;
    // Built by hand with no image behind it, so it cannot be one that imageContent prepared;
    // generate has to notice that itself.
    const VisualMessageContent foreign{VisualMessageContent::Kind::image, {}, nullptr};
    conversation->generate({VisualMessageContent::fromText(QStringLiteral("Describe.")), foreign}, {8, 0.1f, false},
                           [&](const VisualGenerationResponse& r) { reply.responses.push_back(r); });
    ASSERT_EQ(reply.kinds(), std::vector<Kind>{Kind::error});
    EXPECT_EQ(reply.responses[0].text, QStringLiteral("The image was not prepared by this model."));
}

TEST_F(LlamaMtmdVisualModelTest, aTextOnlyTurnIsAnswered) {
    auto conversation = m_model->conversation(QStringLiteral("system"));
    Reply reply;
    conversation->generate({VisualMessageContent::fromText(QStringLiteral("hello world"))}, {6, 0.1f, true},
                           [&](const VisualGenerationResponse& r) { reply.responses.push_back(r); });
    ASSERT_FALSE(reply.responses.empty());
    EXPECT_EQ(reply.responses.back().kind, Kind::complete);
}

// Loading: every failure is an InferenceError whose description names what failed.
struct LoadFailure {
    const char* name;
    const char* model;
    const char* projector;
    const char* description;
};

void PrintTo(const LoadFailure& f, std::ostream* os) { *os << f.name; }

class LlamaMtmdVisualModelLoadFailures : public ::testing::TestWithParam<LoadFailure> {
protected:
    // Runs once before the suite's first case and adds two files to the shared folder: 4096 equal
    // bytes, which cannot start with the GGUF magic, and an embedding model. absent.gguf is never
    // written, which is what the missing-file rows rely on.
    static void SetUpTestSuite() {
        const auto& files = GeneratedVisualModel::get();
        std::ofstream(files.file("garbage.gguf")) << std::string(4096, '\x5A');
        writeQwen3EmbeddingModel(files.file("embedding.gguf"), Qwen3EmbeddingShape::tiny(), 5);
    }
};

TEST_P(LlamaMtmdVisualModelLoadFailures, throwsWithADescription) {
    const auto& [name, model, projector, description] = GetParam();
    const auto& files = GeneratedVisualModel::get();
    try {
        LlamaMtmdVisualModel::loadOnThreads(files.file(model), files.file(projector), 2);
        ADD_FAILURE() << "loaded";
    } catch (const InferenceError& e) {
        EXPECT_EQ(e.description(), QString::fromUtf8(description));
    }
}

constexpr const char* modelFailed = "The vision-language model could not be loaded.";
constexpr const char* projectorFailed = "The vision-language projector could not be loaded.";

// embedding.gguf is a loadable model, so it gets past the first check and fails for its missing
// chat template. Each other row puts one file that cannot be loaded in the place of the model or
// the projector.
INSTANTIATE_TEST_SUITE_P(
    Table, LlamaMtmdVisualModelLoadFailures,
    ::testing::Values(LoadFailure{"missing model", "absent.gguf", "projector.gguf", modelFailed},
                      LoadFailure{"garbage model", "garbage.gguf", "projector.gguf", modelFailed},
                      LoadFailure{"projector as model", "projector.gguf", "projector.gguf", modelFailed},
                      LoadFailure{"model without chat template", "embedding.gguf", "projector.gguf",
                                  "The vision-language model has no chat template."},
                      LoadFailure{"missing projector", "model.gguf", "absent.gguf", projectorFailed},
                      LoadFailure{"garbage projector", "model.gguf", "garbage.gguf", projectorFailed},
                      LoadFailure{"model as projector", "model.gguf", "model.gguf", projectorFailed}));

TEST(LlamaMtmdVisualModelLoader, loadOnThreadsIsAVisualModelLoader) {
    // The assignment compiles only if loadOnThreads has the signature VisualModelLoader asks for;
    // the call then shows that it works through the pointer.
    const VisualModelLoader loader = &LlamaMtmdVisualModel::loadOnThreads;
    const auto& files = GeneratedVisualModel::get();
    EXPECT_NE(loader(files.model(), files.projector(), 1), nullptr);
}

} // namespace
