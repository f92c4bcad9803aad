/*
 * Drives the dependency record used for processing against real services instead of fakes.
 * Rendered text images go through loading, recognition, embedding and fingerprinting, and the
 * results are checked both through the record and directly in the stores of the stack beneath it.
 * Text, processed marker and vectors are written by separate calls, so the tests also pin what
 * each call leaves undone. Vector writes carry a generation obtained beforehand.
 */
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "processing/LiveProcessingDependencies.h"
#include "support/LiveProcessingStack.h"
#include "support/TempRoot.h"
#include "support/TextImageFixtures.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::CustomAsset;
using library::ScreenshotSource;

// The live record over real services: the cache database, text recognition, the vector store with a
// small text-embedding model and a small SigLIP 2 image encoder, all in the test's temporary root.
class LiveProcessingDependenciesTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The stack owns the services and the record is made from it, so the stack has to exist
        // first.
        stack = std::make_unique<fixtures::LiveProcessingStack>(root());
        dependencies = stack->dependencies(AssetEligibility{});
    }
    void TearDown() override {
        // Taken down in reverse: the record, then the services it was made from, then the
        // temporary folder that holds their files.
        dependencies = {};
        stack.reset();
        TempRootTest::TearDown();
    }

    // Saves the drawn lines as a PNG, so the later steps start from a real file with known text,
    // pixel size and byte count.
    ScreenshotSource textFile(const QStringList& lines, const QString& name, QSize size = {900, 150}) {
        const QString file = path(name);
        EXPECT_TRUE(fixtures::renderLines(lines, size).image.save(file, "PNG"));
        return ScreenshotSource(CustomAsset(QUrl::fromLocalFile(file)));
    }
    // Goes through the record's own loader, so the tests pass on the same kind of image that
    // processing would get.
    QImage load(const ScreenshotSource& source, int maxPixelSize) {
        const library::ImageLoadResult result = blockingWait(dependencies.loadImage(source, maxPixelSize));
        EXPECT_TRUE(result.isSuccess());
        return result.image();
    }
    std::optional<QString> ocrRow(const QString& assetId) { return stack->ocrRow(assetId); }

    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    ScreenshotProcessingDependencies dependencies;
};

TEST_F(LiveProcessingDependenciesTest, AScreenshotIsMarkedRecognisedAndEmbeddedThroughTheStores) {
    const auto source = textFile({QStringLiteral("Harbor schedule for Monday"), QStringLiteral("Ticket office closing")},
                                 QStringLiteral("harbor.png"));
    EXPECT_FALSE(blockingWait(dependencies.query->isAssetProcessed(source.id())));
    EXPECT_FALSE(blockingWait(dependencies.ocr->hasCachedText(source.id())));

    EXPECT_TRUE(blockingWait(dependencies.query->processScreenshot(source, load(source, 1200))));
    // Processing stores the text but does not mark the asset. The marker is a step of its own, so
    // work that stops in between leaves the asset unprocessed and it can be taken up again.
    EXPECT_FALSE(blockingWait(dependencies.query->isAssetProcessed(source.id())));
    EXPECT_TRUE(blockingWait(dependencies.ocr->hasCachedText(source.id())));
    blockingWait(dependencies.query->markProcessed(source.id()));
    EXPECT_TRUE(blockingWait(dependencies.query->isAssetProcessed(source.id())));
    EXPECT_EQ(blockingWait(stack->cache.getString(source.id(), library::QueryService::markerTable)),
              library::QueryService::markerData);
    // The two drawn lines are stored as one text, joined by a space.
    EXPECT_EQ(ocrRow(source.id()), QStringLiteral("Harbor schedule for Monday Ticket office closing"));
    // One entry, so the capture context was asked once for this screenshot.
    EXPECT_EQ(stack->captureContext->captured, QStringList{source.id()});

    EXPECT_TRUE(blockingWait(dependencies.semantic->isSemanticIndexingAvailable()));
    // Fetched before the write and handed over with it, so the store can tell whether the asset's
    // vectors were invalidated in the meantime.
    const auto generation = blockingWait(dependencies.semantic->currentTextWriteGeneration(source.id()));
    EXPECT_EQ(blockingWait(dependencies.semantic->addScreenshotEmbedding(source, false, generation, {})),
              TextEmbeddingWriteResult::stored);
    EXPECT_TRUE(blockingWait(stack->store.hasTextEmbedding(source.id())));
    // Repeating the write with the same generation is no error; it reports the vector that is
    // already there.
    EXPECT_EQ(blockingWait(dependencies.semantic->addScreenshotEmbedding(source, false, generation, {})),
              TextEmbeddingWriteResult::alreadyPresent);
}

