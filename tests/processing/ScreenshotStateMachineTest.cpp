#include "support/processing/StateMachineRig.h"
#include "core/DiskFullReport.h"
#include "logging/LogPrivacyRedactor.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using EventKind = ScreenshotMachineEvent::Kind;
using State = ScreenshotMachineState;

namespace {

using StateMachineTest = StateMachineRigTest;

// Makes one event for a kind number so that tests can loop over the kinds. Kinds that carry a
// payload get a small one here; the rest need nothing but the kind and go through of().
ScreenshotMachineEvent eventOfKind(EventKind kind) {
    switch (kind) {
    case EventKind::assetsDetected: return ScreenshotMachineEvent::assetsDetected(setOf(shots(1)), false);
    case EventKind::iCloudBatchDetected: return ScreenshotMachineEvent::iCloudBatchDetected(setOf({photoShot("p")}), 1);
    case EventKind::folderAdded: return ScreenshotMachineEvent::folderAdded(QUrl::fromLocalFile("/shots/Work"), setOf(shots(1)));
    case EventKind::folderRemoved: return ScreenshotMachineEvent::folderRemoved({"/shots/s0.png"}, ScreenshotAssetSet());
    case EventKind::screenshotsDeleted: return ScreenshotMachineEvent::screenshotsDeleted({"/shots/s0.png"});
    case EventKind::processingFailed: return ScreenshotMachineEvent::processingFailed("boom", {});
    default: return ScreenshotMachineEvent::of(kind);
    }
}

// --- dispatch --------------------------------------------------------------------------------------

TEST_F(StateMachineTest, TerminationDropsEveryOneOfTheTwelveEventsWithOneLine) {
    // Quiescing starts before any launch, so the state checked at the end is still initializing:
    // none of the events, the launch included, moved the machine.
    machine().beginTerminationQuiesce();
    for (int kind = 0; kind < 12; ++kind) {
        const qsizetype before = logMessages().size();
        machine().handle(eventOfKind(static_cast<EventKind>(kind)));
        // Comparing the whole tail of the log, and not just searching it, also proves that a
        // dropped event logs nothing besides this line.
        EXPECT_EQ(logMessages().mid(before), QStringList{"StateMachine: Ignoring event while termination is quiescing"}) << kind;
    }
    EXPECT_EQ(machine().currentState(), State::initializing());
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
}

// The mask has one bit per kind number. 0x8cf is 1000 1100 1111 in binary, so kinds 0 to 3, 6, 7
// and 11 are dropped and kinds 4, 5, 8, 9 and 10 go through. Giving the enumerators another order
// would change which events the mask means.
TEST_F(StateMachineTest, ResetQuiescingDropsExactlyTheKindsOfMask0x8cf) {
    machine().setDestructiveResetQuiescing(true);
    for (int kind = 0; kind < 12; ++kind) {
        const ScreenshotMachineEvent event = eventOfKind(static_cast<EventKind>(kind));
        // Brings the kind's bit to the lowest place: for kind 6, 0x8cf >> 6 is 0x23, which is odd,
        // so it is dropped; for kind 4, 0x8cf >> 4 is 0x8c, which is even, so it passes.
        const bool dropped = (0x8cf >> kind) & 1;
        const QString ignoring = "StateMachine: Ignoring " + event.logDescription() + " while destructive reset is quiescing";
        const qsizetype before = logMessages().size();
        machine().handle(event);
        const QStringList lines = logMessages().mid(before);
        ASSERT_FALSE(lines.isEmpty());
        // Holds for both outcomes: an event that passes the filter must leave a line of the
        // machine as well, so no kind is swallowed silently.
        EXPECT_TRUE(lines.first().startsWith("StateMachine: ")) << kind;
        EXPECT_EQ(lines.contains(ignoring), dropped) << kind;
    }
    // The launch was dropped, the failure was not: it went to idle with its transient status.
    EXPECT_EQ(machine().currentState(), State::idle());
}

TEST_F(StateMachineTest, EventAndStateLogTexts) {
    // A message of 160 characters is logged whole, one of 161 is cut to 160 with three dots after
    // it. The diagnostic given as the second argument does not appear in the text.
    EXPECT_EQ(ScreenshotMachineEvent::processingFailed(QString(160, 'x'), "diag").logDescription(),
              "processingFailed(" + QString(160, 'x') + ")");
    EXPECT_EQ(ScreenshotMachineEvent::processingFailed(QString(161, 'x'), {}).logDescription(),
              "processingFailed(" + QString(160, 'x') + "...)");
    EXPECT_EQ(ScreenshotMachineEvent::assetsDetected(setOf(shots(3)), true).logDescription(),
              "assetsDetected(count: 3, isInitial: true)");
    // A folder is logged as a token of eight hex digits in place of its path. The same folder with
    // and without the closing slash must give the same token, or its log lines could not be
    // matched with each other.
    const QString token = LogPrivacyRedactor::folderToken(QUrl::fromLocalFile("/home/u/Work/"));
    EXPECT_TRUE(QRegularExpression("^folder#[0-9a-f]{8}$").match(token).hasMatch()) << token.toStdString();
    EXPECT_EQ(token, LogPrivacyRedactor::folderToken(QUrl::fromLocalFile("/home/u/Work")));
    EXPECT_EQ(State::loadingFolder("Work", 3).logText(), "loadingFolder(name: \"Work\", count: 3)");
    EXPECT_EQ(State::error("bad").logText(), "error(\"bad\")");
    EXPECT_EQ(State::processingInitial(12).logText(), "processingInitial(count: 12)");
}

// A folder's name is a field of the texts that name it; registering a folder named like an ordinary
// word never rewrites that word elsewhere.
TEST_F(StateMachineTest, ARegisteredFolderNameIsNeverReplacedInOtherTexts) {
    machine().registerLoggableSourceToken(QUrl::fromLocalFile("/home/u/Ready"));
    machine().registerLoggableSourceToken(QUrl::fromLocalFile("/home/u/ab"));
    machine().setStatus("Ready");
    // This text holds both registered names, one of them just two letters long, and must still be
    // logged and shown unchanged.
    machine().setStatus("ab and Ready");
    EXPECT_EQ(logged("Status: Ready"), 1);
    EXPECT_EQ(logged("Status: ab and Ready"), 1);
    EXPECT_EQ(machine().statusMessage(), "ab and Ready");
}

TEST_F(StateMachineTest, SourceLoadingChangesNotifyOnlyRealChanges) {
    QSignalSpy spy(&machine(), &ScreenshotStateMachine::sourceLoadingStateChanged);
    machine().applySourceLoadingChange(SourceLoadingChange::setExpectsAnotherBatchTrue);
    EXPECT_EQ(machine().sourceLoadingState().activity, SourceLoadingState::Activity::awaitingBatch);
    machine().applySourceLoadingChange(SourceLoadingChange::setFetchingTrue);
    EXPECT_EQ(machine().sourceLoadingState().activity, SourceLoadingState::Activity::fetching);
    EXPECT_TRUE(machine().sourceLoadingState().expectsAnotherBatch);
    // The end of fetching falls back to awaitingBatch because the expectation of another batch,
    // set at the start, still stands. The activity is thus derived from both facts and not simply
    // switched off.
    machine().applySourceLoadingChange(SourceLoadingChange::setFetchingFalse);
    EXPECT_EQ(machine().sourceLoadingState().activity, SourceLoadingState::Activity::awaitingBatch);
    machine().applySourceLoadingChange(SourceLoadingChange::setInitialWindowTrue);
    machine().applySourceLoadingChange(SourceLoadingChange::setOlderWindowTrue);
    // One signal for each change so far: the expected batch, fetching on, fetching off and the two
    // windows. The repeated change that follows leaves the state as it was and must not add a
    // sixth.
    EXPECT_EQ(spy.count(), 5);
    machine().applySourceLoadingChange(SourceLoadingChange::setOlderWindowTrue);
    EXPECT_EQ(spy.count(), 5);
    machine().applySourceLoadingChange(SourceLoadingChange::finishFetchingKeepingWindows);
    EXPECT_EQ(spy.count(), 6); // only the activity changed
    EXPECT_TRUE(machine().sourceLoadingState().initialWindow);
    EXPECT_TRUE(machine().sourceLoadingState().olderWindow);
    // Fetching is switched on again first, so that clearing the windows has an activity it could
    // wrongly disturb.
    machine().applySourceLoadingChange(SourceLoadingChange::setFetchingTrue);
    machine().applySourceLoadingChange(SourceLoadingChange::clearWindows);
    EXPECT_EQ(machine().sourceLoadingState().activity, SourceLoadingState::Activity::fetching);
    EXPECT_FALSE(machine().sourceLoadingState().initialWindow || machine().sourceLoadingState().olderWindow);
}

// --- lifecycle -------------------------------------------------------------------------------------

TEST_F(StateMachineTest, LaunchTable) {
    // One way the launch can find the models, and what must follow from it. The state is ready in
    // the three cases; they differ in the logged line, the warm-ups and the load request.
    struct Case {
        bool ready, canSkip, needsWarmUp;
        State expected;
        QString line;
        int warmUps;
        bool loadRequested;
    };
    // The rows go from best to worst: models ready, so nothing is started; models known from
    // before, so they are warmed up in the background; neither, so a load is requested.
    const std::vector<Case> cases{
        {true, false, false, State::ready(), "StateMachine: Models already ready in current session, skipping blocking UI", 0, false},
        {false, true, true, State::ready(),
         "StateMachine: Models previously downloaded, skipping blocking UI and warming up in background", 1, false},
        {false, false, false, State::ready(), "StateMachine: Models not ready, starting load while indexing goes on without them",
         0, true},
    };
    for (const Case& c : cases) {
        // Each case needs a machine of its own, since a launch is handled once and a second one is
        // logged as unhandled.
        StateMachineRig local(root());
        local.readiness->ready = c.ready;
        local.readiness->canSkip = c.canSkip;
        local.readiness->needsWarmUp = c.needsWarmUp;
        const qsizetype before = logMessages().size();
        local.launch();
        EXPECT_EQ(local.machine.currentState(), c.expected);
        EXPECT_TRUE(logMessages().mid(before).contains(c.line)) << c.line.toStdString();
        EXPECT_EQ(local.readiness->warmUps, c.warmUps);
        // The provider records the argument of each load request, so the expected list is either
        // empty or holds one false.
        EXPECT_EQ(local.readiness->loadRequests, c.loadRequested ? std::vector<bool>{false} : std::vector<bool>{});
    }
    // A second launch is not handled.
    rig->launch();
    rig->launch();
    EXPECT_EQ(logged("StateMachine: Unhandled transition ready + appLaunched"), 1);
}

TEST_F(StateMachineTest, ModelsLoadedByState) {
    // The event must be harmless in two states that do not wait for it: before the launch, where
    // it leaves the machine initializing, and when idle, where it is logged as handled.
    rig->readiness->ready = false;
    machine().handle(ScreenshotMachineEvent::of(EventKind::modelsLoaded));
    EXPECT_EQ(logged("StateMachine: Models became ready before app launch"), 1);
    EXPECT_EQ(machine().currentState(), State::initializing());

    // Launched without models, the machine loads them and indexes what waits all the same.
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    rig->launch();
    EXPECT_EQ(rig->readiness->loadRequests, std::vector<bool>{false});
    rig->detect({fileShot("c.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(ledger().processedAssetIDs.size(), 3u);
    EXPECT_EQ(machine().currentState(), State::idle());

    rig->readiness->ready = true;
    machine().handle(ScreenshotMachineEvent::of(EventKind::modelsLoaded));
    EXPECT_EQ(logged("StateMachine: Models loaded while idle - the backfill takes what lacks their vectors"), 1);
    EXPECT_EQ(logged("StateMachine: Unhandled transition idle + modelsLoaded"), 0);
    // The contrast to the line before: a completion that arrives while idle belongs to no run and
    // is reported as unhandled.
    machine().handle(ScreenshotMachineEvent::of(EventKind::processingCompleted));
    EXPECT_EQ(logged("StateMachine: Unhandled transition idle + processingCompleted"), 1);
}

TEST_F(StateMachineTest, AFailedRunContinuesWithThePendingQueueOrGoesIdleWithoutSettling) {
    rig->launch();
    // Answers with a blocking failure under each screenshot's own id, so nothing counts as
    // processed and nothing is left unanswered, which would put it back in the queue.
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        for (const auto& asset : assets) {
            result.failures.append({asset.id(), ProcessingFailure::Stage::query, ProcessingFailure::RetryDisposition::blocking,
                                    ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::requiredImageUnavailable)});
        }
        return result;
    };
    rig->detect({fileShot("a.png")});
    rig->detect({fileShot("b.png"), fileShot("c.png")}); // queued behind the run
    ASSERT_TRUE(rig->settled());
    // When the run of a.png fails, b.png and c.png are waiting; they form the second batch, which
    // fails as well and finds the queue empty, so the machine goes idle.
    EXPECT_EQ(logged("StateMachine: Processing failed but 2 pending assets remain - continuing"), 1);
    EXPECT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(machine().currentState(), State::idle());
    EXPECT_TRUE(rig->notifier->posted.empty());
    EXPECT_EQ(logged("Skipping notification - no assets were actually processed"), 0); // no idle settling
    // Going idle after a failure skips the settling of a good pass: no notification is considered
    // and the initial load stays open.
    EXPECT_FALSE(machine().isInitialLoadComplete());
    // Three screenshots failed but two errors are reported, matching the two runs.
    EXPECT_EQ(reportedErrors().size(), 2);
}

TEST_F(StateMachineTest, CompletionTable) {
    // What the end of a pass leads to, by whether a source is still loading and whether anything
    // was really processed.
    struct Case {
        bool sourceLoading;
        bool processedAny;
        State expected;
        QString line;
        qsizetype notifications;
    };
    // Loading sources win over the rest: in the third row a screenshot was processed, yet the
    // machine waits in ready and posts nothing. The second row shows that the initial load
    // completes even when nothing was processed.
    const std::vector<Case> cases{
        {false, true, State::idle(), "Sent notification for 1 processed assets", 1},
        {false, false, State::idle(), "Skipping notification - no assets were actually processed", 0},
        {true, true, State::ready(), "StateMachine: Initial processing done, waiting for source loading to finish", 0},
    };
    for (const Case& c : cases) {
        StateMachineRig local(root());
        local.launch();
        // Set before the detection, so that the source is still fetching when the run ends.
        if (c.sourceLoading) local.machine.applySourceLoadingChange(SourceLoadingChange::setFetchingTrue);
        if (!c.processedAny) {
            local.processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
                ScreenshotProcessingService::ProcessingResult result;
                // A retryable answer ends the run without a failure and without a processed
                // screenshot, which is the case where the notification must be skipped.
                result.retryableAssets.append(assets.first());
                return result;
            };
        }
        const qsizetype before = logMessages().size();
        local.detect({fileShot("a.png")}, true);
        ASSERT_TRUE(local.settled());
        EXPECT_EQ(local.machine.currentState(), c.expected);
        EXPECT_TRUE(logMessages().mid(before).contains(c.line)) << c.line.toStdString();
        EXPECT_EQ(static_cast<qsizetype>(local.notifier->posted.size()), c.notifications);
        EXPECT_EQ(local.machine.isInitialLoadComplete(), !c.sourceLoading);
        // Settling saves both flags in the settings and starts the session counts again from zero,
        // even in the first row, where one screenshot was processed.
        if (!c.sourceLoading) {
            EXPECT_EQ(local.settings->boolValue(ScreenshotStateMachine::initialLoadCompleteKey), true);
            EXPECT_EQ(local.settings->boolValue(ScreenshotStateMachine::searchIndexReadyKey), true);
            EXPECT_EQ(local.machine.assetsActuallyProcessedThisSession(), 0);
            EXPECT_EQ(local.machine.cumulativeProcessingCount(), 0);
        }
    }
}

TEST_F(StateMachineTest, TheFirstBackgroundPassMarksTheInitialLoadCompleteOnce) {
    rig->launch();
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    rig->detect({fileShot("b.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged(" Marked initial load complete after first processing batch"), 1);
    EXPECT_EQ(logged("StateMachine: Saved isInitialLoadComplete = true to UserDefaults"), 1);
    EXPECT_EQ(logged("StateMachine: Saved isSearchIndexReady = true to UserDefaults"), 1);
    // Both passes post a notification, while the flags were logged as saved once: the mark is tied
    // to the first pass, the notification is not.
    EXPECT_EQ(rig->notifier->posted, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt}));
}

TEST_F(StateMachineTest, TerminationReturnsTheRunningTaskOnceAndNothingIsApplied) {
    rig->launch();
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // The first call cancels the run and hands it to the caller, who can wait for it; the machine
    // no longer holds it. A second call therefore has nothing to return.
    const auto running = machine().beginTerminationQuiesce();
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(machine().processingTask());
    EXPECT_FALSE(machine().beginTerminationQuiesce());
    // The provider now answers for a.png, but the run was cancelled, so the answer must not reach
    // the ledger or the session count.
    gate->open();
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(ledger().processedAssetIDs.isEmpty());
    EXPECT_EQ(machine().assetsActuallyProcessedThisSession(), 0);
}

// --- runs ------------------------------------------------------------------------------------------

TEST_F(StateMachineTest, ThirteenPendingMakeABatchOfTwelveAndOneMore) {
    rig->readiness->ready = false;
    // Detected one at a time before the launch, so they gather in the queue and the launch finds
    // 13 waiting: a batch of 12 and a rest of 1.
    for (const auto& shot : shots(13)) rig->detect({shot});
    rig->readiness->canSkip = true;
    rig->readiness->ready = true;
    rig->launch();
    EXPECT_EQ(logged("StateMachine: Processing batch of 12 pending assets (1 remaining)"), 1);
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(rig->processing->batches[0].size(), 12);
    // The runner closed the core-processing window each batch opened.
    EXPECT_EQ(rig->stores->closedWindows, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(ledger().processedAssetIDs.size(), 13u);
    // One record per screenshot over both batches, so the cut between them neither repeats nor
    // skips one.
    EXPECT_EQ(rig->persistence->recorded.size(), 13);
    EXPECT_EQ(logged("StateMachine: processingInitial(count: 12) + processingCompleted"), 1);
}

// The machine takes the batch size it is given: the live graph gives six per screenshot the batch
// service runs at once, so a wide machine's runs are not cut into many short waves.
TEST_F(StateMachineTest, RunsTakeTheBatchSizeOfTheirDependencies) {
    EXPECT_EQ(ScreenshotStateMachineDependencies().batchSize, 12u);
    // Six per unit of width: 8 gives 48. A width of 0 counts as 1 and gives 6, so the batch size
    // cannot become zero.
    EXPECT_EQ(batchSizeForWidth(8), 48u);
    EXPECT_EQ(batchSizeForWidth(0), 6u);

    ScreenshotStateMachineDependencies dependencies = rig->dependencies();
    dependencies.batchSize = 5;
    // Declared before the machine that gets its address, and so destroyed after it.
    NotificationCenter center;
    ScreenshotStateMachine local(dependencies, std::make_shared<ScreenshotWorkLedger>(), nullptr, rig->settings, rig->clock,
                                 {&center, false});
    local.handle(ScreenshotMachineEvent::of(EventKind::appLaunched));
    local.handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(13)), false));
    // 13 screenshots in batches of at most 5 make 5, 5 and 3. Waiting for running to be 0 as well
    // makes sure the third batch has left the service.
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->batches.size() == 3 && rig->processing->running == 0; }));
    std::vector<qsizetype> sizes;
    for (const auto& batch : rig->processing->batches) sizes.push_back(batch.size());
    EXPECT_EQ(sizes, (std::vector<qsizetype>{5, 5, 3}));
    // This machine is not the rig's own, so it is wound down by hand: its last run ends, it stops
    // taking events, and the shared clock and the main thread move on while it still exists.
    ASSERT_TRUE(pumpUntil([&] { return !local.processingTask() || local.processingTask()->isFinished(); }));
    local.beginTerminationQuiesce();
    rig->clock->advance(std::chrono::minutes(1));
    runMainThreadTurns();
}

