/*
 * Tests the text embedding processor with small Qwen3-style models written into a temporary model
 * folder. A text passes through preparation, tokenizing, a cap of 512 ids and the model, and the
 * processor scales the result to unit length. The tests follow that path by loading the same file
 * directly and repeating the steps by hand. Others cover which folder the model is taken from,
 * output that must be refused, and loads that are shared or overtaken by an unload. For the last
 * group a loader waits at a gate, so the test decides when a load finishes.
 */
#include "core/AsyncKit.h"
#include "engines/inference/LlamaEmbeddingModel.h"
#include "engines/inference/TinyGguf.h"
#include "kit/TextEmbeddingProcessor.h"
#include "kit/TextPreprocessingProcessor.h"
#include "support/TempRoot.h"

#include <gguf.h>

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>

using namespace glimmerdeck;
using inference::LlamaEmbeddingModel;
using inference::Qwen3EmbeddingShape;
using Error = TextEmbeddingProcessor::TextEmbeddingError;

namespace {

class TextEmbeddingProcessorTest : public test::TempRootTest {
protected:
    QString installed() const { return TextEmbeddingProcessor::applicationSupportModelDirectory(paths()); }
    // Writes model.gguf into the folder for installed models and returns its path, so a test can
    // load the same file directly. A second call replaces the file, but a processor that has
    // already loaded the first one keeps it.
    std::filesystem::path install(const Qwen3EmbeddingShape& shape, uint64_t seed = 1) {
        QDir().mkpath(installed());
        const std::filesystem::path file = QDir(installed()).filePath(QStringLiteral("model.gguf")).toStdString();
        inference::writeQwen3EmbeddingModel(file, shape, seed);
        return file;
    }
    // With the default empty loader the processor loads the model file itself; the gated tests
    // pass their own.
    TextEmbeddingProcessor make(TextEmbeddingProcessor::Loader loader = {}) {
        return TextEmbeddingProcessor({}, paths(), std::nullopt, std::move(loader));
    }
};

// Returns the kind of the error that f throws. The value after ADD_FAILURE is a filler for a test
// that has already failed.
Error::Kind kindOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no text embedding error";
    return Error::Kind::modelNotLoaded;
}

// The instruction is part of what the model reads for a query, so a changed wording gives
// different query vectors. The length of 98 includes the line break and the closing "Query:".
TEST(TextEmbeddingContract, values) {
    EXPECT_EQ(TextEmbeddingProcessor::ModelContract::displayName(), QString::fromUtf8("Qwen3-Embedding-0.6B \xC2\xB7 Glimmerdeck v4"));
    EXPECT_EQ(TextEmbeddingProcessor::ModelContract::queryInstruction().size(), 98);
    EXPECT_TRUE(TextEmbeddingProcessor::ModelContract::queryInstruction().endsWith(QStringLiteral("\nQuery:")));
    EXPECT_EQ(TextEmbeddingProcessor::ModelContract::dimension, 1024);
}

// Exactly 512 ids pass unchanged. With 513, the first 511 stay and the last one moves up, so it is
// id 511 that is lost and not the 9999 at the end.
TEST(TextEmbeddingCap, keepsTheLastId) {
    std::vector<int32_t> exact(512);
    for (int i = 0; i < 512; ++i) exact[static_cast<size_t>(i)] = i;
    EXPECT_EQ(TextEmbeddingProcessor::capTokens(exact), exact);
    auto longer = exact;
    longer.push_back(9999);
    const auto capped = TextEmbeddingProcessor::capTokens(longer);
    ASSERT_EQ(capped.size(), 512u);
    EXPECT_EQ(capped[510], 510);
    EXPECT_EQ(capped[511], 9999); // the 512th id gave way to the last
}

TEST_F(TextEmbeddingProcessorTest, embedsToUnitLengthAndCapsLongTexts) {
    // The full-width shape gives the 1024 values that the processor insists on; the tiny one is
    // refused.
    const auto file = install(Qwen3EmbeddingShape::fullWidth());
    auto processor = make();
    const auto v = blockingWait(processor.embed(QStringLiteral("hello world")));
    ASSERT_EQ(v.size(), 1024u);
    // Summed in double, so that rounding over 1024 squares stays well below the tolerance.
    double norm = 0;
    for (float x : v) norm += double(x) * x;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::loaded);

    // 600 single-byte tokens plus end-of-text: the model sees the first 511 and the final token.
    const QString longText(600, QLatin1Char('q'));
    const auto viaProcessor = blockingWait(processor.embed(longText));
    auto direct = LlamaEmbeddingModel::load(file, 512, 2);
    auto ids = direct->tokenize(longText.toStdString());
    ASSERT_EQ(ids.size(), 601u);
    const auto capped = TextEmbeddingProcessor::capTokens(ids);
    EXPECT_EQ(capped.back(), ids.back());
    // The model's own output is not yet of unit length. Dividing by the root of its squared sum
    // repeats what the processor does.
    auto raw = direct->embed(capped);
    double n = 0;
    for (float x : raw) n += double(x) * x;
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR(viaProcessor[i], raw[i] / std::sqrt(n), 1e-5);
}