TEST_F(LiveProcessingDependenciesTest, EnsureTextCachesTheTextWithoutMarkingTheScreenshot) {
    const auto source = textFile({QStringLiteral("Garden workshop invoice")}, QStringLiteral("invoice.png"));
    blockingWait(dependencies.ocr->ensureText(source, load(source, 1200)));
    EXPECT_EQ(ocrRow(source.id()), QStringLiteral("Garden workshop invoice"));
    EXPECT_TRUE(blockingWait(dependencies.ocr->hasCachedText(source.id())));
    // Having text is not the same as being processed: ensureText does not touch the marker.
    EXPECT_FALSE(blockingWait(dependencies.query->isAssetProcessed(source.id())));

    // An image that cannot be read leaves no row, and the call still returns normally.
    const ScreenshotSource unreadable(CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("gone.png")))));
    // The file does not exist and the image is null, so there is nothing to recognise from either
    // source.
    blockingWait(dependencies.ocr->ensureText(unreadable, QImage()));
    EXPECT_FALSE(ocrRow(unreadable.id()).has_value());
}

TEST_F(LiveProcessingDependenciesTest, ASessionServesThePreloadedTextUntilItEnds) {
    const auto source = textFile({QStringLiteral("Evening weather report")}, QStringLiteral("weather.png"));
    blockingWait(dependencies.ocr->ensureText(source, load(source, 1200)));

    const OCRService::SessionToken token = dependencies.ocr->beginSession();
    // The token ties the preloaded text to the session begun above.
    blockingWait(dependencies.ocr->preloadSession({source.id()}, token));
    // The row goes behind the service's back: the session still holds the text it preloaded.
    blockingWait(stack->cache.deleteValue(source.id(), SQLiteOCRTextCache::tableName));
    EXPECT_TRUE(blockingWait(dependencies.ocr->hasCachedText(source.id())));

    dependencies.ocr->endSession(token);
    // Without the session the look-up goes back to the table, where the row is gone.
    EXPECT_FALSE(blockingWait(dependencies.ocr->hasCachedText(source.id())));
}

TEST_F(LiveProcessingDependenciesTest, TheFingerprintOfTheLoadedImageIsRecordedWithItsSignature) {
    const auto source = textFile({QStringLiteral("Library opening hours")}, QStringLiteral("library.png"));
    // Loaded at no more than 256 pixels, yet the fingerprint below has to say 900x150: it carries
    // the size of the file's image, not of the reduced copy.
    const QImage image = load(source, 256);
    const QString fingerprint = blockingWait(dependencies.generateFingerprint(source, image));
    // Pixel size and byte count can be predicted and are matched literally, hence the escaping.
    // The 16 hex digits depend on the rendered pixels, so only their form is checked.
    const QString prefix = QStringLiteral("custom://900x150_%1_").arg(QFileInfo(path(QStringLiteral("library.png"))).size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix) + QStringLiteral("[0-9a-f]{16}$"))
                    .match(fingerprint)
                    .hasMatch())
        << fingerprint.toStdString();

    // There is no signature until the fingerprint has been recorded for this asset.
    EXPECT_FALSE(blockingWait(dependencies.fingerprints->ensureDuplicateSignature(source.id())));
    blockingWait(dependencies.fingerprints->recordFingerprint(fingerprint, source.id()));
    EXPECT_TRUE(blockingWait(dependencies.fingerprints->ensureDuplicateSignature(source.id())));
    EXPECT_EQ(blockingWait(stack->cache.assetIdForFingerprint(fingerprint)), source.id());
}

