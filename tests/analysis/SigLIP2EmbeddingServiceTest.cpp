#include "analysis/SigLIP2EmbeddingService.h"
#include "analysis/SigLIP2ModelSource.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/VirtualClock.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using Residency = SigLIP2EmbeddingService::Residency;

namespace {

// A processor whose loads can be held open by a gate.
class FakeProcessor : public SigLIP2EmbeddingProcessing {
public:
    bool image = false, text = false;
    int imageLoads = 0, textLoads = 0;
    std::shared_ptr<test::TestGate> gate;
    std::optional<SigLIP2Error> loadError;

    bool isImageModelLoaded() const override { return image; }
    bool isTextModelLoaded() const override { return text; }
    QCoro::Task<> ensureImageModelLoaded() override {
        ++imageLoads;
        auto waiting = waitGate();
        co_await std::move(waiting);
        if (loadError) throw *loadError;
        image = true;
    }
    QCoro::Task<> ensureTextModelLoaded() override {
        ++textLoads;
        auto waiting = waitGate();
        co_await std::move(waiting);
        if (loadError) throw *loadError;
        text = true;
    }
    QCoro::Task<> ensureModelsLoaded() override {
        auto a = ensureImageModelLoaded();
        co_await std::move(a);
        auto b = ensureTextModelLoaded();
        co_await std::move(b);
    }
    QCoro::Task<std::vector<float>> embedImage(QImage, ModelComputation) override {
        std::vector<float> v{1, 2, 3};
        co_return v;
    }
    QCoro::Task<TileVectors> embedImageTiles(QImage, ModelComputation) override {
        TileVectors t{{QStringLiteral("t0"), {1.0f}}};
        co_return t;
    }
    QCoro::Task<std::vector<float>> embedText(QString) override {
        std::vector<float> v{4, 5};
        co_return v;
    }
    void releaseImageModel() override { image = false; }
    void releaseAllModels() override { image = text = false; }

private:
    QCoro::Task<> waitGate() {
        if (!gate) co_return;
        auto g = gate;
        auto waiting = g->pass();
        co_await std::move(waiting);
    }
};

class SigLIP2ServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        test::TempRootTest::SetUp();
        clock = std::make_shared<VirtualClock>();
        SigLIP2EmbeddingService::Dependencies deps;
        deps.processorFactory = [this] {
            ++made;
            fake = std::make_shared<FakeProcessor>();
            return fake;
        };
        deps.hasResolvableModelsCheck = [this] { return modelsPresent; };
        deps.inferenceCoordinator = &coordinator;
        deps.clock = clock;
        service = std::make_unique<SigLIP2EmbeddingService>(deps);
    }
    void TearDown() override {
        service.reset(); // cancels a pending idle unload; let its coroutine finish
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        test::TempRootTest::TearDown();
    }
    ModelInferenceCoordinator::Permit holdPermit() {
        return blockingWait(coordinator.acquire(ModelInferenceCoordinator::Workload::textEmbedding, false));
    }

    ModelInferenceCoordinator coordinator;
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<FakeProcessor> fake;
    bool modelsPresent = true;
    int made = 0;
    std::unique_ptr<SigLIP2EmbeddingService> service;
};

TEST_F(SigLIP2ServiceTest, loadWithBothResidentDoesNotWaitForThePermit) {
    fake->image = fake->text = true;
    service->syncResidency();
    auto held = holdPermit();
    blockingWait(service->loadModels(false)); // would hang if it waited
    EXPECT_EQ(fake->imageLoads, 0);
}

TEST_F(SigLIP2ServiceTest, releaseWhileLoadWaitsForThePermitCancelsTheLoad) {
    int notifications = 0;
    QObject context;
    auto observation = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("siglip2ModelsDidUnload"), nullptr, &context, [&](const auto&...) { ++notifications; });
    auto held = holdPermit();
    auto load = service->loadModels(false);
    auto release = service->releaseAllModels(QStringLiteral("test"));
    held.release(); // the release (priority line) goes first, then the load sees the new generation
    blockingWait(std::move(release));
    EXPECT_THROW(blockingWait(std::move(load)), CancellationError);
    EXPECT_EQ(fake->imageLoads, 0);
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 0); // nothing was resident
}

TEST_F(SigLIP2ServiceTest, releaseWhileLoadRunsLeavesNothingLoaded) {
    fake->gate = std::make_shared<test::TestGate>();
    auto load = service->loadModels(false);
    EXPECT_EQ(fake->imageLoads, 1); // admitted and running
    auto release = service->releaseAllModels(QStringLiteral("test"));
    fake->gate->open();
    EXPECT_THROW(blockingWait(std::move(load)), CancellationError);
    blockingWait(std::move(release));
    EXPECT_FALSE(fake->image);
    EXPECT_FALSE(fake->text);
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
}