// The models' readiness holds nothing back: the batch service makes the vectors it can.
TEST_F(StateMachineTest, ModelsThatAreNotReadyHoldNoScreenshotBack) {
    rig->launch();
    // Readiness is taken away after the launch, so the launch itself cannot have changed anything
    // on its account.
    rig->readiness->ready = false;
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(rig->processing->batches.size(), 1u);
    EXPECT_EQ(rig->processing->batches[0].size(), 2);
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_EQ(ledger().processedAssetIDs, (QSet<QString>{"/shots/a.png", "/shots/b.png"}));
    EXPECT_EQ(machine().currentState(), State::idle());
}

TEST_F(StateMachineTest, ThirtyAssetsRunTwelveAndAdmitTheRestThroughTheQueueRule) {
    rig->launch();
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(30)), false));
    // Checked straight after the event: the batch of 12 is taken and the other 18 are queued,
    // while the state counts the full 30 and not just the batch.
    EXPECT_EQ(ledger().inFlightBatchAssets.size(), 12u);
    EXPECT_EQ(ledger().pendingAssets.size(), 18u);
    EXPECT_EQ(machine().currentState(), State::processingBackground(30));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(ledger().processedAssetIDs.size(), 30u);
    EXPECT_EQ(machine().currentState(), State::idle());
}