// The ids of `text`'s bytes in the tiny byte-level vocabulary, where a byte's token id is its value.
std::vector<int32_t> byteIds(const char* text) {
    std::vector<int32_t> ids;
    // Goes through unsigned char because plain char may be signed, and a byte above 127 would then
    // become a negative id.
    for (const char* c = text; *c; ++c) ids.push_back(static_cast<unsigned char>(*c));
    return ids;
}

// Takes the left list by value and appends to it, so that the expected ids can be written as a
// chain in reading order.
std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the model reads of a query and of a document, over a file that (as the published one) does
// not ask the runtime to add end-of-text: the query behind the model card's instruction ("Query:"
// and the text with no blank between), the document bare, each ending in end-of-text (265), and the
// processor embeds exactly these ids. In the tiny vocabulary "he" is 257, "hello" 260, " world" 264.
TEST_F(TextEmbeddingProcessorTest, queryAndDocumentPromptsAreTheModelCardsWithTheEndToken) {
    auto shape = Qwen3EmbeddingShape::fullWidth();
    // Set before the file is written, as the flag is stored in it. The ids below still end in 265,
    // so tokenize adds the end token itself.
    shape.addsEndOfText = false;
    const auto file = install(shape);
    TextPreprocessingProcessor preparation;
    // Preparation puts the instruction in front and closes the text with a full stop. The document
    // below gets the full stop and lower case, but no instruction.
    const QString query = preparation.prepareQuery(QStringLiteral("hello world"));
    EXPECT_EQ(query, QStringLiteral("Instruct: Given a search query from a user, retrieve screenshot text that "
                                    "matches the query\nQuery:hello world."));
    const auto document = preparation.prepareDocumentText(QStringLiteral("Hello world, hello world"), QString());
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, QStringLiteral("hello world, hello world."));

    auto model = LlamaEmbeddingModel::load(file, 512, 2);
    const auto queryIds = model->tokenize(query.toStdString());
    // "he" merges into one token wherever it occurs, here inside "matches" and "the". So the
    // instruction is split at those two places and the remaining stretches are plain bytes.
    const std::vector<int32_t> he{257};
    const auto instructed = byteIds("Instruct: Given a search query from a user, retrieve screenshot text that matc") +
                            he + byteIds("s t") + he + byteIds(" query\nQuery:");
    EXPECT_EQ(queryIds, instructed + std::vector<int32_t>({260, 264, 46, 265}));
    const auto documentIds = model->tokenize(document->toStdString());
    // After the comma (44) the blank stays a byte of its own (32), since " world" has a token with
    // its blank but " hello" does not.
    EXPECT_EQ(documentIds, (std::vector<int32_t>{260, 264, 44, 32, 260, 264, 46, 265}));

    auto processor = make();
    // Shows that embed adds nothing of its own: the vector of the prepared text equals the one
    // computed from the ids checked above.
    for (const auto& [text, ids] : {std::pair{query, queryIds}, std::pair{*document, documentIds}}) {
        const auto embedded = blockingWait(processor.embed(text));
        auto raw = model->embed(ids);
        double n = 0;
        for (float x : raw) n += double(x) * x;
        ASSERT_EQ(embedded.size(), raw.size());
        for (size_t i = 0; i < raw.size(); ++i) EXPECT_NEAR(embedded[i], raw[i] / std::sqrt(n), 1e-5);
    }

    // A file that asks for end-of-text gets it once, from the runtime.
    shape.addsEndOfText = true;
    inference::writeQwen3EmbeddingModel(path(QStringLiteral("adding.gguf")).toStdString(), shape, 1);
    // The same ids as before, so the end token appears once and not twice when the file asks for
    // it too.
    EXPECT_EQ(LlamaEmbeddingModel::load(path(QStringLiteral("adding.gguf")).toStdString(), 512, 2)
                  ->tokenize(document->toStdString()),
              documentIds);
}

TEST_F(TextEmbeddingProcessorTest, missingSnapshotAndBundlePreference) {
    auto processor = make();
    // embed reports the missing model by throwing, loadModel by returning false. In between, the
    // state is back at unloaded.
    EXPECT_EQ(kindOf([&] { blockingWait(processor.embed(QStringLiteral("x"))); }), Error::Kind::modelSnapshotUnavailable);
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::unloaded);
    EXPECT_FALSE(blockingWait(processor.loadModel()));

    const QString bundle = path(QStringLiteral("bundle"));
    const QString bundled = QDir(bundle).filePath(TextEmbeddingProcessor::ModelContract::folderName());
    QDir().mkpath(bundled);
    // An empty bundle folder is not enough. The bundle is preferred only once it holds a model
    // file.
    EXPECT_EQ(TextEmbeddingProcessor::modelDirectory(paths(), bundle), installed()); // no model file yet
    inference::writeQwen3EmbeddingModel(QDir(bundled).filePath(QStringLiteral("model.gguf")).toStdString(),
                                        Qwen3EmbeddingShape::tiny(), 1);
    EXPECT_EQ(TextEmbeddingProcessor::modelDirectory(paths(), bundle), bundled);
    // The tiny model counts as available although its vectors are too narrow to embed with:
    // availability does not look at the dimension. Without the bundle there is nothing, as no
    // model was installed.
    EXPECT_TRUE(TextEmbeddingProcessor::isModelAvailable(paths(), bundle));
    EXPECT_FALSE(TextEmbeddingProcessor::isModelAvailable(paths(), std::nullopt));
}

