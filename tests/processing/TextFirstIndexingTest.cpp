// Indexing while the embedding models are missing: screenshots are recognised and marked at once, and
// the vectors follow, without a second recognition, once each model is ready, also across a restart.
#include "support/processing/CountingRecognizer.h"
#include "support/processing/StateMachineRig.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "core/AsyncKit.h"
#include "library/LibraryMaintenanceService.h"
#include "processing/CacheReuseProvider.h"
#include "processing/LiveCacheReuseParts.h"
#include "processing/LiveStateMachineDependencies.h"
#include "support/LiveProcessingStack.h"
#include "support/TestImages.h"
#include "support/TextImageFixtures.h"
#include "vectors/VectorStoreDeletion.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace glimmerdeck::processing::test {
namespace {

using Phase = models::SearchModelStatus::Phase;
using State = ScreenshotMachineState;

models::SearchModelReadiness readinessOf(Phase text, Phase visual) {
    models::SearchModelReadiness readiness;
    readiness.semantic.phase = text;
    readiness.visual.phase = visual;
    return readiness;
}

// The app's state machine over the real processing stack: the cache database, recognition, the vector
// store, semantic search and SigLIP 2 with small generated models, wired as the app wires them. Only
// the models' readiness is scripted, and what lies beyond processing.
class TextFirstIndexingTest : public ProcessingLogTest {
protected:
    void TearDown() override {
        stop();
        ProcessingLogTest::TearDown();
    }

    // A start of the app over the same folder: a new ledger, the stores as the last start left them.
    void start() {
        stack = std::make_unique<fixtures::LiveProcessingStack>(path(QStringLiteral("app")),
                                                                fixtures::LiveProcessingStack::Options{recognizer, true});
        stack->settings->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        maintenance = std::make_unique<library::LibraryMaintenanceService>(
            stack->cache, library::LibraryMaintenanceService::Services{
                              std::make_shared<VectorStoreDeletion>(stack->semanticSearch, stack->store),
                              std::make_shared<OCRTextRecognitionCache>(stack->ocr), stack->captureContext,
                              std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &stack->query)});
        rig = std::make_unique<StateMachineRig>(path(QStringLiteral("rig")));
        rig->readiness->setReadiness(readiness);
        auto reuse = std::make_shared<CacheReuseProvider>(
            std::make_shared<LiveCacheReuseFingerprintMatcher>(stack->photosRepository),
            std::make_shared<LiveCacheReuseSQLiteCloner>(stack->cache, stack->ocr),
            std::make_shared<LiveCacheReuseEmbeddingCloner>(stack->store),
            std::make_shared<LiveCacheReuseAssetRegistrar>(stack->semanticSearch));
        LiveProcessingServices processing{stack->query, stack->ocr, stack->semanticSearch, *stack->siglip, stack->store,
                                          stack->cache, stack->imageLoading(), *stack->settings, [] { return true; },
                                          [] { return true; }, std::move(reuse), stack->failureRegistry, stack->coreProcessing};
        LiveStateMachineServices services{stack->settings, rig->readiness, stack->failureRegistry, *maintenance,
                                          rig->resources, rig->network, rig->notifier};
        ledger = std::make_shared<ScreenshotWorkLedger>();
        machine = std::make_unique<ScreenshotStateMachine>(
            makeLiveStateMachineDependencies(std::move(processing), std::move(services), *ledger), ledger, nullptr,
            stack->settings, rig->clock, ScreenshotStateMachine::NotificationOptions{&notifications, false});
        blockingWait(machine->reconcileStartupState());
        machine->handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::appLaunched));
    }
    void stop() {
        if (machine) {
            ASSERT_TRUE(settled());
            machine->beginTerminationQuiesce();
            runMainThreadTurns();
        }
        machine.reset();
        rig.reset();
        maintenance.reset();
        stack.reset();
    }
    // The readiness the models announce from now on.
    void announce(models::SearchModelReadiness value) {
        readiness = value;
        rig->readiness->setReadiness(std::move(value));
    }

    void detect(const QList<library::ScreenshotSource>& screenshots) {
        ScreenshotAssetSet assets;
        for (const auto& screenshot : screenshots) assets.append(screenshot);
        machine->handle(ScreenshotMachineEvent::assetsDetected(std::move(assets), false));
    }
    bool settled() {
        return pumpUntil([this] {
            return machine->currentState() == ScreenshotMachineState::idle() && ledger->pendingAssets.isEmpty() &&
                   (!machine->processingTask() || machine->processingTask()->isFinished());
        });
    }

    library::ScreenshotSource writeShot(const QString& name, const QStringList& lines) {
        glimmerdeck::test::writeImage(fixtures::renderLines(lines, {900, 160}).image, path(name), "png", 100);
        return library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(path(name))));
    }
    bool isMarked(const QString& id) {
        return blockingWait(stack->cache.getString(id, library::QueryService::markerTable)) == library::QueryService::markerData;
    }
    bool hasTextVector(const QString& id) { return blockingWait(stack->store.hasTextEmbedding(id)); }
    bool hasTiles(const QString& id) { return !blockingWait(stack->store.visualEmbeddingVariants(id)).empty(); }

    std::shared_ptr<CountingRecognizer> recognizer = std::make_shared<CountingRecognizer>();
    models::SearchModelReadiness readiness = readinessOf(Phase::notInstalled, Phase::notInstalled);
    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    std::unique_ptr<library::LibraryMaintenanceService> maintenance;
    std::unique_ptr<StateMachineRig> rig;
    NotificationCenter notifications;
    std::shared_ptr<ScreenshotWorkLedger> ledger;
    std::unique_ptr<ScreenshotStateMachine> machine;
};