// A run interrupted at each of its awaits by each interrupter applies nothing; a supersession, a sleep
// and critical memory pressure hand its batch back to the queue once, without what the new input, the
// processed and the known hold; a reset forgets it.
TEST_F(StateMachineTest, TokenTable) {
    // The three awaits where a run can be caught, in the order it reaches them. With the six
    // interrupters they give 18 combinations, each on a fresh rig.
    enum class Point { assetDates, preflight, processing };
    enum class Interrupter { processAssets, termination, resetQuiescing, sleep, criticalPressure, reset };
    for (Point point : {Point::assetDates, Point::preflight, Point::processing}) {
        for (Interrupter interrupter : {Interrupter::processAssets, Interrupter::termination, Interrupter::resetQuiescing,
                                        Interrupter::sleep, Interrupter::criticalPressure, Interrupter::reset}) {
            SCOPED_TRACE(testing::Message() << "point " << int(point) << " interrupter " << int(interrupter));
            StateMachineRig local(root());
            local.launch();
            // After the initial load the preflight looks up the Photos screenshot's fingerprint.
            local.machine.setInitialLoadComplete(true);
            auto gate = std::make_shared<glimmerdeck::test::TestGate>();
            // The same gate is placed at one of the three awaits only, so the run passes the
            // others freely and stops where the combination wants it.
            if (point == Point::assetDates) local.persistence->holdNextWrite(gate);
            if (point == Point::preflight) local.stores->lookupGate = gate;
            if (point == Point::processing) local.processing->processGate = gate;
            local.ledger->knownEmbeddingIDs.insert("/shots/s1.png"); // known meanwhile: not handed back
            // Five members: s0 to s3 and the Photos screenshot p0. Since s1 is marked as known, at
            // most four of them can come back.
            ScreenshotAssetSet batch = setOf(shots(4));
            batch.append(local.photoInLibrary("p0"));
            local.machine.handle(ScreenshotMachineEvent::assetsDetected(batch, false));
            // One waiter at the gate means that the run has reached its await; interrupting
            // earlier would test another point than the one named in the trace.
            ASSERT_TRUE(pumpUntil([&] { return gate->waiterCount() == 1; }));
            // Read before the interruption, because afterwards it must be unchanged, except after
            // a reset, which sets it to 0.
            const std::int64_t loaded = local.machine.sessionLoadedCount();
            // Kept here because the machine may let go of its task or replace it when interrupted,
            // and the old run must still be awaited.
            const auto interrupted = local.machine.processingTask();

            auto newRunGate = std::make_shared<glimmerdeck::test::TestGate>();
            switch (interrupter) {
            case Interrupter::processAssets:
                local.persistence->holdNextWrite(newRunGate); // hold the new run where it can be seen
                // The new input overlaps the old batch in s2 and adds n. What the new run already
                // holds must not be queued a second time.
                local.machine.processAssets(setOf({fileShot("s2.png"), fileShot("n.png")}), false);
                break;
            case Interrupter::termination: local.machine.beginTerminationQuiesce(); break;
            case Interrupter::resetQuiescing: local.machine.setDestructiveResetQuiescing(true); break;
            case Interrupter::sleep: local.machine.handle(ScreenshotMachineEvent::of(EventKind::willSleep)); break;
            case Interrupter::criticalPressure: local.deliverPressure(platform::MemoryPressureEvent::critical); break;
            case Interrupter::reset: local.machine.handle(ScreenshotMachineEvent::of(EventKind::resetRequested)); break;
            }
            // Opened after the interruption, so the old run wakes up when it no longer counts and
            // has its chance to apply something wrongly.
            gate->open();
            ASSERT_TRUE(pumpUntil([&] { return interrupted->isFinished(); }));
            runMainThreadTurns();
            EXPECT_TRUE(local.ledger->processedAssetIDs.isEmpty());
            EXPECT_EQ(local.machine.assetsActuallyProcessedThisSession(), 0);
            EXPECT_EQ(local.machine.sessionCompletedCount(), 0);
            EXPECT_EQ(local.machine.sessionLoadedCount(), interrupter == Interrupter::reset ? 0 : loaded);
            if (interrupter == Interrupter::sleep || interrupter == Interrupter::criticalPressure) {
                // The five members without the known s1. Here s2 does return, unlike after
                // processAssets, because no new run holds it.
                EXPECT_EQ(idsOf(local.ledger->pendingAssets),
                          (QStringList{"/shots/s0.png", "/shots/s2.png", "/shots/s3.png", "photos://p0"}));
                EXPECT_TRUE(local.ledger->inFlightBatchAssets.isEmpty());
                EXPECT_TRUE(local.ledger->pendingOrProcessingIDs.isEmpty());
                EXPECT_EQ(local.machine.currentState(), State::ready());
            }
            if (interrupter == Interrupter::reset) {
                EXPECT_TRUE(local.ledger->pendingAssets.isEmpty());
                EXPECT_TRUE(local.ledger->inFlightBatchAssets.isEmpty());
                EXPECT_EQ(local.machine.currentState(), State::idle());
                // The reset also clears stored permanent failures, and does so in a task of its
                // own; waiting until the machine has dropped that task makes the count below
                // reliable.
                ASSERT_TRUE(pumpUntil([&] { return !local.machine.resetPersistenceBarrierTask(); }));
                EXPECT_EQ(local.persistence->permanentFailureClears, 1);
            }
            if (interrupter == Interrupter::processAssets) {
                // s0, s3 and p0 back once; s1 known; s2 in the new input.
                EXPECT_EQ(idsOf(local.ledger->pendingAssets), (QStringList{"/shots/s0.png", "/shots/s3.png", "photos://p0"}));
                EXPECT_EQ(idsOf(local.ledger->inFlightBatchAssets), (QStringList{"/shots/s2.png", "/shots/n.png"}));
                EXPECT_TRUE(local.ledger->pendingOrProcessingIDs.isEmpty());
                // Lets the new run finish and the queue drain. The five processed are the four of
                // the old batch that were not known, s2 by way of the new input, and n.
                newRunGate->open();
                ASSERT_TRUE(local.settled());
                EXPECT_EQ(local.ledger->processedAssetIDs,
                          (QSet<QString>{"/shots/s0.png", "/shots/s2.png", "/shots/s3.png", "/shots/n.png", "photos://p0"}));
            }
        }
    }
}

