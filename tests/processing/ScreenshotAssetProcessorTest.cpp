#include "processing/ProcessingResultsActor.h"
#include "processing/ScreenshotAssetProcessor.h"
#include "support/processing/ProcessingFakes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerdeck::processing::test {
namespace {

using Missing = Outcome::MissingVectors;

// The batch's side of the context, noting each call.
struct RecordingContext {
    QStringList calls;
    bool skipICloud = false;

    ScreenshotAssetProcessor::Context make(bool semantic, bool visual = true) {
        return {
            semantic,
            visual,
            [this] { return skipICloud; },
            [this](const ScreenshotSource& s, bool counted) {
                calls.append(QStringLiteral("networkFailure %1 %2").arg(s.id(), counted ? "counted" : "not counted"));
            },
            [this] { calls.append(QStringLiteral("reset")); },
        };
    }
};

ProcessingFailure failureOf(const ScreenshotSource& source, Stage stage, Retry retry, Reason reason) {
    return ProcessingFailure{source.id(), stage, retry, std::move(reason)};
}

ProcessingFailure failureOf(const ScreenshotSource& source, Stage stage, Retry retry, ReasonKind reason) {
    return failureOf(source, stage, retry, Reason::of(reason));
}

class ScreenshotAssetProcessorTest : public ProcessingLogTest {};

TEST_F(ScreenshotAssetProcessorTest, StoredStateDecidesImageSizeStepsAndOutcome) {
    const ScreenshotSource file = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource photo = photoShot(QStringLiteral("P1"));
    const QString reuse = QStringLiteral("reuse fp:/shots/a.png");
    const auto fullFile = [&](QStringList tail) {
        return QStringList{QStringLiteral("encoder"), QStringLiteral("load 4096"), QStringLiteral("fingerprintOf 3000"),
                           reuse, QStringLiteral("query 3000")} +
               tail;
    };
    const library::FileImageDecodeDiagnostics diagnostics{library::ImageFileFormat::png, true,
                                                          library::FileChange::unchanged};
    const Missing none{};
    const Missing text{true, false};
    const Missing visual{false, true};

    struct Row {
        const char* name;
        ScreenshotSource source;
        std::function<void(FakeServices&, RecordingContext&)> setUp;
        bool semantic;
        QStringList journal;
        Outcome expected;
        QStringList contextCalls;
        QStringList log;
    };
    const Row rows[] = {
        {"a complete asset loads nothing", file,
         [&](FakeServices& s, RecordingContext&) { s.stored[file.id()] = StoredAsset::complete(); }, true,
         {"textEmbedding", "clearFailure"}, {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"semantic indexing off: the text vector is not checked and counts as missing", file,
         [&](FakeServices& s, RecordingContext&) { s.stored[file.id()] = StoredAsset::complete(); }, false,
         {"clearFailure"}, {Disposition::of(Kind::processed), {}, true, text}, {}, {}},
        {"only the fingerprint missing: 256", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[file.id()] = StoredAsset::complete();
             s.stored[file.id()].signature = false;
         },
         true, {"load 256", "fingerprintOf 256", reuse, "recordFingerprint", "textEmbedding", "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"only the tiles missing: 1200", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[file.id()] = StoredAsset::complete();
             s.stored[file.id()].tiles = false;
         },
         true,
         {"encoder", "load 1200", "fingerprintOf 1200", reuse, "tiles 1200", "storeTiles", "textEmbedding", "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"processed without cached text: recognised at native size", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[file.id()] = StoredAsset::complete();
             s.stored[file.id()].text.reset();
         },
         true, {"load 4096", "fingerprintOf 3000", reuse, "ocr 3000", "textEmbedding", "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"processed without cached text and semantic indexing off: nothing to do", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[file.id()] = StoredAsset::complete();
             s.stored[file.id()].text.reset();
         },
         false, {"clearFailure"}, {Disposition::of(Kind::processed), {}, true, text}, {}, {}},
        {"a new file runs every step, the marker last; the tiles get a copy scaled to 1200", file, {}, true,
         fullFile({"tiles 1200", "storeTiles", "recordFingerprint", "textEmbedding", "marker", "clearFailure"}),
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"the recognised text cannot be stored: the screenshot ends there, to be retried", file,
         [](FakeServices& s, RecordingContext&) { s.textStoreFails = true; }, true, fullFile({}),
         {Disposition::of(Kind::failed), {failureOf(file, Stage::query, Retry::retryable, ReasonKind::textPersistenceFailed)},
          false, none},
         {}, {}},
        {"a small image is never scaled up", file, [](FakeServices& s, RecordingContext&) { s.nativeSize = {800, 600}; },
         true,
         {"encoder", "load 4096", "fingerprintOf 800", reuse, "query 800", "tiles 800", "storeTiles", "recordFingerprint",
          "textEmbedding", "marker", "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"SigLIP 2 files unusable: no visual step, still processed and marked", file,
         [](FakeServices& s, RecordingContext&) { s.usableArtifacts = false; }, true,
         {"load 4096", "fingerprintOf 3000", reuse, "query 3000", "recordFingerprint", "textEmbedding", "marker",
          "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, visual}, {}, {}},
        {"encoder unavailable: later steps run, marked, retryable failure", file,
         [](FakeServices& s, RecordingContext&) { s.encoderLoads = false; }, true,
         fullFile({"recordFingerprint", "textEmbedding", "marker"}),
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::visualEmbedding, Retry::retryable, ReasonKind::visualEmbeddingUnavailable)},
          true,
          visual},
         {},
         {}},
        {"tile embedding throws: logged, later steps run, no marker without the tiles", file,
         [](FakeServices& s, RecordingContext&) {
             s.tileError = std::make_exception_ptr(std::runtime_error("inference failed"));
         },
         true, fullFile({"tiles 1200", "recordFingerprint", "textEmbedding"}),
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::visualEmbedding, Retry::retryable, ReasonKind::visualEmbeddingGenerationFailed)},
          true,
          none},
         {},
         {"SigLIP 2 embedding failed for 1 asset"}},
        {"tile embedding cancelled: unmarked", file,
         [](FakeServices& s, RecordingContext&) { s.tileError = std::make_exception_ptr(CancellationError()); }, true,
         fullFile({"tiles 1200"}), {Disposition::of(Kind::cancelled), {}, false, none}, {}, {}},
        {"storing the tiles fails: unmarked", file, [](FakeServices& s, RecordingContext&) { s.tileStoreSucceeds = false; },
         true, fullFile({"tiles 1200", "storeTiles", "recordFingerprint", "textEmbedding"}),
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::visualEmbedding, Retry::retryable, ReasonKind::visualEmbeddingPersistenceFailed)},
          true,
          none},
         {},
         {}},
        {"fingerprint storage fails after the encoder was unavailable: both carried in order", file,
         [](FakeServices& s, RecordingContext&) {
             s.encoderLoads = false;
             s.fingerprintError = std::make_exception_ptr(std::runtime_error("disk full"));
         },
         true, fullFile({"recordFingerprint", "textEmbedding", "marker"}),
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::visualEmbedding, Retry::retryable, ReasonKind::visualEmbeddingUnavailable),
           failureOf(file, Stage::fingerprint, Retry::retryable, ReasonKind::fingerprintPersistenceFailed)},
          true,
          visual},
         {},
         {"Fingerprint persistence failed for 1 asset"}},
        {"fingerprint storage cancelled: unmarked", file,
         [](FakeServices& s, RecordingContext&) { s.fingerprintError = std::make_exception_ptr(CancellationError()); },
         true, fullFile({"tiles 1200", "storeTiles", "recordFingerprint"}),
         {Disposition::of(Kind::cancelled), {}, false, none}, {}, {}},
        {"text registration stale keeps the carried failures, unmarked", file,
         [&](FakeServices& s, RecordingContext&) {
             s.encoderLoads = false;
             s.textResults.insert(file.id(), TextEmbeddingWriteResult::stale);
         },
         true, fullFile({"recordFingerprint", "textEmbedding"}),
         {Disposition::of(Kind::stale),
          {failureOf(file, Stage::visualEmbedding, Retry::retryable, ReasonKind::visualEmbeddingUnavailable)},
          false,
          none},
         {},
         {}},
        {"text registration fails: unmarked", file,
         [&](FakeServices& s, RecordingContext&) { s.textResults.insert(file.id(), TextEmbeddingWriteResult::failed); }, true,
         fullFile({"tiles 1200", "storeTiles", "recordFingerprint", "textEmbedding"}),
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::semanticEmbedding, Retry::blocking, ReasonKind::semanticEmbeddingPersistenceFailed)},
          false,
          none},
         {},
         {}},
        {"no text to embed is not a missing vector", file,
         [&](FakeServices& s, RecordingContext&) { s.textResults.insert(file.id(), TextEmbeddingWriteResult::noText); }, true,
         fullFile({"tiles 1200", "storeTiles", "recordFingerprint", "textEmbedding", "marker", "clearFailure"}),
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"a file's network failure", file,
         [&](FakeServices& s, RecordingContext&) { s.loadResults.insert(file.id(), ImageLoadResult::networkFailure()); },
         true, {"encoder", "load 4096"}, {Disposition::networkFailed(true), {}, false, none},
         {"networkFailure /shots/a.png counted"}, {"Network failure loading image for 1 asset — queuing for retry"}},
        {"a permanent image failure is recorded in the registry", file,
         [&](FakeServices& s, RecordingContext&) {
             s.loadResults.insert(file.id(), ImageLoadResult::permanentFailure(
                                                 library::ImageLoadFailureReason::fileDecodeFailed, diagnostics));
         },
         true, {"encoder", "load 4096", "recordFailure"},
         {Disposition::of(Kind::failed),
          {failureOf(file, Stage::imageLoad, Retry::blocking,
                     Reason::imageLoadFailed(library::ImageLoadFailureReason::fileDecodeFailed, diagnostics))},
          false,
          none},
         {},
         {"Permanent failure loading image for 1 asset"}},
        {"image load cancelled", file,
         [&](FakeServices& s, RecordingContext&) { s.loadResults.insert(file.id(), ImageLoadResult::cancelled()); }, true,
         {"encoder", "load 4096"}, {Disposition::of(Kind::cancelled), {}, false, none}, {}, {}},
        {"a duplicate's results are taken over; only the fingerprint is stored", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[QStringLiteral("/shots/twin.png")] = StoredAsset::complete();
             s.duplicateOf = QStringLiteral("/shots/twin.png");
         },
         true,
         {"encoder", "load 4096", "fingerprintOf 3000", reuse, "recordFingerprint", "textEmbedding", "clearFailure"},
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"a failed clone leaves the full work to do", file,
         [&](FakeServices& s, RecordingContext&) {
             s.stored[QStringLiteral("/shots/twin.png")] = StoredAsset::complete();
             s.duplicateOf = QStringLiteral("/shots/twin.png");
             s.reuseCloneFails = true;
         },
         true, fullFile({"tiles 1200", "storeTiles", "recordFingerprint", "textEmbedding", "marker", "clearFailure"}),
         {Disposition::of(Kind::processed), {}, true, none}, {}, {}},
        {"a new Photos asset: no duplicate look-up, fingerprint in its own step", photo, {}, true,
         {"encoder", "load 4096", "query 3000", "tiles 1200", "storeTiles", "fingerprintOf 3000", "recordFingerprint",
          "textEmbedding", "marker"},
         {Disposition::of(Kind::processed), {}, true, none}, {"reset"}, {}},
        {"a Photos asset after the batch's cut-off is not loaded", photo,
         [](FakeServices&, RecordingContext& c) { c.skipICloud = true; }, true, {"encoder"},
         {Disposition::networkFailed(false), {}, false, none}, {"networkFailure photos://P1 not counted"},
         {"Skipping 1 iCloud asset after repeated network failures in this batch"}},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProcessingRig rig;
        RecordingContext context;
        if (row.setUp) row.setUp(*rig.services, context);
        const ScreenshotAssetProcessor processor(rig.dependencies());
        const qsizetype logsBefore = logMessages().size();

        const Outcome outcome = blockingWait(processor.process(row.source, context.make(row.semantic), {}));

        EXPECT_EQ(outcome, row.expected);
        EXPECT_EQ(rig.services->journal, row.journal);
        EXPECT_EQ(context.calls, row.contextCalls);
        EXPECT_EQ(logMessages().mid(logsBefore), row.log);
        EXPECT_EQ(rig.services->permanentFailures.contains(row.source.id()),
                  row.journal.contains(QStringLiteral("recordFailure")));
    }
}

