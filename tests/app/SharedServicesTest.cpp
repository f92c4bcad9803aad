/*
 * Brings up the process's shared services over a temporary home and runs one screenshot through
 * them. The fixture lays out the model files and the Pictures folder first, because the services
 * find both through paths in that home. The test then goes in the order the steps depend on:
 * install, list the library, load the models, and only then recognise text, store its vector and
 * mark the screenshot processed. Asynchronous results are awaited with blockingWait, so each step
 * sees the outcome of the one before.
 */
#include "app/SharedServices.h"

#include "analysis/SigLIP2EmbeddingService.h"
#include "app/LiveScreenshotThumbnailImageCache.h"
#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "engines/inference/SentencePieceBpeTokenizer.h"
#include "engines/inference/TinyGguf.h"
#include "kit/ModelPackageValidator.h"
#include "kit/TextEmbeddingProcessor.h"
#include "library/PhotosLibraryService.h"
#include "models/ModelReadinessService.h"
#include "processing/LiveProcessingDependencies.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/EventLoopWait.h"
#include "support/AppHome.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/TextImageFixtures.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// The process's shared services over a temporary home: its Pictures/Screenshots folder holds the
// photo library, its data folder the generated models. The services are installed once per process,
// so this is the only test of them in its executable run (ctest runs each test suite in a process of its own).
class SharedServicesTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The base SetUp must have run by now: these paths come from the environment, and the
        // models below are written under them. The assertion stops the setup before anything is
        // written if they point elsewhere.
        const AppPaths appPaths = AppPaths::fromEnvironment();
        ASSERT_TRUE(appPaths.dataDir().startsWith(root())) << "the environment points into the temporary root";

        const QString textModel = TextEmbeddingProcessor::applicationSupportModelDirectory(appPaths);
        ASSERT_TRUE(QDir().mkpath(textModel));
        inference::writeQwen3EmbeddingModel((textModel + QStringLiteral("/model.gguf")).toStdString(),
                                            inference::Qwen3EmbeddingShape::fullWidth(), 7);
        // The text model needs a record of its installation as well as the file itself; the SigLIP
        // 2 models below are written without one.
        test::AppHome::recordInstalledTextModel(appPaths.dataDir(), textModel + QStringLiteral("/model.gguf"));
        writeSigLIP2Models(appPaths.dataDir() + QStringLiteral("/Models/SigLIP2"));

        ASSERT_TRUE(QDir().mkpath(screenshotsFolder()));
        // Each file gets its own width, 320, 321 and 322, so the test can tell by pixel size alone
        // which files were listed.
        for (int i = 0; i < 3; ++i)
            test::writeImage(test::twoToneImage(320 + i, 200), screenshotsFolder() + QStringLiteral("/Screenshot %1.png").arg(i));
        // This one lies beside the Screenshots folder, not in it, so a listing that strays into
        // the parent would show an extra 64x64 entry.
        test::writeImage(test::twoToneImage(64, 64), path(QStringLiteral("home/Pictures/elsewhere.png")));
    }

    // The two encoders are first written as plain files in the temporary root and then wrapped
    // into packages at their installed place, while the tokenizer is written straight into its
    // folder. The subfolder is made first, which creates the parent folder for the packages too.
    void writeSigLIP2Models(const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Tokenizer")));
        const QString image = path(QStringLiteral("image.gguf"));
        const QString text = path(QStringLiteral("text.gguf"));
        inference::writeSigLIP2VisionModel(image.toStdString(), inference::SigLIP2VisionShape::tiny(), 1);
        inference::writeSigLIP2TextModel(text.toStdString(), inference::SigLIP2TextShape::tiny(), 2);
        ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2ImageEncoder.package"), image));
        ASSERT_TRUE(ModelPackageValidator::writePackage(folder + QStringLiteral("/SigLIP2TextEncoder.package"), text));
        inference::SentencePieceBpeTokenizer::write((folder + QStringLiteral("/Tokenizer/tokenizer.gguf")).toStdString(),
                                                    inference::tinySentencePieceVocabulary());
    }

    QString screenshotsFolder() const { return path(QStringLiteral("home/Pictures/Screenshots")); }
};