// The service answers for only part of a batch: refused as a whole, members dropped, or cancelled.
// Those members are queued again once and processed by the next run.
TEST_F(StateMachineTest, MembersTheServiceDidNotAnswerForAreQueuedAgain) {
    rig->launch();
    int calls = 0;
    // The first call answers for a.png alone and leaves b.png and c.png in no set of the result;
    // later calls answer for the whole batch.
    rig->processing->outcome = [&calls](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        if (calls++ == 0) {
            result.processedAssets.append(assets.first()); // the other two dropped
            return result;
        }
        return LatchedProcessingProvider::allProcessed(assets);
    };
    rig->detect({fileShot("a.png"), fileShot("b.png"), fileShot("c.png")});
    ASSERT_TRUE(rig->settled());
    // Two of the three had no answer. Had they been dropped instead, the set of processed ids
    // below would hold a.png alone.
    EXPECT_EQ(logged("StateMachine: Re-queued 2 asset(s) the processing service did not answer for"), 1);
    EXPECT_EQ(ledger().processedAssetIDs, (QSet<QString>{"/shots/a.png", "/shots/b.png", "/shots/c.png"}));
    EXPECT_EQ(machine().currentState(), State::idle());

    // A batch refused as a whole (no id) is queued again and taken by the next run.
    int refusals = 0;
    rig->processing->outcome = [&](const QList<library::ScreenshotSource>& assets) {
        if (refusals++ > 0) return LatchedProcessingProvider::allProcessed(assets);
        ScreenshotProcessingService::ProcessingResult result;
        // A failure without an id speaks for no single screenshot, so d.png counts as unanswered
        // and is queued again although the failure is marked as blocking.
        result.failures.append({std::nullopt, ProcessingFailure::Stage::preflight, ProcessingFailure::RetryDisposition::blocking,
                                ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::onboardingIncomplete)});
        return result;
    };
    rig->detect({fileShot("d.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged("StateMachine: Re-queued 1 asset(s) the processing service did not answer for"), 1);
    // One call refused and one that processed d.png: the batch was tried again once and did not go
    // round in a loop.
    EXPECT_EQ(refusals, 2);
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_TRUE(ledger().processedAssetIDs.contains("/shots/d.png"));
    EXPECT_EQ(machine().currentState(), State::idle());
}

TEST_F(StateMachineTest, AResultForAScreenshotSkipListedMeanwhileIsDiscarded) {
    rig->launch();
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // The skip list grows while the service still has both screenshots, so the check has to be
    // made when the result arrives and not just when the batch is formed.
    rig->ledger->skippedAssets->unite({"/shots/a.png"});
    gate->open();
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(ledger().processedAssetIDs, QSet<QString>{"/shots/b.png"});
    // The ledger keeps processed screenshots both as ids and as assets; the discarded one must be
    // missing from both.
    EXPECT_EQ(idsOf(ledger().processedAssets), QStringList{"/shots/b.png"});
}

TEST_F(StateMachineTest, RetryableAndNetworkFailuresGoToTheirQueues) {
    rig->launch();
    // The three screenshots meet three fates in one result: a.png is processed, b.png goes to the
    // processing retry and c to the network retry.
    rig->processing->outcome = LatchedProcessingProvider::processedRetryableAndNetworkFailed;
    rig->detect({fileShot("a.png"), fileShot("b.png"), photoShot("c")});
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(ledger().knownEmbeddingIDs.contains("/shots/b.png"));
    EXPECT_EQ(machine().processingRetryController().attemptCount("/shots/b.png"), 1);
    EXPECT_EQ(idsOf(machine().networkRetryController().pendingAssets()), QStringList{"photos://c"});
    EXPECT_EQ(logged("Queued processing retry for 1 asset(s)"), 1);
    EXPECT_EQ(logged("StateMachine: 1 assets queued for network retry"), 1);
    // Known now: a new detection does not queue the retried screenshot again.
    rig->detect({fileShot("b.png")});
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
}

TEST_F(StateMachineTest, AFailedAssetDateWriteIsLoggedAndTheRunGoesOn) {
    rig->launch();
    // Makes the write of the asset dates fail. That write comes before the processing, so a run
    // that gave up here would leave a.png unprocessed.
    rig->persistence->fail = true;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(reportedErrors(), QStringList{"StateMachine: failed to record asset dates"});
    EXPECT_EQ(ledger().processedAssetIDs.size(), 1u);
}

// --- status line ---------------------------------------------------------------------------------

TEST_F(StateMachineTest, StatusPresentationsAndIndicator) {
    rig->launch();
    // Reached through real events: idle after a pass, ready at launch without models, which says why
    // semantic and visual search are not ready yet.
    StateMachineRig loading(root());
    loading.readiness->setReady(false);
    loading.launch();
    EXPECT_EQ(loading.machine.currentState(), State::ready());
    EXPECT_EQ(loading.machine.statusMessage(), "Ready — Search by meaning is off until the models are downloaded.");
    // The technical account is the line's detail.
    EXPECT_EQ(loading.machine.detailedStatusMessage(),
              "Semantic search is not ready yet: the text embedding model is not installed; "
              "Visual search is not ready yet: the SigLIP 2 model is not installed");
    EXPECT_EQ(loading.machine.processingMessage(), "");
    EXPECT_FALSE(loading.machine.isProcessingIndicatorVisible());
    // Holds the run so that its texts can be read; without the gate the pass could be over before
    // they are checked.
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png")});
    // Checked before any main thread turn: the indicator and a text without a number are there at
    // once, and the number follows when the run has taken its batch.
    EXPECT_TRUE(machine().isProcessingIndicatorVisible());
    EXPECT_EQ(machine().processingMessage(), "Analyzing new screenshots…");
    EXPECT_EQ(machine().currentOperation(), "Processing new screenshots");
    runMainThreadTurns(); // the run takes its batch: the counts reach the texts
    EXPECT_EQ(machine().processingMessage(), "Analyzing 1 screenshots…");
    gate->open();
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(machine().statusMessage(), "Ready");
    EXPECT_FALSE(machine().isProcessingIndicatorVisible());
    EXPECT_EQ(machine().processingMessage(), "");
}

// A run whose writes met a full disk (the stores noted it) stores nothing: the resting line says the
// disk is full instead of "Ready", the log names the disk and not the steps' own reasons, and the first
// run that stores a screenshot again brings "Ready" back.
TEST_F(StateMachineTest, ARunThatMetAFullDiskIsSaidUntilARunStoresAgain) {
    rig->launch();
    // Notes the full disk during the call, as a store would, and answers with each screenshot both
    // as retryable and as a failure. The failures carry a reason of their own, which is the one
    // the log must not give.
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        DiskFullReport::noteFull(); // as the text store does when SQLite answers SQLITE_FULL
        ScreenshotProcessingService::ProcessingResult result;
        for (const auto& asset : assets) {
            result.retryableAssets.append(asset);
            result.failures.append({asset.id(), ProcessingFailure::Stage::visualEmbedding, ProcessingFailure::RetryDisposition::retryable,
                                    ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::visualEmbeddingPersistenceFailed)});
        }
        return result;
    };
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(machine().isDiskFull());
    EXPECT_EQ(machine().statusMessage(), "The disk is full; indexing is paused");
    EXPECT_EQ(logged("StateMachine: Indexing is paused: the disk is full"), 1);
    // One line for the two failures, with the disk as the reason.
    EXPECT_EQ(logged("StateMachine: 2 failure(s) during batch: the disk is full"), 1);
    EXPECT_TRUE(logMessages().filter("Processing failed").isEmpty()) << logMessages().join('\n').toStdString();

    // A run that fails for another reason leaves the word as it was.
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        result.failures.append({assets[0].id(), ProcessingFailure::Stage::imageLoad, ProcessingFailure::RetryDisposition::blocking,
                                ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::requiredImageUnavailable)});
        return result;
    };
    rig->detect({fileShot("c.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_TRUE(machine().isDiskFull());

    // A processed screenshot is the proof of room that clears the finding; the status goes back to
    // "Ready" and the change is logged once.
    rig->processing->outcome = LatchedProcessingProvider::allProcessed;
    rig->detect({fileShot("d.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_FALSE(machine().isDiskFull());
    EXPECT_EQ(machine().statusMessage(), "Ready");
    EXPECT_EQ(logged("StateMachine: There is room on the disk again; indexing goes on"), 1);
}

TEST_F(StateMachineTest, SetStatusIsSilentForAnUnchangedTextAndTheDetailDefaultsToTheMessage) {
    QSignalSpy updated(&machine(), &ScreenshotStateMachine::lastUpdatedChanged);
    machine().setStatus("Working");
    EXPECT_EQ(machine().detailedStatusMessage(), "Working");
    // With the clock moved on, a repeated text that was not ignored would carry a new time and
    // could not pass unnoticed.
    rig->clock->advance(std::chrono::seconds(5));
    const qsizetype lines = logMessages().size();
    const int signals = updated.count();
    machine().setStatus("Working");
    EXPECT_EQ(logMessages().size(), lines);
    EXPECT_EQ(updated.count(), signals);
    EXPECT_EQ(logged("Status: Working"), 1);
}

TEST_F(StateMachineTest, ATransientStatusIsClearedAfterSixSecondsOnlyIfUnchanged) {
    machine().showTransientStatus("Copied", 6);
    runMainThreadTurns();
    // The text stands at 5,999 ms and is gone at 6,000 ms. Clearing empties the message and its
    // detail together.
    rig->clock->advance(std::chrono::milliseconds(5999));
    runMainThreadTurns();
    EXPECT_EQ(machine().statusMessage(), "Copied");
    rig->clock->advance(std::chrono::milliseconds(1));
    runMainThreadTurns();
    EXPECT_EQ(machine().statusMessage(), "");
    EXPECT_EQ(machine().detailedStatusMessage(), "");

    machine().showTransientStatus("First", 6);
    runMainThreadTurns();
    // Replaces the text before the six seconds are up. The clearing that is still due must find a
    // text that is not its own and leave it alone.
    machine().setStatus("Second");
    rig->clock->advance(std::chrono::seconds(6));
    runMainThreadTurns();
    EXPECT_EQ(machine().statusMessage(), "Second");
}

TEST_F(StateMachineTest, ProcessingTextsUseGroupedCountsAndSourceSuffixes) {
    // Grouping follows the default locale: US English writes 1300 as "1,300". The default holds
    // for the whole process, so the last line of the test sets the C locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    rig->launch();
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(1300)), false));
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // The texts give the 1,300 of the whole detection and not the 12 of the batch that is being
    // processed.
    EXPECT_EQ(machine().statusMessage(), "Processing 1,300 screenshots…");
    EXPECT_EQ(machine().detailedStatusMessage(), "Processing 1,300 screenshots");
    EXPECT_EQ(machine().processingMessage(), "Analyzing 1,300 screenshots…");
    gate->open();
    // The first batch of 12 completes the count waited for here. The total after "of" is left out
    // of the comparison.
    ASSERT_TRUE(pumpUntil([&] { return machine().sessionCompletedCount() >= 12; }));
    EXPECT_TRUE(machine().statusMessage().startsWith("Processing 12 of ")) << machine().statusMessage().toStdString();
    ASSERT_TRUE(rig->settled());
    QLocale::setDefault(QLocale::c());
}

TEST_F(StateMachineTest, ResettingSessionCountersWaitsForAnEmptyQueue) {
    rig->launch();
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    // The gate keeps a.png in its run, so that b.png has to stay in the queue and the reset meets
    // work that is not done.
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png")});
    rig->detect({fileShot("b.png")}); // queued behind the run
    ASSERT_EQ(ledger().pendingAssets.size(), 1u);
    machine().addLoadedCount(3);
    const std::int64_t counted = machine().cumulativeProcessingCount();
    const qsizetype lines = logMessages().size();
    // With a screenshot still pending the call does nothing: the count stays and no line is
    // logged. Clearing it here would lose the total that the progress texts refer to.
    machine().resetSessionCounters();
    EXPECT_GE(counted, 3);
    EXPECT_EQ(machine().cumulativeProcessingCount(), counted);
    EXPECT_EQ(logMessages().size(), lines);
    EXPECT_EQ(machine().processingSourceSummary(), std::nullopt);
    gate->open();
    ASSERT_TRUE(rig->settled());
}

// --- no lost work ----------------------------------------------------------------------------------

// Random sequences of detections (overlapping ids, Photos and files), readiness flips, modelsLoaded,
// supersessions and mixed run outcomes. After draining, every eligible detected screenshot is
// processed, pending, owned by a retry, waiting for the network or failed with its id.
TEST_F(StateMachineTest, NoWorkIsLostUnderRandomEventsAndOutcomes) {
    // The seed is fixed and the C++ standard lays down the numbers of mt19937, so the drawn values
    // repeat from run to run.
    std::mt19937 random(20240601);
    // Gives 0 to n - 1, so n must be above zero. The outcome function draws from the same
    // generator as the steps, so an extra draw anywhere shifts everything after it.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    rig->launch();
    QSet<QString> detected;
    QSet<QString> failedWithId;
    // About one batch in eight is refused as a whole. Otherwise each member draws one of six:
    // retry, network, failure with its id, no answer, or, for the remaining two, processed.
    rig->processing->outcome = [&](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        if (pick(8) == 0) { // refused as a whole
            result.failures.append({std::nullopt, ProcessingFailure::Stage::preflight,
                                    ProcessingFailure::RetryDisposition::blocking,
                                    ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::onboardingIncomplete)});
            return result;
        }
        for (const auto& asset : assets) {
            switch (pick(6)) {
            case 0: result.retryableAssets.append(asset); break;
            case 1: result.networkFailedAssets.append(asset); break;
            case 2:
                // Kept by the test itself, since a blocking failure with an id is a final answer
                // and is looked up in this set when the work is accounted for.
                failedWithId.insert(asset.id());
                result.failures.append({asset.id(), ProcessingFailure::Stage::query, ProcessingFailure::RetryDisposition::blocking,
                                        ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::requiredImageUnavailable)});
                break;
            case 3: break; // dropped or cancelled: in no set
            default: result.processedAssets.append(asset); break;
            }
        }
        return result;
    };
    for (int step = 0; step < 400; ++step) {
        // Two of the six draws detect screenshots, one flips the readiness, one reports loaded
        // models if they are ready, one starts a new run over the present one, and the last does
        // nothing.
        switch (pick(6)) {
        case 0:
        case 1: {
            ScreenshotAssetSet assets;
            const int count = 1 + pick(20);
            for (int i = 0; i < count; ++i) {
                // Up to 20 picks from 150 numbers make repeats likely, both in one detection and
                // between them. A number belongs to one source for good: 9 is the Photos
                // screenshot p9, 10 is the file f10.png.
                const int n = pick(150);
                assets.append(n % 3 == 0 ? photoShot(QStringLiteral("p%1").arg(n)) : fileShot(QStringLiteral("f%1.png").arg(n)));
            }
            for (const auto& asset : assets) detected.insert(asset.id());
            machine().handle(ScreenshotMachineEvent::assetsDetected(assets, pick(2) == 0));
            break;
        }
        case 2: rig->readiness->ready = !rig->readiness->ready; break;
        case 3:
            if (rig->readiness->ready) machine().handle(ScreenshotMachineEvent::of(EventKind::modelsLoaded));
            break;
        case 4: machine().processAssets(setOf({fileShot(QStringLiteral("f%1.png").arg(pick(150)))}), false); break;
        default: break;
        }
        // The limit is drawn anew before each turn and is at most 3, so between none and three
        // turns run. Events therefore meet runs at different stages.
        for (int turn = 0; turn < pick(4); ++turn) QCoreApplication::processEvents();
        // Adds what the service was given, which also brings in the screenshots passed straight to
        // processAssets; the detection step does not record those.
        for (const auto& batch : rig->processing->batches) {
            for (const auto& asset : batch) detected.insert(asset.id());
        }
        // Interrupted and repeated work takes from these counts as well as adding to them, so they
        // are checked after every step for falling below zero.
        ASSERT_GE(machine().cumulativeProcessingCount(), 0);
        ASSERT_GE(machine().sessionLoadedCount(), 0);
        ASSERT_GE(machine().sessionCompletedCount(), 0);
    }
    // Drains the queue before the accounting: the models are ready, whatever is pending is
    // started, and the machine settles.
    rig->readiness->ready = true;
    machine().handle(ScreenshotMachineEvent::of(EventKind::modelsLoaded));
    machine().processAnyPendingAssets();
    ASSERT_TRUE(rig->settled());
    const ScreenshotWorkLedger& l = ledger();
    QStringList lost;
    for (const QString& id : detected) {
        // The places where a screenshot may rightly end: processed, pending, owned by the
        // processing retry or given up by it, tried by the network retry, or failed under its own
        // id. An id found in none of them was lost.
        const bool accounted = l.processedAssetIDs.contains(id) || l.pendingAssets.contains(id) ||
                               machine().processingRetryController().entry(id) ||
                               machine().processingRetryController().exhaustedAssetIDs().contains(id) ||
                               machine().networkRetryController().retryCount(id) > 0 || failedWithId.contains(id);
        if (!accounted) lost << id;
    }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(", ").toStdString();
    // Guards against an empty success: if hardly anything had been detected or processed, the list
    // of lost ids would be empty too.
    EXPECT_GT(l.processedAssetIDs.size(), 50);
}

} // namespace
