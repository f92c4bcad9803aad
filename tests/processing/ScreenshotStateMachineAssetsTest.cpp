// Screenshots appearing and going away: admission, the per-state handling of new screenshots, removal
// and its bookkeeping, the Photos switch, file renames racing with runs, and folder names in the log.
#include "support/processing/StateMachineRig.h"
#include "logging/LogPrivacyRedactor.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using EventKind = ScreenshotMachineEvent::Kind;
using State = ScreenshotMachineState;
using glimmerdeck::test::TestGate;

namespace {

// Adds to the rig fixture a way to cut the log at a remembered length, and gates that park a batch
// inside the fake service, so that a test can look at the queue and the counters while a run is in
// progress.
class AssetEventsTest : public StateMachineRigTest {
protected:
    // The argument is logMessages().size() taken before the step under test. Cutting there keeps
    // lines from the setup, or from an earlier row of a table, from satisfying an expectation.
    QStringList linesSince(qsizetype before) const { return logMessages().mid(before); }

    // Holds the next batch inside the service until the returned gate opens.
    std::shared_ptr<TestGate> holdNextBatch(StateMachineRig& target) {
        // Call this before the batch that is to be held is started. A batch that is already parked
        // keeps the gate it began with, so a test may install a second gate first and then open
        // the first one, which stops the following batch in its turn. An opened gate no longer
        // holds anything back.
        auto gate = std::make_shared<TestGate>();
        target.processing->processGate = gate;
        return gate;
    }
    std::shared_ptr<TestGate> holdNextBatch() { return holdNextBatch(*rig); }
    // The argument is the number of batches handed to the service so far, finished ones included.
    // The running count alone is not enough: after a gate opens it may still be 1 because of the
    // previous batch.
    bool batchRunning(std::size_t batches) {
        return pumpUntil([&] { return rig->processing->running == 1 && rig->processing->batches.size() == batches; });
    }
};

// Drops order and duplicates, for comparing a table's id list with the ledger's sets. The braces
// pick the iterator-range constructor, as an iterator is not itself a QString.
QSet<QString> idSet(const QStringList& ids) { return {ids.begin(), ids.end()}; }

ScreenshotProcessingService::ProcessingResult outcomeByName(const QList<library::ScreenshotSource>& assets) {
    // Names tell the fake what happens: "net…" fails for lack of network and is also processed (it
    // recovered in the same batch), "retry…" is worth a retry, everything else is processed.
    ScreenshotProcessingService::ProcessingResult result;
    for (const auto& asset : assets) {
        // Takes what follows the last slash, so "/shots/retry.png" gives "retry.png" and the rules
        // below do not depend on the folder.
        const QString name = asset.id().section('/', -1);
        if (name.startsWith("retry")) {
            result.retryableAssets.append(asset);
            // A screenshot worth a retry must not reach the processed lists below, or it would
            // count as finished and as waiting for a retry at once.
            continue;
        }
        // There is no continue here on purpose: the screenshot ends up in the network list and in
        // both processed lists. The removal test needs this double membership for its counter
        // sums.
        if (name.startsWith("net")) result.networkFailedAssets.append(asset);
        result.processedAssets.append(asset);
        result.coreCompletedAssets.append(asset);
    }
    return result;
}

// --- admission and the per-state handling of new screenshots --------------------------------------

TEST_F(AssetEventsTest, AdmissionRefusesWhatIsProcessedKnownInARunOrAlreadyPending) {
    rig->launch();
    // The gate keeps "running.png" in flight and "pending.png" queued behind it for the whole
    // test; without it both could be processed before the admission checks run.
    const auto gate = holdNextBatch();
    rig->detect({fileShot("running.png")});
    ASSERT_TRUE(batchRunning(1));
    // These two ids go straight into the ledger, so that each of them is refused for one reason
    // alone: being processed, or having a known embedding.
    rig->ledger->processedAssetIDs.insert("/shots/processed.png");
    rig->ledger->knownEmbeddingIDs.insert("/shots/known.png");
    rig->detect({fileShot("pending.png")});
    const qsizetype before = logMessages().size();
    // One screenshot for each reason to refuse, plus a new one. Four of the five are filtered, and
    // "new.png" joins "pending.png", which makes the total pending 2.
    rig->detect({fileShot("processed.png"), fileShot("known.png"), fileShot("running.png"), fileShot("pending.png"),
                 fileShot("new.png")});
    EXPECT_TRUE(linesSince(before).contains("StateMachine: Assets detected while processingBackground(count: 1) - queueing 1 new "
                                            "assets (4 duplicates filtered, total pending: 2)"));
    EXPECT_EQ(idsOf(ledger().pendingAssets), (QStringList{"/shots/pending.png", "/shots/new.png"}));
    // By now "new.png" is itself pending and "known.png" is still known, so nothing is left to
    // queue. This takes the other log message, and the queue must stay at 2.
    rig->detect({fileShot("new.png"), fileShot("known.png")});
    EXPECT_EQ(logged("StateMachine: Assets detected while processingBackground(count: 1) - all 2 assets already queued or processed"), 1);
    EXPECT_EQ(ledger().pendingAssets.size(), 2u);
    gate->open();
    ASSERT_TRUE(rig->settled());
}

// Each reachable state meets each of the three events that bring new screenshots. The models'
// readiness changes nothing: a run makes the vectors it can.
TEST_F(AssetEventsTest, NewScreenshotsByStateAndEvent) {
    // The ways a row brings its machine to the starting state. launchedWithoutModels differs from
    // ready with modelsReady false: in the first the models are missing at launch already, in the
    // second they go missing afterwards.
    enum class Reach { initializing, launchedWithoutModels, ready, idle, processingBackground, processingInitial };
    // The expected state, queue and in-flight list are those directly after the event, while the
    // gate is still closed. The line must equal a whole log message, including a leading space
    // where there is one.
    struct Case {
        Reach reach;
        bool modelsReady;
        EventKind event;
        State expected;
        QString line;
        QStringList pending;
        QStringList inFlight;
    };
    const QString folderLine = " DEBUG: Starting processing of 1 assets immediately";
    // Three patterns run through the rows. During initialization the screenshot is queued and
    // nothing is in flight; from ready or idle it goes straight into a batch and the queue stays
    // empty; during a run it is queued while "busy.png" stays in flight.
    const std::vector<Case> cases{
        {Reach::initializing, true, EventKind::assetsDetected, State::initializing(),
         "StateMachine: Assets detected during initialization, queueing 1 assets (0 duplicates filtered)", {"/shots/n.png"}, {}},
        {Reach::initializing, true, EventKind::iCloudBatchDetected, State::initializing(),
         " iCloud batch 7 detected during initialization, queueing 1 assets (0 duplicates filtered)", {"photos://p"}, {}},
        {Reach::initializing, true, EventKind::folderAdded, State::initializing(),
         "StateMachine: Folder added while initializing - queued 1 assets (total pending: 1)", {"/shots/n.png"}, {}},
        {Reach::launchedWithoutModels, false, EventKind::assetsDetected, State::processingBackground(1),
         "StateMachine: ready -> processingBackground(count: 1)", {}, {"/shots/n.png"}},
        {Reach::launchedWithoutModels, false, EventKind::iCloudBatchDetected, State::processingBackground(1),
         " Processing iCloud batch 7 with 1 screenshots", {}, {"photos://p"}},
        {Reach::launchedWithoutModels, false, EventKind::folderAdded, State::processingBackground(1), folderLine, {},
         {"/shots/n.png"}},
        {Reach::ready, true, EventKind::assetsDetected, State::processingBackground(1),
         "StateMachine: ready -> processingBackground(count: 1)", {}, {"/shots/n.png"}},
        {Reach::ready, true, EventKind::iCloudBatchDetected, State::processingBackground(1),
         " Processing iCloud batch 7 with 1 screenshots", {}, {"photos://p"}},
        {Reach::ready, true, EventKind::folderAdded, State::processingBackground(1), folderLine, {}, {"/shots/n.png"}},
        {Reach::ready, false, EventKind::assetsDetected, State::processingBackground(1),
         "StateMachine: ready -> processingBackground(count: 1)", {}, {"/shots/n.png"}},
        {Reach::ready, false, EventKind::iCloudBatchDetected, State::processingBackground(1),
         " Processing iCloud batch 7 with 1 screenshots", {}, {"photos://p"}},
        {Reach::ready, false, EventKind::folderAdded, State::processingBackground(1), folderLine, {}, {"/shots/n.png"}},
        {Reach::idle, true, EventKind::assetsDetected, State::processingBackground(1),
         "StateMachine: idle -> processingBackground(count: 1)", {}, {"/shots/n.png"}},
        {Reach::idle, true, EventKind::iCloudBatchDetected, State::processingBackground(1),
         " Processing iCloud batch 7 with 1 screenshots", {}, {"photos://p"}},
        {Reach::idle, true, EventKind::folderAdded, State::processingBackground(1), folderLine, {}, {"/shots/n.png"}},
        {Reach::processingBackground, true, EventKind::assetsDetected, State::processingBackground(1),
         "StateMachine: Assets detected while processingBackground(count: 1) - queueing 1 new assets (0 duplicates filtered, "
         "total pending: 1)",
         {"/shots/n.png"}, {"/shots/busy.png"}},
        {Reach::processingBackground, true, EventKind::iCloudBatchDetected, State::processingBackground(1),
         " iCloud batch 7 detected while busy, queueing 1 assets (0 duplicates filtered)", {"photos://p"}, {"/shots/busy.png"}},
        {Reach::processingInitial, true, EventKind::folderAdded, State::processingInitial(1),
         "StateMachine: Folder added while processingInitial(count: 1) - queued 1 assets (total pending: 1)", {"/shots/n.png"},
         {"/shots/busy.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reach " << int(c.reach) << " ready " << c.modelsReady << " event " << int(c.event));
        // Each row gets a machine of its own, so no ledger entry, active source or folder count
        // carries over from the row before.
        StateMachineRig local(root());
        // Installed before the state is reached, so it catches whichever batch comes first:
        // "busy.png" in the busy rows, or the one the event itself starts.
        std::shared_ptr<TestGate> gate = holdNextBatch(local);
        switch (c.reach) {
        case Reach::initializing: break;
        case Reach::launchedWithoutModels:
            local.readiness->ready = false;
            local.launch();
            break;
        case Reach::ready: local.launch(); break;
        case Reach::idle:
            local.launch();
            // Idle comes after a finished run, while a fresh launch gives ready. So one screenshot
            // passes through the opened gate, and a new gate is then needed to hold the batch that
            // the event starts.
            gate->open();
            local.detect({fileShot("done.png")});
            ASSERT_TRUE(local.settled());
            gate = holdNextBatch(local);
            break;
        case Reach::processingBackground:
        case Reach::processingInitial:
            local.launch();
            // The second argument selects the initial run, so the same screenshot gives
            // processingInitial(1) instead of processingBackground(1).
            local.detect({fileShot("busy.png")}, c.reach == Reach::processingInitial);
            break;
        }
        // Set after the state is reached, so that the rows with ready and modelsReady false launch
        // with the models and lose them just before the event.
        local.readiness->ready = c.modelsReady;
        // Must be read before the event, which may change the state; the folder name check further
        // down depends on where the machine was.
        const State reached = local.machine.currentState();
        const qsizetype before = logMessages().size();
        switch (c.event) {
        case EventKind::assetsDetected: local.detect({fileShot("n.png")}); break;
        case EventKind::iCloudBatchDetected:
            local.machine.handle(ScreenshotMachineEvent::iCloudBatchDetected(setOf({photoShot("p")}), 7));
            break;
        default: local.machine.handle(ScreenshotMachineEvent::folderAdded(QUrl::fromLocalFile("/home/u/Work"), setOf({fileShot("n.png")})));
        }
        EXPECT_EQ(local.machine.currentState(), c.expected);
        EXPECT_TRUE(linesSince(before).contains(c.line)) << linesSince(before).join("\n").toStdString();
        EXPECT_EQ(idsOf(local.ledger->pendingAssets), c.pending);
        EXPECT_EQ(idsOf(local.ledger->inFlightBatchAssets), c.inFlight);
        if (c.event == EventKind::iCloudBatchDetected) {
            // The source counts as active even when its batch is merely queued, as in the
            // initializing and busy rows.
            EXPECT_EQ(local.machine.activeProcessingSources(), QSet<QString>{"iCloud"});
            // The name "iCloud" is shown just when the Photos screenshot itself is in flight. In
            // the busy row the in-flight list is not empty but holds "/shots/busy.png", so
            // comparing the first id is necessary.
            const bool started = !c.inFlight.isEmpty() && c.inFlight.first() == "photos://p";
            EXPECT_EQ(local.machine.currentProcessingFolderName(), started ? QString("iCloud") : QString());
        }
        if (c.event == EventKind::folderAdded) {
            EXPECT_EQ(local.machine.addedFolderCount(), 1);
            // A folder's name is shown if its processing starts at once, which happens from ready
            // and idle. launchedWithoutModels belongs here as well, since its launch also ends in
            // ready. A folder that is queued still raises the folder count but shows no name.
            const bool loadsFolder = reached.kind == State::Case::ready || reached.kind == State::Case::idle;
            EXPECT_EQ(local.machine.currentProcessingFolderName(), loadsFolder ? QString("Work") : QString());
        }
        // Lets the parked batch go and brings the models back, so that the machine comes to rest
        // before it is destroyed at the end of the loop body.
        gate->open();
        local.readiness->ready = true;
        ASSERT_TRUE(local.settled());
    }
}

TEST_F(AssetEventsTest, APhotosBatchIsDroppedWhileThePhotosLibraryIsSwitchedOff) {
    rig->photos->enabled = false;
    rig->launch();
    machine().handle(ScreenshotMachineEvent::iCloudBatchDetected(setOf({photoShot("p")}), 3));
    EXPECT_EQ(logged(" iCloud batch 3 rejected - iCloud Photos is disabled"), 1);
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_TRUE(machine().activeProcessingSources().isEmpty());
    EXPECT_EQ(machine().currentState(), State::ready());
    EXPECT_TRUE(rig->processing->batches.empty());
}

// Without the models a folder is counted, named and processed like any other: only its new
// screenshot reaches the service, and the run leaves out the vectors it cannot make.
TEST_F(AssetEventsTest, AFolderAddedWithoutModelsIsProcessedAllTheSame) {
    rig->launch();
    // Processed beforehand, so that the folder brings one screenshot the ledger knows and one it
    // does not. This also takes the machine to idle, where the expected log begins.
    rig->detect({fileShot("old.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(machine().currentState(), State::idle());
    rig->readiness->ready = false;
    // The trailing slash is deliberate: the folder name must still come out as "Work" and not as
    // an empty string.
    const QUrl folder = QUrl::fromLocalFile("/home/u/Work/");
    const QString token = LogPrivacyRedactor::folderToken(folder);
    const qsizetype before = logMessages().size();
    machine().handle(ScreenshotMachineEvent::folderAdded(folder, setOf({fileShot("old.png"), fileShot("new.png")})));
    // The state counts what the folder delivered, 2, and not what is left after "old.png" is
    // filtered out. The batch checked below holds 1.
    EXPECT_EQ(machine().currentState(), State::processingBackground(2));
    EXPECT_EQ(machine().currentProcessingFolderName(), "Work");
    EXPECT_EQ(machine().addedFolderCount(), 1);
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(idsOf(rig->processing->batches.back()), QStringList{"/shots/new.png"});
    EXPECT_EQ(ledger().processedAssetIDs, (QSet<QString>{"/shots/old.png", "/shots/new.png"}));
    EXPECT_EQ(machine().currentState(), State::idle());
    const QStringList expected{
        "StateMachine: idle + folderAdded(" + token + ", count: 2)",
        " DEBUG: StateMachine received folderAdded event:",
        "  - Folder: " + token,
        "  - Assets count: 2",
        "  - Current pendingAssets count: 0",
        "  - Current processedAssets count: 1",
        "StateMachine: idle -> loadingFolder(name: \"" + token + "\", count: 2)",
        "Status: Loading screenshots from " + token + "…",
        " DEBUG: Starting processing of 2 assets immediately",
        "StateMachine: loadingFolder(name: \"" + token + "\", count: 2) -> processingBackground(count: 2)",
    };
    // Searches for each line from the place of the previous match, so the order is fixed while
    // other lines may stand in between. A search starts on the matched line itself, which does no
    // harm as long as the expected texts all differ.
    const QStringList lines = linesSince(before);
    qsizetype at = 0;
    for (const QString& line : expected) {
        at = lines.indexOf(line, at);
        // This has to be an ASSERT: after a miss the position is -1, and QList::indexOf counts a
        // negative start from the end, so the next searches would report misleading results.
        ASSERT_GE(at, 0) << line.toStdString() << "\n" << lines.join("\n").toStdString();
    }
}

// Under a critical memory brake nothing may start, so a Photos batch or a new folder waits in the
// queue and the machine stays where it was instead of claiming a run that does not exist.
TEST_F(AssetEventsTest, UnderACriticalBrakeNewPhotosBatchesAndFoldersWaitWithoutAProcessingState) {
    rig->launch();
    rig->detect({fileShot("old.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(machine().currentState(), State::idle());
    // Taken after the first run and before the brake, as the baseline that must not grow.
    const std::size_t batches = rig->processing->batches.size();
    machine().memoryPressureController().setPressureLevel(MemoryPressureController::PressureLevel::critical);

    machine().handle(ScreenshotMachineEvent::iCloudBatchDetected(setOf({photoShot("p")}), 1));
    EXPECT_EQ(machine().currentState(), State::idle());
    machine().handle(ScreenshotMachineEvent::folderAdded(QUrl::fromLocalFile("/home/u/Work/"), setOf({fileShot("new.png")})));
    EXPECT_EQ(machine().currentState(), State::idle());

    // Both wait in the order they arrived, and the Photos source is active although no run exists.
    EXPECT_EQ(idsOf(ledger().pendingAssets), (QStringList{photoShot("p").id(), "/shots/new.png"}));
    EXPECT_TRUE(machine().activeProcessingSources().contains(ScreenshotStateMachine::iCloudSource));
    // A missing batch cannot be waited for, so the event loop gets some turns in which a wrongly
    // scheduled start would show up.
    runMainThreadTurns();
    EXPECT_EQ(rig->processing->batches.size(), batches);
}

// --- removal ---------------------------------------------------------------------------------------

// One session mid-batch: a earlier retry "retry.png" waits (its session settled, counters 0), then
// "a.png" and "net.png" were processed ("net.png" is also waiting for the network), "c.png" and "d.png"
// are in the service, "e.png" is queued. Counters: 4 loaded, 2 completed.
TEST_F(AssetEventsTest, RemovalTable) {
    // deletion chooses between screenshotsDeleted and folderRemoved; remaining is passed to the
    // latter alone. The fields from state to actuallyProcessed describe the moment the event
    // returns, and processedAtTheEnd the ledger after the parked batch and any follow-up run are
    // over.
    struct Case {
        const char* name;
        bool deletion;
        QStringList removed;
        QStringList remaining;
        State state;
        QStringList pending;
        QStringList inFlightIds;
        QStringList processedIds;
        std::int64_t cumulative, loaded, completed, actuallyProcessed;
        bool skipListed;
        QStringList line;
        QStringList processedAtTheEnd;
    };
    // The loaded counters of the folder rows follow the same sum. Restart removes "net.png" (2)
    // and "c.png" (1), and 4 - 3 leaves 1; completed falls from 2 to 1. The idle row removes
    // "net.png" (2), "c.png" and "d.png", and 4 - 4 leaves 0; there completed is expected at 0
    // too, although the processed "a.png" stays in the ledger.
    const std::vector<Case> cases{
        // Processed and network-pending: counts twice for the loaded counters, once for the completed.
        {"delete net", true, {"/shots/net.png"}, {}, State::processingBackground(2), {"/shots/e.png"},
         {"/shots/c.png", "/shots/d.png"}, {"/shots/a.png"}, 2, 2, 1, 1, true,
         {" Screenshots deleted: 1 assets, currentState: processingBackground(count: 2), cumulativeCount before: 4",
          " Updating processingBackground with new count: 2"},
         {"/shots/a.png", "/shots/c.png", "/shots/d.png", "/shots/e.png"}},
        // 2 processed + 1 network + 2 in flight = 5 against 4 loaded: clamped at 0. The running batch
        // is left alone, but its results for the deleted screenshots are dropped.
        {"delete all", true,
         {"/shots/a.png", "/shots/net.png", "/shots/c.png", "/shots/d.png", "/shots/retry.png", "/shots/e.png", "/shots/x.png"},
         {}, State::processingBackground(0), {}, {}, {}, 0, 0, 0, 0, true,
         {" Screenshots deleted: 7 assets, currentState: processingBackground(count: 2), cumulativeCount before: 4",
          "Added 7 assets to skip list (total: 7)"},
         {}},
        // The run is cancelled; "d.png" comes back from it and starts again with the remaining "f.png".
        {"folder restart", false, {"/shots/net.png", "/shots/c.png", "/shots/retry.png", "/shots/e.png"}, {"/shots/f.png"},
         State::processingBackground(2), {}, {}, {"/shots/a.png"}, 1, 1, 1, 1, false,
         {" INSTANT CANCEL: Removed 4 assets, 1 remaining", " Processing task cancelled", "Added 4 assets to skip list (total: 4)",
          " Merged remaining: 2, unprocessed: 2", " Restarted processing with 2 remaining assets"},
         {"/shots/a.png", "/shots/f.png", "/shots/d.png"}},
        {"folder idle", false, {"/shots/net.png", "/shots/c.png", "/shots/d.png", "/shots/retry.png", "/shots/e.png"},
         {"/shots/a.png"}, State::idle(), {}, {}, {"/shots/a.png"}, 0, 0, 0, 0, false,
         {" Merged remaining: 1, unprocessed: 0", " No remaining assets - transitioned to idle"},
         {"/shots/a.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig local(root());
        local.processing->outcome = outcomeByName;
        local.launch();
        // Runs alone and to its end, so that its retry entry exists before the session that the
        // counters are about. It is the first of the three batches counted below.
        local.detect({fileShot("retry.png")});
        ASSERT_TRUE(local.settled());
        ASSERT_TRUE(local.machine.processingRetryController().entry("/shots/retry.png"));
        auto first = holdNextBatch(local);
        local.detect({fileShot("a.png"), fileShot("net.png")});
        ASSERT_TRUE(pumpUntil([&] { return local.processing->running == 1; }));
        // Replaces the gate while "a.png" and "net.png" are still parked behind the first one.
        // Opening the first then finishes that batch, and "c.png" and "d.png" stop at the second.
        auto second = holdNextBatch(local);
        local.detect({fileShot("c.png"), fileShot("d.png")});
        first->open();
        // Batch 3 is the one with "c.png" and "d.png", after "retry.png" and after "a.png" with
        // "net.png". Waiting for running == 1 alone could return while batch 2 is still in the
        // service.
        ASSERT_TRUE(pumpUntil([&] { return local.processing->running == 1 && local.processing->batches.size() == 3; }));
        local.detect({fileShot("e.png")});
        // These checks pin the starting point of every row. Loaded are "a.png", "net.png", "c.png"
        // and "d.png"; "e.png" is still queued and not counted.
        ASSERT_EQ(local.machine.cumulativeProcessingCount(), 4);
        ASSERT_EQ(local.machine.sessionCompletedCount(), 2);
        ASSERT_EQ(idsOf(local.machine.networkRetryController().pendingAssets()), QStringList{"/shots/net.png"});

        const QSet<QString> removed = idSet(c.removed);
        const qsizetype before = logMessages().size();
        if (c.deletion) {
            local.machine.handle(ScreenshotMachineEvent::screenshotsDeleted(removed));
        } else {
            ScreenshotAssetSet remaining;
            // fileShot places its name under "/shots/", so the bare file name is cut out of the id
            // to get the same id back.
            for (const QString& id : c.remaining) remaining.append(fileShot(id.section('/', -1)));
            local.machine.handle(ScreenshotMachineEvent::folderRemoved(removed, remaining));
        }
        const QStringList lines = linesSince(before);
        for (const QString& line : c.line) EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join("\n").toStdString();
        EXPECT_EQ(local.machine.currentState(), c.state);
        EXPECT_EQ(idsOf(local.ledger->pendingAssets), c.pending);
        // Despite its name the set leaves out queued screenshots: in the first row "e.png" is
        // pending, and yet just "c.png" and "d.png" are expected here.
        EXPECT_EQ(local.ledger->pendingOrProcessingIDs, idSet(c.inFlightIds));
        EXPECT_EQ(local.ledger->processedAssetIDs, idSet(c.processedIds));
        EXPECT_EQ(local.ledger->processedSessionAssetIDs, idSet(c.processedIds));
        EXPECT_EQ(idsOf(local.ledger->processedAssets), c.processedIds);
        EXPECT_EQ(local.machine.cumulativeProcessingCount(), c.cumulative);
        EXPECT_EQ(local.machine.sessionLoadedCount(), c.loaded);
        EXPECT_EQ(local.machine.sessionCompletedCount(), c.completed);
        EXPECT_EQ(local.machine.assetsActuallyProcessedThisSession(), c.actuallyProcessed);
        // A removed id must be gone from both retry controllers too, or a later retry would bring
        // the screenshot back.
        for (const QString& id : c.removed) {
            // Deleted ids stay on the skip list, which is how late results for them get dropped.
            // The folder rows expect the ids to be off the list again when the event returns,
            // although their log shows them being added.
            EXPECT_EQ(local.ledger->skippedAssets->contains(id), c.skipListed) << id.toStdString();
            EXPECT_FALSE(local.ledger->knownEmbeddingIDs.contains(id)) << id.toStdString();
            EXPECT_FALSE(local.machine.processingRetryController().entry(id)) << id.toStdString();
            EXPECT_EQ(local.machine.networkRetryController().retryCount(id), 0) << id.toStdString();
            EXPECT_FALSE(local.machine.networkRetryController().pendingAssets().contains(id)) << id.toStdString();
        }
        // Now the parked batch comes back with results for "c.png" and "d.png". Those that were
        // removed must not enter the ledger, while queued or restarted screenshots still finish.
        second->open();
        ASSERT_TRUE(local.settled());
        EXPECT_EQ(local.ledger->processedAssetIDs, idSet(c.processedAtTheEnd));
    }
}

TEST_F(AssetEventsTest, DeletingOnlyQueuedScreenshotsLeavesTheCountersAlone) {
    rig->launch();
    const auto gate = holdNextBatch();
    rig->detect({fileShot("busy.png")});
    ASSERT_TRUE(batchRunning(1));
    rig->detect({fileShot("a.png"), fileShot("b.png")}); // queued behind the run
    // Lifts the counters from 1 to 4, so that a wrong subtraction for the deleted screenshot would
    // show.
    machine().addLoadedCount(3);
    const std::int64_t cumulative = machine().cumulativeProcessingCount();
    const std::int64_t loaded = machine().sessionLoadedCount();
    machine().handle(ScreenshotMachineEvent::screenshotsDeleted({"/shots/a.png"}));
    EXPECT_EQ(idsOf(ledger().pendingAssets), QStringList{"/shots/b.png"});
    // Guards the baseline: 1 for "busy.png" and 3 added by hand. The two queued screenshots are
    // not counted, and that is why deleting one must not lower anything.
    EXPECT_EQ(cumulative, 4);
    EXPECT_EQ(machine().cumulativeProcessingCount(), cumulative);
    EXPECT_EQ(machine().sessionLoadedCount(), loaded);
    gate->open();
    ASSERT_TRUE(rig->settled());
}

TEST_F(AssetEventsTest, AScreenshotThatRecoveredStartsAgainFromNoNetworkFailure) {
    rig->launch();
    // Reports a network failure without listing the screenshot as processed, unlike outcomeByName,
    // so it stays unfinished and may be detected again.
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        result.networkFailedAssets.append(assets.first());
        return result;
    };
    const library::ScreenshotSource shot = rig->photoInLibrary("p");
    rig->detect({shot});
    ASSERT_TRUE(rig->settled());
    rig->detect({shot});
    ASSERT_TRUE(rig->settled());
    // One failure for each of the two runs. A count above 1 shows that the failures add up, so the
    // 0 at the end must come from a reset.
    ASSERT_EQ(machine().networkRetryController().retryCount("photos://p"), 2);
    // Without an outcome function the fake processes what it is given, which stands for the
    // network coming back.
    rig->processing->outcome = nullptr;
    rig->detect({shot});
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(ledger().processedAssetIDs.contains("photos://p"));
    EXPECT_EQ(machine().networkRetryController().retryCount("photos://p"), 0);
}

TEST_F(AssetEventsTest, ForgettingAScreenshotLetsItBeQueuedAgain) {
    rig->launch();
    rig->processing->outcome = outcomeByName;
    rig->detect({fileShot("a.png"), fileShot("retry.png")});
    ASSERT_TRUE(rig->settled());
    machine().forgetAssets({"/shots/a.png", "/shots/retry.png"});
    EXPECT_FALSE(machine().processingRetryController().entry("/shots/retry.png"));
    EXPECT_FALSE(ledger().processedAssetIDs.contains("/shots/a.png"));
    // "busy.png" occupies the service so that the forgotten screenshots stay visible in the queue;
    // on an idle machine they would start at once. No wait is needed, as the machine is in its
    // processing state as soon as detect returns.
    const auto gate = holdNextBatch();
    rig->detect({fileShot("busy.png")});
    rig->detect({fileShot("a.png"), fileShot("retry.png")});
    EXPECT_EQ(idsOf(ledger().pendingAssets), (QStringList{"/shots/a.png", "/shots/retry.png"}));
    gate->open();
    ASSERT_TRUE(rig->settled());
}

// --- the Photos switch ------------------------------------------------------------------------------

TEST_F(AssetEventsTest, SwitchingPhotosOffRemovesEveryPhotosTrace) {
    rig->launch();
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result = LatchedProcessingProvider::allProcessed(assets);
        for (const auto& asset : assets) {
            if (asset.id() == "photos://net") result.networkFailedAssets.append(asset);
            if (asset.id() == "photos://retry") {
                // Throws away what was gathered for the whole batch, so this works because "retry"
                // is sent in a batch of its own.
                result = ScreenshotProcessingService::ProcessingResult();
                result.retryableAssets.append(asset);
            }
        }
        return result;
    };
    machine().handle(ScreenshotMachineEvent::iCloudBatchDetected(setOf({rig->photoInLibrary("retry")}), 1));
    ASSERT_TRUE(rig->settled());
    // A single entry is enough, since the switch is expected to empty the whole set and not to
    // pick out entries.
    rig->ledger->knownMetadataFingerprints.insert("fingerprint");
    const auto gate = holdNextBatch();
    // The file "f.png" travels in the Photos batch on purpose: the clean-up has to go by each
    // screenshot's id and not by the batch it came with.
    machine().handle(ScreenshotMachineEvent::iCloudBatchDetected(
        setOf({rig->photoInLibrary("done"), rig->photoInLibrary("net"), fileShot("f.png")}), 2));
    ASSERT_TRUE(batchRunning(2));
    rig->detect({rig->photoInLibrary("queued"), fileShot("g.png")});
    // The new gate stops the batch with "queued" and "g.png", so that the clean-up meets Photos
    // work that is processed, waiting for the network and in flight, all at the same time.
    const auto second = holdNextBatch();
    gate->open();
    ASSERT_TRUE(batchRunning(3));
    // Processed: done, net (also network-pending), f; in the service: queued, g.
    ASSERT_EQ(machine().cumulativeProcessingCount(), 5);
    ASSERT_EQ(machine().currentProcessingFolderName(), "iCloud");

    machine().clearPhotosProcessingState();
    // The counters follow the rule of the removal table. "net" counts twice, as processed and as
    // network-pending, "done" and "queued" once each, so loaded goes from 5 to 5 - 4 = 1.
    // Completed loses "done" and "net" and goes from 3 to 1. Pending is 0 because "queued" has
    // already moved into the service.
    EXPECT_EQ(logged("StateMachine: Cleared Photos processing state - removed 2 processed IDs, 3 embedding IDs, 0 pending assets, "
                     "2 processed-batch assets, 1 in-flight IDs, 1 network-pending; counts 5->1, loaded 5->1, completed 3->1"),
              1)
        << logMessages().join("\n").toStdString();
    // This entry stems from an earlier, finished session, so the clean-up must reach beyond the
    // current run.
    EXPECT_FALSE(machine().processingRetryController().entry("photos://retry"));
    EXPECT_EQ(ledger().processedAssetIDs, QSet<QString>{"/shots/f.png"});
    EXPECT_EQ(ledger().knownEmbeddingIDs, QSet<QString>{"/shots/f.png"});
    EXPECT_EQ(ledger().pendingOrProcessingIDs, QSet<QString>{"/shots/g.png"});
    EXPECT_TRUE(ledger().knownMetadataFingerprints.isEmpty());
    EXPECT_TRUE(machine().networkRetryController().pendingAssets().isEmpty());
    EXPECT_EQ(machine().networkRetryController().retryCount("photos://net"), 0);
    EXPECT_FALSE(machine().activeProcessingSources().contains("iCloud"));
    // isNull is stricter than isEmpty: the name has to be a null string, not just one without
    // characters.
    EXPECT_TRUE(machine().currentProcessingFolderName().isNull());
    // The parked batch still holds the Photos screenshot "queued"; it has to come to an end before
    // the test leaves.
    second->open();
    ASSERT_TRUE(rig->settled());
}

TEST_F(AssetEventsTest, SwitchingPhotosOffWithoutPhotosWorkOnlyEmptiesTheFingerprints) {
    rig->launch();
    rig->ledger->knownMetadataFingerprints.insert("fingerprint");
    machine().addLoadedCount(2);
    machine().clearPhotosProcessingState();
    // No run is in progress here, and the counters go from 2 to 0 although nothing is removed. So
    // the fall does not come from the number of removed screenshots alone.
    EXPECT_EQ(logged("StateMachine: Cleared Photos processing state - removed 0 processed IDs, 0 embedding IDs, 0 pending assets, "
                     "0 processed-batch assets, 0 in-flight IDs, 0 network-pending; counts 2->0, loaded 2->0, completed 0->0"),
              1);
    EXPECT_TRUE(ledger().knownMetadataFingerprints.isEmpty());
}

// --- file renames -----------------------------------------------------------------------------------

// A rename operation the test lets finish, or fail, when it chooses.
struct LatchedRename {
    std::shared_ptr<TestGate> gate = std::make_shared<TestGate>();
    // Tells whether the machine has called the operation at all, which is how the tests see that a
    // rename is being held back.
    bool started = false;
    bool fails = false;

    // A static function with the pointer passed by value: the coroutine frame then owns a share of
    // the latch, which stays alive while the rename is suspended, even if the test has let go of
    // it.
    static QCoro::Task<> perform(std::shared_ptr<LatchedRename> self) {
        self->started = true;
        co_await self->gate->pass();
        // Read after the gate has opened. The exception leaves through the co_await of whoever
        // called the operation, as a failing file system call would.
        if (self->fails) throw std::runtime_error("target exists");
    }
};

// Shared between the coroutine and the test, since the call returns long before the rename is
// over. An empty error together with done means success.
struct RenameCall {
    bool done = false;
    QString error;
};

// The id, the replacement and the shared pointers are taken by value, because references could
// dangle once the coroutine suspends. The machine is a plain pointer and must outlive the call.
QCoro::Task<> callRename(ScreenshotStateMachine* machine, QString oldId, library::ScreenshotSource replacement,
                         std::shared_ptr<LatchedRename> rename, std::shared_ptr<RenameCall> call) {
    // Named: the operation must outlive the await.
    ScreenshotStateMachine::FileRenameOperation operation = [rename] { return LatchedRename::perform(rename); };
    try {
        co_await machine->trackFileRename(oldId, replacement, std::move(operation));
    } catch (const std::exception& error) {
        call->error = QString::fromUtf8(error.what());
    }
    // Reached on success and on failure alike, so a test can wait for done and look at the error
    // afterwards.
    call->done = true;
}

std::pair<std::shared_ptr<LatchedRename>, std::shared_ptr<RenameCall>> startRename(ScreenshotStateMachine& machine, const QString& from,
                                                                                   const QString& to, bool fails = false) {
    auto rename = std::make_shared<LatchedRename>();
    rename->fails = fails;
    auto call = std::make_shared<RenameCall>();
    // The returned task is dropped on purpose. A QCoro coroutine runs at once up to its first
    // suspension and carries on without its task object, and its frame keeps rename and call
    // alive.
    callRename(&machine, "/shots/" + from, fileShot(to), rename, call);
    return {rename, call};
}

// "a.png" is in the running batch, "c.png" queued; both are renamed at once. The rename of the
// queued one runs at once, the other one after the batch; the next batch waits for the rename of
// its screenshot and runs it under its new name; each rename ends on its own.
TEST_F(AssetEventsTest, TwoRenamesOneOfAScreenshotInFlight) {
    rig->launch();
    const auto gate = holdNextBatch();
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    ASSERT_TRUE(batchRunning(1));
    rig->detect({fileShot("c.png")});
    auto [renameA, callA] = startRename(machine(), "a.png", "a2.png");
    auto [renameC, callC] = startRename(machine(), "c.png", "c2.png");
    // Gives both renames the chance to start, so that the flag still being false for "a.png" means
    // it is held back and not just late.
    runMainThreadTurns();
    EXPECT_FALSE(renameA->started);
    EXPECT_TRUE(renameC->started);
    EXPECT_TRUE(machine().isFileRenamePending());

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return renameA->started; }));
    runMainThreadTurns();
    EXPECT_EQ(rig->processing->batches.size(), 1u); // the next batch waits for "c.png"'s rename
    renameA->gate->open();
    ASSERT_TRUE(pumpUntil([&] { return callA->done; }));
    EXPECT_TRUE(callA->error.isEmpty());
    EXPECT_TRUE(ledger().processedAssetIDs.contains("/shots/a2.png"));
    EXPECT_FALSE(ledger().processedAssetIDs.contains("/shots/a.png"));
    // The new id takes the place of the old one in the list, ahead of "b.png", instead of being
    // appended at the end.
    EXPECT_EQ(idsOf(ledger().processedAssets), (QStringList{"/shots/a2.png", "/shots/b.png"}));
    EXPECT_TRUE(machine().isFileRenamePending()); // "c.png"'s rename is still going on
    // Finishing the rename of "a.png" must not release the batch that waits for "c.png", so the
    // batch count is checked a second time.
    runMainThreadTurns();
    EXPECT_EQ(rig->processing->batches.size(), 1u);

    renameC->gate->open();
    ASSERT_TRUE(pumpUntil([&] { return callC->done; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_FALSE(machine().isFileRenamePending());
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(idsOf(rig->processing->batches[1]), QStringList{"/shots/c2.png"});
    EXPECT_EQ(ledger().processedAssetIDs, (QSet<QString>{"/shots/a2.png", "/shots/b.png", "/shots/c2.png"}));
}

TEST_F(AssetEventsTest, AFailedRenameChangesNoIdAndTheWaitingBatchKeepsItsScreenshot) {
    rig->launch();
    rig->processing->outcome = outcomeByName;
    // The three renames cover three places an id can live in: the processed sets ("a.png"), the
    // retry entries ("retry.png") and the queue ("c.png").
    rig->detect({fileShot("a.png"), fileShot("retry.png")});
    ASSERT_TRUE(rig->settled());
    const auto gate = holdNextBatch();
    rig->detect({fileShot("busy.png")});
    ASSERT_TRUE(batchRunning(2));
    rig->detect({fileShot("c.png")});
    auto [renameA, callA] = startRename(machine(), "a.png", "a2.png", true);
    auto [renameR, callR] = startRename(machine(), "retry.png", "retry2.png", true);
    auto [renameC, callC] = startRename(machine(), "c.png", "c2.png", true);
    gate->open();
    // Both conditions matter: the batch with "busy.png" must be over, and the rename of "c.png"
    // must be under way, before the gates open and let the operations throw.
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 0 && renameC->started; }));
    for (const auto& rename : {renameA, renameR, renameC}) rename->gate->open();
    ASSERT_TRUE(pumpUntil([&] { return callA->done && callR->done && callC->done; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(callA->error, "target exists");
    EXPECT_EQ(callC->error, "target exists");
    EXPECT_FALSE(machine().isFileRenamePending());
    EXPECT_TRUE(ledger().processedAssetIDs.contains("/shots/a.png"));
    EXPECT_FALSE(ledger().processedAssetIDs.contains("/shots/a2.png"));
    EXPECT_TRUE(ledger().processedSessionAssetIDs.contains("/shots/a.png"));
    EXPECT_TRUE(machine().processingRetryController().entry("/shots/retry.png"));
    EXPECT_FALSE(machine().processingRetryController().entry("/shots/retry2.png"));
    // The batches are "a.png" with "retry.png", then "busy.png", then "c.png". The last one shows
    // that a failed rename releases the waiting batch instead of blocking it, and under the old
    // name.
    ASSERT_EQ(rig->processing->batches.size(), 3u);
    EXPECT_EQ(idsOf(rig->processing->batches[2]), QStringList{"/shots/c.png"});
}

TEST_F(AssetEventsTest, ABatchHoldingTheReplacementKeepsItOnceAtTheEarlierPlace) {
    rig->launch();
    const auto gate = holdNextBatch();
    rig->detect({fileShot("busy.png")});
    ASSERT_TRUE(batchRunning(1));
    // The queue is c, d, c2, and c is renamed to c2. Replacing in place alone would give c2, d,
    // c2; the later double has to go, which leaves c2, d.
    rig->detect({fileShot("c.png"), fileShot("d.png"), fileShot("c2.png")});
    auto [rename, call] = startRename(machine(), "c.png", "c2.png");
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 0 && rename->started; }));
    // "c.png" is still being renamed, so the batch must not start during these turns even though
    // the service is free.
    runMainThreadTurns();
    EXPECT_EQ(rig->processing->batches.size(), 1u);
    rename->gate->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(call->done);
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(idsOf(rig->processing->batches[1]), (QStringList{"/shots/c2.png", "/shots/d.png"}));
}

// --- folder names in the log -----------------------------------------------------------------------

// Folders named "Ready" and "ab": every log line names them by their tokens, while the user sees the
// names, and the word "Ready" in other texts stays as it is.
TEST_F(AssetEventsTest, FolderNamesReachTheLogOnlyAsTokens) {
    rig->launch();
    QStringList shownStatuses;
    // The message is read inside the handler because a run passes through several texts, and by
    // the time it has settled the earlier ones are gone from the property.
    QObject::connect(&machine(), &ScreenshotStateMachine::statusMessageChanged,
                     [&] { shownStatuses << machine().statusMessage(); });
    QStringList indicatorTexts;
    QObject::connect(&machine(), &ScreenshotStateMachine::processingMessageChanged,
                     [&] { indicatorTexts << machine().processingMessage(); });
    // Taken once, before both folders, so the second round also looks through the lines of the
    // first and the count at the end covers both runs.
    const qsizetype before = logMessages().size();
    // Two awkward names: "Ready" is also a status text, and "ab" is short enough to occur inside
    // ordinary words. A plain search and replace of the name would spoil other log lines.
    for (const QString& name : {QString("Ready"), QString("ab")}) {
        const QUrl folder = QUrl::fromLocalFile("/home/u/" + name);
        const QString token = LogPrivacyRedactor::folderToken(folder);
        machine().handle(ScreenshotMachineEvent::folderAdded(folder, setOf({fileShot(name + ".png")})));
        ASSERT_TRUE(rig->settled());
        const QStringList lines = linesSince(before);
        EXPECT_TRUE(lines.contains("StateMachine: loadingFolder(name: \"" + token + "\", count: 1) -> processingBackground(count: 1)"));
        EXPECT_TRUE(lines.contains("Status: Loading screenshots from " + token + "…"));
        EXPECT_TRUE(shownStatuses.contains("Loading screenshots from " + name + "…"));
        EXPECT_TRUE(indicatorTexts.contains("Scanning " + name + " folder…"));
        // Looks for the name in quotes and after "from ", the two forms used by the state and
        // status lines. Searching for the bare name would fail on the legitimate "Status: Ready".
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains("\"" + name + "\"") || line.contains("from " + name)) << line.toStdString();
        }
    }
    // Idle again: the word is not a folder here.
    EXPECT_EQ(machine().statusMessage(), "Ready");
    // Each of the two runs ends in idle and logs the word unchanged, hence at least 2; further
    // status updates may log it more often.
    EXPECT_GE(linesSince(before).count("Status: Ready"), 2);
}

} // namespace