TEST_F(LiveProcessingDependenciesTest, ImagesAreLoadedAtMostAtTheAskedLongSide) {
    const auto source = textFile({QStringLiteral("Wide panorama")}, QStringLiteral("wide.png"), {1000, 600});
    struct Case {
        int maxPixelSize;
        QSize expected;
    };
    // The long side is brought down to the limit and the other follows: 600 * 256 / 1000 = 153.6,
    // about 154. Limits of 1000 and 4096 leave the image as it is, since loading does not enlarge.
    const Case cases[] = {{256, {256, 154}}, {999, {999, 599}}, {1000, {1000, 600}}, {4096, {1000, 600}}};
    for (const auto& c : cases) {
        const QImage image = load(source, c.maxPixelSize);
        EXPECT_LE(std::max(image.width(), image.height()), c.maxPixelSize) << c.maxPixelSize;
        // One pixel of tolerance allows for rounding, but the check above lets no side exceed the
        // limit.
        EXPECT_NEAR(image.width(), c.expected.width(), 1) << c.maxPixelSize;
        EXPECT_NEAR(image.height(), c.expected.height(), 1) << c.maxPixelSize;
    }
}

TEST_F(LiveProcessingDependenciesTest, OnboardingFollowsTheSetting) {
    EXPECT_FALSE(dependencies.hasCompletedOnboarding());
    // The record was made before this change, so it has to read the setting at each call and not
    // keep a copy.
    stack->settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
    EXPECT_TRUE(dependencies.hasCompletedOnboarding());
    stack->settings->setBool(QStringLiteral("hasCompletedOnboarding"), false);
    EXPECT_FALSE(dependencies.hasCompletedOnboarding());
}

TEST_F(LiveProcessingDependenciesTest, TileVectorsAreComputedAndStoredForTheCurrentGeneration) {
    const auto source = textFile({QStringLiteral("Tiles")}, QStringLiteral("tiles.png"), {96, 32});
    EXPECT_TRUE(dependencies.visual->hasUsableArtifacts());
    // Stays off for the rest of the test. Loading the encoder and computing tiles still work
    // below, so this answer is separate from the encoder itself.
    stack->setSiglipUsable(false);
    EXPECT_FALSE(dependencies.visual->hasUsableArtifacts());

    EXPECT_FALSE(blockingWait(dependencies.visual->hasVisualEmbedding(source.id())));
    EXPECT_TRUE(blockingWait(dependencies.visual->ensureImageEncoderLoaded({})));
    // Obtained before the vectors are computed, so that a delete during the computation can be
    // noticed when they are written.
    const auto generation = blockingWait(dependencies.visual->currentVisualWriteGeneration(source.id()));
    const std::vector<TileVector> tiles = blockingWait(dependencies.visual->tileEmbeddings(load(source, 1200), {}));
    // The 96 by 32 image gives three tiles, with the suffixes t0, t1 and t2 in that order.
    ASSERT_EQ(tiles.size(), 3u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].suffix, QStringLiteral("t%1").arg(i));
        EXPECT_FALSE(tiles[i].embedding.empty());
    }
    EXPECT_TRUE(blockingWait(dependencies.visual->addVisualEmbeddingVariants(source.id(), tiles, generation)));
    EXPECT_TRUE(blockingWait(dependencies.visual->hasVisualEmbedding(source.id())));
    const std::vector<TileVector> stored = blockingWait(stack->store.visualEmbeddingVariants(source.id()));
    // An ASSERT, because the loop below indexes stored by the size of tiles.
    ASSERT_EQ(stored.size(), tiles.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) EXPECT_EQ(stored[i].suffix, tiles[i].suffix);

    // A write computed before a delete is refused.
    EXPECT_TRUE(blockingWait(stack->store.deleteVisualEmbedding(source.id())));
    // The same tiles and generation were accepted a moment ago; the delete has made that
    // generation stale, so old vectors cannot bring a removed asset back.
    EXPECT_FALSE(blockingWait(dependencies.visual->addVisualEmbeddingVariants(source.id(), tiles, generation)));

    CancellationSource cancelled;
    // Cancelled before the call starts, so the request has to end in an exception and not in an
    // empty or partial list of tiles.
    cancelled.cancel();
    EXPECT_THROW(blockingWait(dependencies.visual->tileEmbeddings(load(source, 1200), cancelled.token())),
                 CancellationError);
}

} // namespace
} // namespace glimmerdeck::processing