// A model that is not ready for the batch leaves its vectors out and nothing else: no load of it is
// tried, the screenshot is recognised, fingerprinted and marked processed, and the outcome names what
// it lacks rather than a failure.
TEST_F(ScreenshotAssetProcessorTest, AModelThatIsNotReadyLeavesItsVectorsMissingWithoutFailing) {
    const ScreenshotSource file = fileShot(QStringLiteral("a.png"));
    const QStringList head{"load 4096", "fingerprintOf 3000", "reuse fp:/shots/a.png", "query 3000"};
    struct Row {
        const char* name;
        bool semantic, visual;
        QStringList journal;
        Missing missing;
    };
    const Row rows[] = {
        {"neither model ready: text first", false, false, head + QStringList{"recordFingerprint", "marker", "clearFailure"},
         {true, true}},
        {"SigLIP 2 not ready", true, false,
         head + QStringList{"recordFingerprint", "textEmbedding", "marker", "clearFailure"}, {false, true}},
        {"text-embedding model not ready", false, true,
         QStringList{"encoder"} + head + QStringList{"tiles 1200", "storeTiles", "recordFingerprint", "marker", "clearFailure"},
         {true, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProcessingRig rig;
        RecordingContext context;
        const ScreenshotAssetProcessor processor(rig.dependencies());

        const Outcome outcome = blockingWait(processor.process(file, context.make(row.semantic, row.visual), {}));

        EXPECT_EQ(outcome, (Outcome{Disposition::of(Kind::processed), {}, true, row.missing}));
        EXPECT_EQ(rig.services->journal, row.journal);
        const StoredAsset& stored = rig.services->stored[file.id()];
        EXPECT_TRUE(stored.processed);
        EXPECT_EQ(stored.text, QStringLiteral("hello"));
        EXPECT_EQ(stored.tiles, row.visual);
        EXPECT_EQ(stored.textVector, row.semantic);
    }
    EXPECT_TRUE(reportedErrors().isEmpty());
}

TEST_F(ScreenshotAssetProcessorTest, ErrorsReachCrashReportingWarningsDoNot) {
    ProcessingRig rig;
    RecordingContext context;
    rig.services->tileError = std::make_exception_ptr(std::runtime_error("inference failed"));
    rig.services->fingerprintError = std::make_exception_ptr(std::runtime_error("disk full"));
    rig.services->loadResults.insert(QStringLiteral("/shots/b.png"), ImageLoadResult::networkFailure());
    const ScreenshotAssetProcessor processor(rig.dependencies());

    blockingWait(processor.process(fileShot(QStringLiteral("a.png")), context.make(true), {}));
    blockingWait(processor.process(fileShot(QStringLiteral("b.png")), context.make(true), {}));

    EXPECT_EQ(reportedErrors(), (QStringList{QStringLiteral("SigLIP 2 embedding failed for 1 asset"),
                                     QStringLiteral("Fingerprint persistence failed for 1 asset")}));
}

TEST_F(ScreenshotAssetProcessorTest, SkipListedWhileTilesAreComputedStoresNothing) {
    ProcessingRig rig;
    RecordingContext context;
    const ScreenshotSource file = fileShot(QStringLiteral("a.png"));
    rig.services->tileGate = std::make_shared<TestGate>();
    const ScreenshotAssetProcessor processor(rig.dependencies());

    auto running = processor.process(file, context.make(true), {});
    ASSERT_TRUE(pumpUntil([&] { return rig.services->tileGate->waiterCount() == 1; }));
    rig.skipList.insert(file.id());
    rig.services->tileGate->open();
    const Outcome outcome = blockingWait(std::move(running));

    EXPECT_EQ(outcome, (Outcome{Disposition::of(Kind::stale), {}, false, {}}));
    EXPECT_FALSE(rig.services->journal.contains(QStringLiteral("storeTiles")));
    EXPECT_FALSE(rig.services->stored[file.id()].processed);
    EXPECT_FALSE(rig.services->journal.contains(QStringLiteral("recordFingerprint")));
    EXPECT_FALSE(rig.services->stored[file.id()].tiles);
}

TEST_F(ScreenshotAssetProcessorTest, CancellationDuringTheTilesEndsCancelledWithoutWrites) {
    ProcessingRig rig;
    RecordingContext context;
    rig.services->tileGate = std::make_shared<TestGate>();
    const ScreenshotAssetProcessor processor(rig.dependencies());
    CancellationSource cancellation;

    auto running = processor.process(fileShot(QStringLiteral("a.png")), context.make(true), cancellation.token());
    ASSERT_TRUE(pumpUntil([&] { return rig.services->tileGate->waiterCount() == 1; }));
    cancellation.cancel();
    const Outcome outcome = blockingWait(std::move(running));

    EXPECT_EQ(outcome.disposition, Disposition::of(Kind::cancelled));
    EXPECT_TRUE(outcome.failures.isEmpty());
    EXPECT_EQ(rig.services->journal.last(), QStringLiteral("tiles 1200"));
    EXPECT_FALSE(rig.services->stored[QStringLiteral("/shots/a.png")].processed);
}

// The batch's collector is the context: after five counted network failures in a row, further
// Photos assets are not loaded at all; a Photos image that arrives starts the count again.
TEST_F(ScreenshotAssetProcessorTest, FiveNetworkFailuresCutOffFurtherICloudLoads) {
    ProcessingRig rig;
    ProcessingResultsActor collector;
    const ScreenshotAssetProcessor::Context context{
        true,
        true,
        [&] { return collector.shouldSkipRemainingICloudAssets(); },
        [&](const ScreenshotSource& s, bool counted) { collector.recordNetworkFailure(s, counted); },
        [&] { collector.resetConsecutiveNetworkFailures(); },
    };
    const ScreenshotAssetProcessor processor(rig.dependencies());
    const auto processPhoto = [&](int n) {
        rig.services->journal.clear();
        return blockingWait(processor.process(photoShot(QStringLiteral("P%1").arg(n)), context, {}));
    };

    for (int n = 1; n <= 3; ++n) {
        rig.services->loadResults.insert(QStringLiteral("photos://P%1").arg(n), ImageLoadResult::networkFailure());
        EXPECT_EQ(processPhoto(n).disposition, Disposition::networkFailed(true));
    }
    EXPECT_EQ(processPhoto(10).disposition, Disposition::of(Kind::processed)); // arrives: count back to 0
    for (int n = 11; n <= 15; ++n) {
        rig.services->loadResults.insert(QStringLiteral("photos://P%1").arg(n), ImageLoadResult::networkFailure());
        EXPECT_FALSE(collector.shouldSkipRemainingICloudAssets());
        EXPECT_EQ(processPhoto(n).disposition, Disposition::networkFailed(true));
    }
    EXPECT_TRUE(collector.shouldSkipRemainingICloudAssets());

    const Outcome skipped = processPhoto(16);
    EXPECT_EQ(skipped, (Outcome{Disposition::networkFailed(false), {}, false, {}}));
    EXPECT_FALSE(rig.services->journal.contains(QStringLiteral("load 4096")));
    // A file is never cut off.
    rig.services->journal.clear();
    EXPECT_EQ(blockingWait(processor.process(fileShot(QStringLiteral("f.png")), context, {})).disposition,
              Disposition::of(Kind::processed));

    const ProcessingResultsSnapshot snapshot = collector.snapshot();
    EXPECT_EQ(idsOf(snapshot.networkFailedAssets), (QStringList{"photos://P1", "photos://P2", "photos://P3", "photos://P11", "photos://P12",
                                "photos://P13", "photos://P14", "photos://P15", "photos://P16"}));
    EXPECT_EQ(logged(QStringLiteral(
                  "Reached 5 consecutive iCloud network failures in this batch — skipping remaining iCloud assets")),
              1);
}

// An asset whose vectors could not be made keeps its processed marker; once the models can be used,
// running it again does only the missing work.
TEST_F(ScreenshotAssetProcessorTest, ARunAfterTheModelsBecameUsableFillsInOnlyTheMissingVectors) {
    ProcessingRig rig;
    RecordingContext context;
    const ScreenshotSource file = fileShot(QStringLiteral("a.png"));
    rig.services->usableArtifacts = false;
    const ScreenshotAssetProcessor processor(rig.dependencies());

    const Outcome first = blockingWait(processor.process(file, context.make(false), {}));
    EXPECT_EQ(first, (Outcome{Disposition::of(Kind::processed), {}, true, {true, true}}));

    rig.services->usableArtifacts = true;
    rig.services->journal.clear();
    const Outcome second = blockingWait(processor.process(file, context.make(true), {}));
    EXPECT_EQ(second, (Outcome{Disposition::of(Kind::processed), {}, true, {}}));
    EXPECT_EQ(rig.services->journal,
              (QStringList{"encoder", "load 1200", "fingerprintOf 1200", "reuse fp:/shots/a.png", "tiles 1200",
                           "storeTiles", "textEmbedding", "clearFailure"}));
    EXPECT_TRUE(rig.services->stored[file.id()].textVector);

    rig.services->journal.clear();
    const Outcome third = blockingWait(processor.process(file, context.make(true), {}));
    EXPECT_EQ(third, second);
    EXPECT_EQ(rig.services->journal, (QStringList{"textEmbedding", "clearFailure"}));
}

} // namespace
} // namespace glimmerdeck::processing::test