TEST_F(SigLIP2ServiceTest, imageEncoderIsReleasedAfter600IdleSeconds) {
    EXPECT_EQ(blockingWait(service->embedImage(QImage(4, 4, QImage::Format_RGB888), false)).size(), 3u);
    EXPECT_EQ(service->residencyState().residency, Residency::imageResident);
    EXPECT_TRUE(service->residencyState().idleUnloadPending);

    clock->advance(599s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->image);
    // New image work 599 s in restarts the 600 s period.
    blockingWait(service->embedImageTiles(QImage(4, 4, QImage::Format_RGB888)));
    clock->advance(599s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->image);
    clock->advance(1s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fake->image; }, 5000));
    EXPECT_EQ(service->residencyState().residency, Residency::unloaded);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
}

TEST_F(SigLIP2ServiceTest, textWorkNeitherArmsNorCancelsTheIdleUnload) {
    blockingWait(service->embedText(QStringLiteral("query")));
    EXPECT_EQ(service->residencyState().residency, Residency::textResident);
    EXPECT_FALSE(service->residencyState().idleUnloadPending);
    clock->advance(1200s);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(fake->text);
}

TEST_F(SigLIP2ServiceTest, missingModelsFailAtOnceAndComeBack) {
    modelsPresent = false;
    EXPECT_FALSE(service->refreshAvailability());
    EXPECT_FALSE(service->refreshAvailability());
    ASSERT_TRUE(service->residencyState().availability.unavailable);
    EXPECT_EQ(service->residencyState().availability.error->description(),
              QStringLiteral("SigLIP 2 model not found: SigLIP2ImageEncoder/SigLIP2TextEncoder/Tokenizer"));
    auto held = holdPermit();
    try {
        blockingWait(service->embedText(QStringLiteral("x"))); // no wait for the held permit
        ADD_FAILURE();
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.kind(), SigLIP2Error::Kind::modelNotFound);
    }
    EXPECT_FALSE(blockingWait(service->ensureImageEncoderLoaded(false)));
    held.release();

    modelsPresent = true;
    EXPECT_TRUE(service->refreshAvailability());
    EXPECT_EQ(made, 2); // a new processor
    EXPECT_FALSE(service->residencyState().availability.unavailable);
    EXPECT_TRUE(blockingWait(service->ensureImageEncoderLoaded(true)));
}

TEST_F(SigLIP2ServiceTest, processorErrorsKeepTheirCase) {
    fake->loadError = SigLIP2Error::tokenizerNotAvailable();
    try {
        blockingWait(service->loadTextEncoder(true));
        ADD_FAILURE();
    } catch (const SigLIP2Error& e) {
        EXPECT_EQ(e.kind(), SigLIP2Error::Kind::tokenizerNotAvailable);
    }
    EXPECT_TRUE(service->residencyState().availability.unavailable);

    EXPECT_TRUE(service->refreshAvailability()); // a fresh processor
    fake->loadError = SigLIP2Error::invalidOutput();
    EXPECT_FALSE(blockingWait(service->ensureImageEncoderLoaded(false))); // transient: logged, not unavailable
}

TEST_F(SigLIP2ServiceTest, realEncodersThroughInstalledPackages) {
    const QString folder = path(QStringLiteral("Models/SigLIP2"));
    QDir().mkpath(folder + QStringLiteral("/Tokenizer"));
    inference::writeSigLIP2VisionModel(path(QStringLiteral("v.gguf")).toStdString(), inference::SigLIP2VisionShape::tiny(), 1);
    inference::writeSigLIP2TextModel(path(QStringLiteral("t.gguf")).toStdString(), inference::SigLIP2TextShape::tiny(), 2);
    ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2ImageEncoder.package"),
                                                    path(QStringLiteral("v.gguf"))));
    EXPECT_FALSE(SigLIP2ModelSource::artifactsIn(folder).has_value()); // text encoder and tokenizer missing
    ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2TextEncoder.package"),
                                                    path(QStringLiteral("t.gguf"))));
    inference::SentencePieceBpeTokenizer::write((folder + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                inference::tinySentencePieceVocabulary());
    const auto artifacts = SigLIP2ModelSource::resolveArtifacts(root(), std::nullopt);
    ASSERT_TRUE(artifacts.has_value());

    SigLIP2EmbeddingService::Dependencies deps;
    deps.processorFactory = [a = *artifacts] {
        SigLIP2EmbeddingProcessor::Configuration config;
        config.imageModelURL = a.imageEncoderURL;
        config.textModelURL = a.textEncoderURL;
        config.siglipTokenizerDirectoryURL = a.tokenizerDirectoryURL;
        config.threads = 2;
        return std::make_shared<SigLIP2EmbeddingProcessor>(config);
    };
    deps.hasResolvableModelsCheck = [] { return true; };
    deps.inferenceCoordinator = &coordinator;
    deps.clock = clock;
    SigLIP2EmbeddingService real(deps);
    blockingWait(real.loadModels(false));
    EXPECT_EQ(real.residencyState().residency, Residency::textAndImageResident);
    const auto tiles = blockingWait(real.embedImageTiles(QImage(96, 32, QImage::Format_RGB888), {}));
    EXPECT_EQ(tiles.size(), 3u);
    EXPECT_EQ(blockingWait(real.embedText(QStringLiteral("the cat"))).size(), 32u);
    blockingWait(real.releaseAllModels(QStringLiteral("test")));
    EXPECT_EQ(real.residencyState().residency, Residency::unloaded);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

} // namespace
