/*
 * Runs the SigLIP 2 image and text processor against tiny models written to disk for each test.
 * The fixture writes both encoders and a tokenizer, wraps the encoders in packages and points the
 * configuration at them. Most tests then compare the processor with the parts it is built from:
 * ids with fixed lists, vectors with the same encoder loaded directly. The rest cover missing
 * parts, releasing, and a release that overtakes a load still in progress. Models load on first
 * use, so a test may embed without loading first.
 */
#include "core/AsyncKit.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/SigLIP2Encoders.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "kit/SigLIP2EmbeddingProcessor.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <future>
#include <random>

using namespace glimmerdeck;
namespace inf = glimmerdeck::inference;

namespace {

class SigLIP2ProcessorTest : public test::TempRootTest {
protected:
    // The base goes first, since the files below are placed under its path(). The tokenizer folder
    // is created before its file is written, and creating it also creates the models folder. A
    // failed ASSERT here keeps the test body from running.
    void SetUp() override {
        test::TempRootTest::SetUp();
        const QString models = path(QStringLiteral("SigLIP2"));
        QDir().mkpath(models + QStringLiteral("/Tokenizer"));
        inf::writeSigLIP2VisionModel(path(QStringLiteral("vision.gguf")).toStdString(), inf::SigLIP2VisionShape::tiny(), 3);
        inf::writeSigLIP2TextModel(path(QStringLiteral("text.gguf")).toStdString(), inf::SigLIP2TextShape::tiny(), 4);
        ASSERT_TRUE(ModelPackageValidator::writePackage(models + QStringLiteral("/SigLIP2ImageEncoder.package"),
                                                        path(QStringLiteral("vision.gguf"))));
        ASSERT_TRUE(ModelPackageValidator::writePackage(models + QStringLiteral("/SigLIP2TextEncoder.package"),
                                                        path(QStringLiteral("text.gguf"))));
        inf::SentencePieceBpeTokenizer::write((models + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                              inf::tinySentencePieceVocabulary());
        config.imageModelURL = models + QStringLiteral("/SigLIP2ImageEncoder.package");
        config.textModelURL = models + QStringLiteral("/SigLIP2TextEncoder.package");
        config.siglipTokenizerDirectoryURL = models + QStringLiteral("/Tokenizer");
        config.threads = 2;
    }
    SigLIP2EmbeddingProcessor::Configuration config;
};

// Runs f and returns the kind of the SigLIP 2 error it throws. If f throws nothing, the test is
// already marked as failed and the returned value is only a filler. Exceptions of other types pass
// through to the test framework.
SigLIP2Error::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SigLIP2Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no SigLIP 2 error";
    return SigLIP2Error::Kind::invalidOutput;
}

// The same size and seed give the same pixels again, which the tile test relies on when it builds
// its square image twice.
QImage randomImage(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_RGB888);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixelColor(x, y, QColor(rng() & 255, rng() & 255, rng() & 255));
    return image;
}

// Fills a short list of ids up to the 64 that encode is asked for, so the expectations need to
// show just the ids that matter.
std::vector<int32_t> padded(std::vector<int32_t> head, int32_t pad = 0) {
    head.resize(64, pad);
    return head;
}

// Fixed ids for the tiny vocabulary. The 1 after the text is the end marker and the zeros behind
// it are padding; an empty text still gets its end marker. A leading space matters: "the" is 280
// and " the" is 292.
TEST_F(SigLIP2ProcessorTest, tokenizerGoldenIds) {
    SigLIPTextTokenizer tokenizer(*config.siglipTokenizerDirectoryURL);
    EXPECT_EQ(tokenizer.padTokenId(), 0);
    EXPECT_EQ(tokenizer.encode(QStringLiteral("the cat"), 64), padded({280, 290, 289, 1}));
    EXPECT_EQ(tokenizer.encode(QStringLiteral(" the"), 64), padded({292, 1}));
    // Lower-cased first, as the model was trained: "É" is read as "é" (C3 A9), in byte tokens.
    EXPECT_EQ(tokenizer.encode(QStringLiteral("The CAT"), 64), padded({280, 290, 289, 1}));
    // Byte tokens sit 4 above the byte value: C3 is 195 and gives 199, A9 is 169 and gives 173.
    // Without lower-casing, the second byte would be 89, or 137, and give 141.
    EXPECT_EQ(tokenizer.encode(QString::fromUtf8("\xC3\x89"), 64), padded({199, 173, 1}));
    EXPECT_EQ(tokenizer.encode(QStringLiteral("<pad>x"), 64), padded({0, 284, 1}));       // control token kept whole
    EXPECT_EQ(tokenizer.encode(QString(), 64), padded({1}));
}