TEST_F(TextFirstIndexingTest, ScreenshotsIndexedWithoutModelsGetTheirVectorsOnceTheModelsAreReadyAfterARestart) {
    start();
    const QList<library::ScreenshotSource> shots{
        writeShot(QStringLiteral("ferry.png"), {QStringLiteral("Harbor ferry receipt"), QStringLiteral("Paid at the office")}),
        writeShot(QStringLiteral("train.png"), {QStringLiteral("Train departures to Leeds"), QStringLiteral("Platform nine")})};

    // No model: recognised, fingerprinted and marked, without a failure or a retry.
    detect(shots);
    ASSERT_TRUE(settled());
    const int recognitions = recognizer->calls.load();
    ASSERT_GT(recognitions, 0);
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.id().toStdString());
        EXPECT_TRUE(isMarked(shot.id()));
        EXPECT_TRUE(stack->ocrRow(shot.id()).has_value());
        EXPECT_FALSE(hasTextVector(shot.id()));
        EXPECT_FALSE(hasTiles(shot.id()));
        EXPECT_TRUE(ledger->processedAssetIDs.contains(shot.id()));
        EXPECT_FALSE(machine->processingRetryController().entry(shot.id()));
    }
    EXPECT_TRUE(reportedErrors().isEmpty());
    EXPECT_EQ(machine->statusMessage(), "Ready — Search by meaning is off until the models are downloaded.");

    // A restart still without models: the stores say the screenshots are done for now, so the
    // library's hand-over at launch does not reach the batch service.
    stop();
    start();
    const int batches = stack->coreProcessing->opened;
    detect(shots);
    ASSERT_TRUE(settled());
    EXPECT_EQ(stack->coreProcessing->opened, batches);

    // Each model as it becomes ready: the vectors it makes are filled in, and nothing is recognised again.
    announce(readinessOf(Phase::ready, Phase::downloading));
    ASSERT_TRUE(pumpUntil([&] { return hasTextVector(shots[0].id()) && hasTextVector(shots[1].id()); }));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(hasTiles(shots[0].id()));
    EXPECT_EQ(machine->statusMessage(), "Ready — Search by appearance starts once its model is downloaded (0 %).");
    EXPECT_EQ(machine->detailedStatusMessage(), "Visual search is not ready yet: the SigLIP 2 model is downloading (0 %)");

    announce(readinessOf(Phase::ready, Phase::ready));
    ASSERT_TRUE(pumpUntil([&] { return hasTiles(shots[0].id()) && hasTiles(shots[1].id()); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(recognizer->calls.load(), recognitions);
    EXPECT_EQ(machine->statusMessage(), "Ready");
    EXPECT_TRUE(reportedErrors().isEmpty());
}

// --- the machine's bookkeeping, over fakes --------------------------------------------------------

class TextFirstBookkeepingTest : public StateMachineRigTest {
protected:
    // Every screenshot processed, lacking its text or its tile vectors as asked.
    static LatchedProcessingProvider::Outcome lacking(bool text, bool visual) {
        return [text, visual](const QList<library::ScreenshotSource>& assets) {
            ScreenshotProcessingService::ProcessingResult result = LatchedProcessingProvider::allProcessed(assets);
            for (const auto& asset : assets) {
                if (text) result.textVectorMissingAssets.append(asset);
                if (visual) result.visualVectorMissingAssets.append(asset);
            }
            return result;
        };
    }
    void announce(bool text, bool visual) {
        rig->readiness->setReadiness(modelReadiness(text, visual));
        runMainThreadTurns();
    }
    // A file on disk, which the backfill can find again by its id.
    library::ScreenshotSource writeFile(const QString& name) {
        glimmerdeck::test::writeBytes(path(name), "png");
        return *library::ScreenshotSource::fromAssetId(QFileInfo(path(name)).canonicalFilePath());
    }
};

// A model that became ready while the run went on: the run made nothing with it, so its screenshots
// are queued again right after, once; the other kind waits for its own model.
TEST_F(TextFirstBookkeepingTest, AModelReadyDuringTheRunHasItsVectorsFilledInOnceRightAfter) {
    announce(false, false);
    rig->launch();
    rig->processing->outcome = lacking(true, true);
    const auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    announce(true, false);
    gate->open();
    ASSERT_TRUE(rig->settled());

    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(idsOf(rig->processing->batches[1]), QStringList{"/shots/a.png"});
    EXPECT_EQ(logged("StateMachine: Re-queued 1 asset(s) whose vectors' model became ready while they ran"), 1);
    // Still without its text vector after that run: not taken a third time.
    EXPECT_TRUE(ledger().processedAssetIDs.contains("/shots/a.png"));
    EXPECT_FALSE(ledger().knownEmbeddingIDs.contains("/shots/a.png"));
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_EQ(machine().currentState(), State::idle());
}

// After a restart the stores tell what lacks which vectors: a screenshot lacking only vectors whose
// model is not ready counts as done, and is taken again once for each model as it becomes ready.
TEST_F(TextFirstBookkeepingTest, TheStoresDecideWhatIsTakenAgainForEachModelOncePerSession) {
    const library::ScreenshotSource shotA = writeFile(QStringLiteral("a.png"));
    const library::ScreenshotSource shotB = writeFile(QStringLiteral("b.png"));
    const QString a = shotA.id();
    const QString b = shotB.id();
    SearchIndexCatalogSnapshot& stored = rig->catalog->snapshot;
    stored.sqliteCatalogsAvailable = stored.semanticCatalogAvailable = stored.visualCatalogAvailable = true;
    stored.canProcessSemanticEmbeddings = stored.canProcessVisualEmbeddings = true;
    stored.ocrIDs = stored.queryIDs = stored.fingerprintIDs = stored.semanticDocumentIDs = {a, b};
    stored.semanticIDs = stored.visualIDs = {b};
    announce(false, false);

    blockingWait(machine().reconcileStartupState());
    rig->launch();
    EXPECT_EQ(ledger().processedAssetIDs, (QSet<QString>{a, b}));
    EXPECT_EQ(rig->catalog->snapshots, 1) << "no backfill without a ready model";
    rig->detect({shotA, shotB});
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(rig->processing->batches.empty());

    const QString requeued = QStringLiteral("StateMachine: Re-queued 1 processed asset(s) with incomplete search data for backfill");
    announce(true, false);
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->batches.size() == 1; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(idsOf(rig->processing->batches[0]), QStringList{a});
    stored.semanticIDs << a;

    // SigLIP 2 takes it once more, for its tiles; the stores still lack them, yet a later edge takes
    // nothing.
    announce(true, true);
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->batches.size() == 2; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(idsOf(rig->processing->batches[1]), QStringList{a});
    announce(false, false);
    announce(true, true);
    ASSERT_TRUE(pumpUntil([&] { return rig->catalog->snapshots == 4; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(logged(requeued), 2);
}

} // namespace
} // namespace glimmerdeck::processing::test