TEST_F(TextEmbeddingProcessorTest, wrongDimensionAndNonFiniteValues) {
    install(Qwen3EmbeddingShape::tiny());
    auto narrow = make();
    // The width is checked on the result of embed, after loading has succeeded, which is why the
    // model remains loaded.
    EXPECT_EQ(kindOf([&] { blockingWait(narrow.embed(QStringLiteral("hello"))); }), Error::Kind::invalidEmbeddingDimension);
    EXPECT_EQ(narrow.modelState(), ProcessorModelLoadState::loaded); // stays loaded

    // Poison the final norm so every output is infinite.
    const auto file = install(Qwen3EmbeddingShape::fullWidth());
    // Reads the header only: no tensor data is allocated, since just a position in the file is
    // needed.
    gguf_init_params params{true, nullptr};
    gguf_context* ctx = gguf_init_from_file(file.c_str(), params);
    ASSERT_NE(ctx, nullptr);
    const auto id = gguf_find_tensor(ctx, "output_norm.weight");
    // A tensor's offset counts from the start of the data section, so the two have to be added to
    // get a position in the file.
    const size_t offset = gguf_get_data_offset(ctx) + gguf_get_tensor_offset(ctx, id);
    gguf_free(ctx);
    // "r+b" overwrites in place. Opening with "w" would empty the file first.
    FILE* f = std::fopen(file.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    // One infinity for each of the 1024 values of the norm tensor, written as raw floats over the
    // old ones.
    const std::vector<float> inf(1024, INFINITY);
    std::fwrite(inf.data(), sizeof(float), inf.size(), f);
    std::fclose(f);
    // A new processor, because the first one still holds the tiny model.
    auto poisoned = make();
    EXPECT_EQ(kindOf([&] { blockingWait(poisoned.embed(QStringLiteral("hello"))); }), Error::Kind::nonFiniteEmbedding);
}

// A loader that waits until the test opens the gate, counting how often it ran.
struct GatedLoader {
    // Declared before the future, which is initialised from it; members are set up in the order of
    // their declaration.
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    TextEmbeddingProcessor::Loader loader() {
        // Captures copies of the shared handles and not the struct itself, so the loader does not
        // depend on the struct's lifetime. It counts before waiting, so a call held at the gate is
        // already included.
        return [opened = opened, calls = calls](const std::filesystem::path& file) {
            ++*calls;
            opened.wait();
            return std::shared_ptr<LlamaEmbeddingModel>(LlamaEmbeddingModel::load(file, 512, 2));
        };
    }
};

TEST_F(TextEmbeddingProcessorTest, concurrentCallersShareOneLoad) {
    install(Qwen3EmbeddingShape::fullWidth());
    GatedLoader gated;
    auto processor = make(gated.loader());
    auto first = processor.loadModel();
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::loading);
    auto second = processor.loadModel();    // waits for the same load instead of reporting early
    auto embedding = processor.embed(QStringLiteral("hello"));
    // Opened only after the three requests are in, so they all meet an unfinished load. A single
    // loader call then has to serve both loads and the embedding.
    gated.gate->set_value();
    EXPECT_TRUE(blockingWait(std::move(second)));
    EXPECT_TRUE(blockingWait(std::move(first)));
    EXPECT_EQ(blockingWait(std::move(embedding)).size(), 1024u);
    EXPECT_EQ(gated.calls->load(), 1);
}

TEST_F(TextEmbeddingProcessorTest, unloadDuringLoadDropsTheLoadedModel) {
    install(Qwen3EmbeddingShape::fullWidth());
    GatedLoader gated;
    auto processor = make(gated.loader());
    // The overload with a progress handler throws on failure, while loadModel() without arguments
    // returns a bool. The test needs the error's kind and so uses this one.
    auto load = processor.loadModel(TextEmbeddingProcessor::ProgressHandler{});
    // Unloads while the loader is still held at the gate. The state changes at once, without
    // waiting for the loader.
    processor.unloadModel();
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::unloaded);
    gated.gate->set_value();
    EXPECT_EQ(kindOf([&] { blockingWait(std::move(load)); }), Error::Kind::modelNotLoaded);
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::unloaded); // the stale load did not land

    EXPECT_TRUE(blockingWait(processor.loadModel()));
    EXPECT_EQ(processor.modelState(), ProcessorModelLoadState::loaded);
    // One call for the dropped load and one for the new load, which passes the open gate. The
    // dropped model was not reused.
    EXPECT_EQ(gated.calls->load(), 2);
}

} // namespace