TEST_F(SigLIP2ProcessorTest, fixedLengthKeepsTheLastId) {
    SigLIPTextTokenizer tokenizer(*config.siglipTokenizerDirectoryURL);
    // 100 letters and the end marker make 101 ids for 64 places. The first 63 letters stay and the
    // last place goes to the marker; a plain cut would lose it.
    const auto ids = tokenizer.encode(QString(100, QLatin1Char('a')), 64);
    ASSERT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids[62], 261);
    EXPECT_EQ(ids[63], 1); // end-of-text survives
    // The boundary: 63 letters and the marker fill the 64 places exactly, so no letter is dropped.
    const auto exact = tokenizer.encode(QString(63, QLatin1Char('a')), 64);
    EXPECT_EQ(exact.back(), 1);
    EXPECT_EQ(std::count(exact.begin(), exact.end(), 261), 63);
    // With length 0 there is no place even for the last id, so the result is empty.
    EXPECT_TRUE(inf::fitToLength({1, 2, 3}, 0, 0).empty());
}

TEST_F(SigLIP2ProcessorTest, padsWithZeroWithoutPadToken) {
    auto vocabulary = inf::tinySentencePieceVocabulary();
    // The pad id is found by the token's text, not by a fixed position, so it follows the token to
    // 3.
    std::swap(vocabulary.tokens[0], vocabulary.tokens[3]); // "<pad>" now has id 3
    const QString moved = path(QStringLiteral("moved"));
    QDir().mkpath(moved);
    inf::SentencePieceBpeTokenizer::write((moved + QStringLiteral("/tokenizer.gguf")).toStdString(), vocabulary);
    EXPECT_EQ(SigLIPTextTokenizer(moved).padTokenId(), 3);
    // Now no token is called "<pad>", and the id falls back to 0. A new tokenizer is built for
    // each check, as the file at the same path is rewritten in between.
    vocabulary.tokens[3] = "<nothing>";
    inf::SentencePieceBpeTokenizer::write((moved + QStringLiteral("/tokenizer.gguf")).toStdString(), vocabulary);
    EXPECT_EQ(SigLIPTextTokenizer(moved).padTokenId(), 0);
}

// The first embedding loads the model, with its package made from the same file that is loaded
// directly below. The tolerance leaves room for rounding, as the two run with different thread
// counts.
TEST_F(SigLIP2ProcessorTest, textVectorIsTheEncoderOutput) {
    SigLIP2EmbeddingProcessor processor(config);
    const auto v = blockingWait(processor.embedText(QStringLiteral("the cat")));
    EXPECT_TRUE(processor.isTextModelLoaded());
    EXPECT_EQ(processor.loadedTextEmbeddingDimension(), 32);
    auto direct = inf::SigLIP2TextModel::load(path(QStringLiteral("text.gguf")).toStdString(), 1);
    const auto expected = direct->encode(padded({280, 290, 289, 1}));
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-5);
}

TEST_F(SigLIP2ProcessorTest, tilesAreBatchedCropsInOrder) {
    SigLIP2EmbeddingProcessor processor(config);
    // Three times as wide as high, so it splits into three squares of 32 pixels, named t0 to t2
    // from left to right.
    const QImage image = randomImage(96, 32, 8);
    const auto tiles = blockingWait(processor.embedImageTiles(image, {}));
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(processor.loadedImageSize(), 32);
    auto direct = inf::SigLIP2VisionModel::load(path(QStringLiteral("vision.gguf")).toStdString(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tiles[static_cast<size_t>(i)].first, QStringLiteral("t%1").arg(i));
        // Cuts the same square by hand and sends it through the same preprocessing, then encodes
        // it alone. A tile in the wrong order or with shifted edges would give a different vector.
        const auto pixels = SigLIP2EmbeddingProcessor::preprocessImage(image.copy(32 * i, 0, 32, 32), 32);
        const auto expected = direct->encode({pixels.data()})[0];
        for (size_t c = 0; c < expected.size(); ++c) EXPECT_NEAR(tiles[static_cast<size_t>(i)].second[c], expected[c], 1e-5);
    }
    // A square image yields a single tile, whose vector must equal that of the whole image
    // exactly.
    const auto square = blockingWait(processor.embedImageTiles(randomImage(32, 32, 2), {}));
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].second, blockingWait(processor.embedImage(randomImage(32, 32, 2), {})));
}