TEST_F(SharedServicesTest, InstalledServicesWorkTogetherOverTheTemporaryHome) {
    static LaunchTiming timing(false); // outlives the services, as the app's does
    const auto settings = std::make_shared<Settings>(path(QStringLiteral("config/qvx/Glimmerdeck.ini")));
    SharedServices& services = SharedServices::install({settings, Clock::system(), timing});
    // Equal addresses prove that a second call hands back the first instance and builds no other.
    EXPECT_EQ(&SharedServices::install({settings, Clock::system(), timing}), &services) << "installed once";

    // Each owner fetches the instance installed here.
    EXPECT_EQ(library::PhotosLibraryService::shared(), services.photosLibrary());
    // The shared cache is held by its base type, so the cast checks which implementation was
    // installed.
    EXPECT_NE(dynamic_cast<LiveScreenshotThumbnailImageCache*>(library::ScreenshotThumbnailImageCache::shared().get()),
              nullptr);
    EXPECT_EQ(models::ModelReadinessService::shared(), services.modelReadiness());
    EXPECT_EQ(descriptions::LowOCRVisualDescriptionService::shared(), services.visualDescriptions());
    EXPECT_NE(search::RelatedScreenshotsService::shared(), nullptr);
    EXPECT_EQ(&services.networkReachability(), &NetworkReachabilityService::shared());
    EXPECT_TRUE(services.networkConnectivity()->isOnline()) << "reachable until the first path says otherwise";

    // The photo library is the Screenshots folder of the temporary Pictures: its PNGs, nothing beside it.
    const auto listed = blockingWait(services.photosLibrary()->fetchScreenshots(30));
    // A set makes the comparison independent of the order in which the library lists its files.
    QSet<QString> sizes;
    for (const library::ScreenshotSource& shot : listed) {
        // The next line dereferences this pointer, so the test has to end here if a source is not
        // a photo asset.
        ASSERT_NE(shot.photosAsset(), nullptr);
        sizes.insert(QStringLiteral("%1x%2").arg(shot.photosAsset()->pixelWidth).arg(shot.photosAsset()->pixelHeight));
    }
    EXPECT_EQ(sizes, (QSet<QString>{QStringLiteral("320x200"), QStringLiteral("321x200"), QStringLiteral("322x200")}));

    // The readiness service brings the generated models up through semantic search and SigLIP 2.
    const std::shared_ptr<models::ModelReadinessService> readiness = services.modelReadiness();
    EXPECT_FALSE(readiness->isBlockingReady());
    auto loading = readiness->loadSearchModels(false);
    blockingWait(std::move(loading));
    EXPECT_TRUE(readiness->isBlockingReady()) << readiness->blockingErrorSummary().toStdString();
    EXPECT_TRUE(blockingWait(services.semanticSearch().diagnosticsSnapshot()).modelLoaded);
    // A missing key counts as false, so this passes only if loading wrote the setting.
    EXPECT_TRUE(settings->boolValue(models::ModelReadinessService::textModelLoadedKey).value_or(false));

    // The pipeline over the same services recognises a screenshot's text and stores its text vector.
    const QString file = path(QStringLiteral("harbor.png"));
    ASSERT_TRUE(fixtures::renderLines({QStringLiteral("Harbor schedule for Monday")}, {900, 150}).image.save(file, "PNG"));
    // A custom asset is named by its file, so this screenshot can go through the pipeline although
    // it lies outside the photo library.
    const library::ScreenshotSource shot{library::CustomAsset(QUrl::fromLocalFile(file))};
    // The last argument lets the pipeline ask for the readiness at the time it needs it. It holds
    // the service by shared pointer, so the service lives at least as long as that callback.
    processing::ScreenshotProcessingDependencies pipeline = processing::makeLiveProcessingDependencies(
        services.processingServices(), processing::AssetEligibility{}, [readiness] { return readiness->searchModelReadiness(); });
    const library::ImageLoadResult image = blockingWait(pipeline.loadImage(shot, 1200));
    ASSERT_TRUE(image.isSuccess());
    EXPECT_TRUE(blockingWait(pipeline.query->processScreenshot(shot, image.image())));
    EXPECT_EQ(blockingWait(services.ocr().cachedText(shot.id())), QStringLiteral("Harbor schedule for Monday"));
    // The generation is read before the vector is added and handed back with the write, which has
    // to report that it was stored.
    const auto generation = blockingWait(pipeline.semantic->currentTextWriteGeneration(shot.id()));
    EXPECT_EQ(blockingWait(pipeline.semantic->addScreenshotEmbedding(shot, false, generation, {})),
              TextEmbeddingWriteResult::stored);
    EXPECT_TRUE(blockingWait(services.embeddingStore().hasTextEmbedding(shot.id())));
    // Neither recognising the text nor storing the vector marks the screenshot; that takes the
    // explicit call that follows.
    EXPECT_FALSE(blockingWait(pipeline.query->isAssetProcessed(shot.id()))) << "marked before its vectors";
    blockingWait(pipeline.query->markProcessed(shot.id()));
    EXPECT_TRUE(blockingWait(pipeline.query->isAssetProcessed(shot.id())));
    EXPECT_TRUE(pipeline.isOnline());
    // Assigning an empty value drops the pipeline's callbacks and what they hold before the
    // remaining background work is drained.
    pipeline = {};
    test::drainBackgroundWork();
}

} // namespace
} // namespace glimmerdeck::app