// The height already matches 32, so nothing is scaled and 16 columns are cut from each side. Red
// source columns 16 to 31 land at 0 to 15, and blue ones from 32 on start at 16. Checking both
// sides of that seam catches a crop that is off by one.
TEST_F(SigLIP2ProcessorTest, preprocessingCoversAndCentres) {
    QImage image(64, 32, QImage::Format_RGB888);
    QPainter painter(&image);
    painter.fillRect(0, 0, 32, 32, Qt::red);
    painter.fillRect(32, 0, 32, 32, Qt::blue);
    // The painter has to be finished with the image before the image is read.
    painter.end();
    const auto rgb = SigLIP2EmbeddingProcessor::preprocessImage(image, 32); // keeps x 16..47
    // Rows of interleaved RGB bytes: blue at x 16, y 10 is (10 * 32 + 16) * 3 + 2 = 1010.
    auto at = [&](int x, int y, int c) { return rgb[static_cast<size_t>((y * 32 + x) * 3 + c)]; };
    EXPECT_EQ(at(0, 10, 0), 255);
    EXPECT_EQ(at(15, 10, 0), 255);
    EXPECT_EQ(at(16, 10, 2), 255);
    EXPECT_EQ(at(31, 10, 2), 255);
    EXPECT_EQ(kindOf([] { SigLIP2EmbeddingProcessor::preprocessImage(QImage(), 32); }),
              SigLIP2Error::Kind::imagePreprocessingFailed);
}

TEST_F(SigLIP2ProcessorTest, missingPiecesFailWithTheirErrors) {
    auto noTokenizer = config;
    noTokenizer.siglipTokenizerDirectoryURL.reset();
    SigLIP2EmbeddingProcessor a(noTokenizer);
    EXPECT_EQ(kindOf([&] { blockingWait(a.ensureTextModelLoaded()); }), SigLIP2Error::Kind::tokenizerNotAvailable);
    // A failed load goes back to unloaded and does not stay in loading.
    EXPECT_EQ(a.textModelState(), ProcessorModelLoadState::unloaded);

    auto noImage = config;
    noImage.imageModelURL.reset();
    SigLIP2EmbeddingProcessor b(noImage);
    // Caught by hand because the message is checked, and kindOf returns only the kind.
    try {
        blockingWait(b.ensureImageModelLoaded());
        ADD_FAILURE();
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("SigLIP 2 model not found: SigLIP2ImageEncoder"));
    }
    // False although the text model is complete: loadModels needs both. It also reports failure by
    // its result, where the ensure call throws.
    EXPECT_FALSE(blockingWait(b.loadModels()));

    SigLIP2EmbeddingProcessor c(config);
    EXPECT_EQ(kindOf([&] { blockingWait(c.embedImageTiles(QImage(), {})); }), SigLIP2Error::Kind::imagePreprocessingFailed);
    EXPECT_TRUE(blockingWait(c.loadModels()));
    c.releaseAllModels();
    EXPECT_FALSE(c.isImageModelLoaded());
    // Releasing also clears the image size learnt from the model.
    EXPECT_FALSE(c.loadedImageSize().has_value());
}

TEST_F(SigLIP2ProcessorTest, releaseDuringLoadDropsTheStaleEncoder) {
    // The loader blocks on this gate, which keeps the load unfinished until the test has released
    // the model. The future is shared because the loader is called again at the end of the test.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    SigLIP2EmbeddingProcessor::Loaders loaders;
    loaders.image = [opened](const QString& file, int threads) {
        opened.wait();
        return std::shared_ptr<inf::SigLIP2VisionModel>(inf::SigLIP2VisionModel::load(file.toStdString(), threads));
    };
    SigLIP2EmbeddingProcessor processor(config, loaders);
    auto first = processor.ensureImageModelLoaded();
    auto joined = processor.loadImageModel(); // waits for the same load
    EXPECT_EQ(processor.imageModelState(), ProcessorModelLoadState::loading);
    // Must come before the gate opens, or the load could finish first and there would be nothing
    // stale to drop.
    processor.releaseImageModel();
    gate->set_value();
    // Both waiting callers learn that their load was dropped, one by an exception and one by
    // false.
    EXPECT_EQ(kindOf([&] { blockingWait(std::move(first)); }), SigLIP2Error::Kind::modelNotLoaded);
    EXPECT_FALSE(blockingWait(std::move(joined)));
    EXPECT_FALSE(processor.isImageModelLoaded());
    // The gate stays open, so a new load runs straight through and this time is kept.
    EXPECT_TRUE(blockingWait(processor.loadImageModel()));
}

} // namespace
