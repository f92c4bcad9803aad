/*
 * Drives the screenshot state machine through sleep, wake and reset on a rig whose clock moves
 * only when told to and whose processing service can be held by a gate. The sleep tests send
 * events, move the clock and compare the sleep phase, ledger, log and batch count before and after
 * the two-second wake wait. The reset tests put a real cache file and failure registry behind a
 * recording store, so the order of removals can be checked against the runs around them. In both
 * halves a cancelled run ends only once its gate opens, so a test opens the gate and lets the rig
 * settle before it reads what that run left behind.
 */
#include "support/processing/StateMachineRig.h"

#include "core/AsyncKit.h"
#include "library/PersistentCustomAssetFailureRecord.h"
#include "library/SQLiteCacheService.h"
#include "processing/LiveProcessingPersistence.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using EventKind = ScreenshotMachineEvent::Kind;
using State = ScreenshotMachineState;
using Phase = SleepPhase::Case;
using glimmerdeck::test::TestGate;

namespace {

// --- sleep and wake --------------------------------------------------------------------------------

class StateMachineSleepTest : public StateMachineRigTest {
protected:
    // The turns after the event let the tasks it started reach their first wait. A test can then
    // move the clock at once and the wake wait is already asleep on it.
    void send(EventKind kind) {
        machine().handle(ScreenshotMachineEvent::of(kind));
        runMainThreadTurns();
    }
    // No turns run before the clock moves, so this relies on send() having run them. The turns
    // afterwards let the tasks whose time has come carry on.
    void advance(std::chrono::milliseconds by) {
        rig->clock->advance(by);
        runMainThreadTurns();
    }
    const SleepPhase& phase() { return machine().sleepPhase(); }
    // The flag is true when the wake finds the machine asleep, even if it slept in idle. It is
    // false when the machine is already awake or still in the wait of an earlier wake.
    static QString wokeLine(bool resumable) {
        return QStringLiteral("StateMachine: System woke up with resumable state: ") + (resumable ? "true" : "false");
    }
    // Asleep during a background run of `count` new screenshots, the cancelled run ended.
    bool sleepDuringBackgroundRun(int count) {
        // The order matters: sleep arrives while the service still holds the batch, and the gate
        // opens only afterwards, so the run ends as a cancelled one. That batch stays in the
        // service's list, so later checks count 1 batch for "nothing resumed" and 2 for "resumed
        // once".
        auto gate = holdBackgroundRun(count);
        send(EventKind::willSleep);
        gate->open();
        return rig->settled();
    }
    // A background run of `count` new screenshots, held inside the service.
    std::shared_ptr<TestGate> holdBackgroundRun(int count) {
        rig->launch();
        machine().setInitialLoadComplete(true);
        // The gate must be in place before the detection, or the run could finish before the test
        // acts on it.
        auto gate = std::make_shared<TestGate>();
        rig->processing->processGate = gate;
        machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(count)), false));
        // Waits until the service really has the batch. This is EXPECT because the ASSERT macros
        // need a function that returns void.
        EXPECT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
        return gate;
    }
};

// Sleeping in idle leaves no work to pick up, so the wake skips the waking phase: asleep(idle)
// goes straight to awake, with no two-second task.
TEST_F(StateMachineSleepTest, SleepWhileIdleThenWakeReplansAtOnceWithoutAResumption) {
    rig->launch();
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    const State before = machine().currentState();
    ASSERT_EQ(before, State::idle());
    send(EventKind::willSleep);
    EXPECT_EQ(logged("StateMachine: System will sleep - cancelling in-flight processing"), 1);
    EXPECT_EQ(phase(), SleepPhase::asleep(before));
    // The finished run is still the machine's last one: cancelling it hands nothing back.
    EXPECT_EQ(logged("StateMachine: Re-queued 0 in-flight asset(s) before sleep"), 1);
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());

    send(EventKind::didWake);
    EXPECT_EQ(logged(wokeLine(true)), 1);
    EXPECT_EQ(phase(), SleepPhase::awake());
    EXPECT_EQ(machine().currentState(), before);
    // Five seconds is well past the two-second wait, so a resumption scheduled by mistake would
    // have logged its line by now.
    advance(std::chrono::seconds(5));
    EXPECT_EQ(logged("StateMachine: Resuming processing after wake (pending: 0)"), 0);

    send(EventKind::didWake); // already awake: only the line
    EXPECT_EQ(logged(wokeLine(false)), 1);
    EXPECT_EQ(phase(), SleepPhase::awake());
}

// Sleep during processingBackground(count: 7): the 7 go back to the queue and the machine waits in
// ready; 2 s after the wake the next batch starts.
TEST_F(StateMachineSleepTest, SleepRequeuesTheRunAndWorkResumesTwoSecondsAfterWake) {
    auto gate = holdBackgroundRun(7);
    ASSERT_EQ(machine().currentState(), State::processingBackground(7));
    // Kept from before the sleep, so the cancellation can be checked on this very task whatever
    // the machine holds afterwards.
    const auto run = machine().processingTask();
    send(EventKind::willSleep);
    EXPECT_TRUE(run->isCancelled());
    EXPECT_EQ(logged("StateMachine: Cancelled processing task before sleep"), 1);
    EXPECT_EQ(logged("StateMachine: Re-queued 7 in-flight asset(s) before sleep"), 1);
    EXPECT_EQ(machine().currentState(), State::ready());
    // Two states differ here on purpose: the machine itself is in ready, while the phase remembers
    // the state from before the sleep. The wake carries that remembered state into waking.
    EXPECT_EQ(phase(), SleepPhase::asleep(State::processingBackground(7)));
    EXPECT_EQ(ledger().pendingAssets.size(), 7u);
    EXPECT_TRUE(ledger().inFlightBatchAssets.isEmpty());
    gate->open();
    ASSERT_TRUE(rig->settled());
    // The cancelled run has now returned from the service. Had its result been applied, the 7
    // would count as processed while also waiting in the queue.
    EXPECT_TRUE(ledger().processedAssetIDs.isEmpty());

    send(EventKind::didWake);
    EXPECT_EQ(logged(wokeLine(true)), 1);
    EXPECT_EQ(phase().kind, Phase::waking);
    EXPECT_EQ(phase().state, State::processingBackground(7));
    EXPECT_TRUE(phase().resumeTask);
    // One millisecond short of the wait: the only batch is still the cancelled one. The next
    // millisecond makes it 2000 and starts the second.
    advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(phase().kind, Phase::waking);
    EXPECT_EQ(rig->processing->batches.size(), 1u);

    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(phase(), SleepPhase::awake());
    EXPECT_EQ(logged("StateMachine: Resuming processing after wake (pending: 7)"), 1);
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    EXPECT_EQ(rig->processing->batches[1].size(), 7);
    EXPECT_EQ(ledger().processedAssetIDs.size(), 7u);
}

// With the first wake at 0 ms its wait would end at 2000. The second wake at 1500 replaces it with
// one that ends at 3500, so nothing may start at 2500 and the work resumes at 3500.
TEST_F(StateMachineSleepTest, ASecondWakeWithinTwoSecondsRestartsTheWait) {
    ASSERT_TRUE(sleepDuringBackgroundRun(3));
    send(EventKind::didWake);
    const auto first = phase().resumeTask;
    advance(std::chrono::milliseconds(1500));
    send(EventKind::didWake);
    // The machine was waking, not asleep, so the line says false. The remembered state must
    // survive this all the same, or the restarted wait would have nothing to resume.
    EXPECT_EQ(logged(wokeLine(false)), 1);
    EXPECT_TRUE(first->isCancelled());
    EXPECT_EQ(phase().kind, Phase::waking);
    EXPECT_EQ(phase().state, State::processingBackground(3));
    EXPECT_NE(phase().resumeTask, first);

    advance(std::chrono::milliseconds(1000)); // 2.5 s after the first wake, 1 s after the second
    EXPECT_EQ(phase().kind, Phase::waking);
    EXPECT_EQ(rig->processing->batches.size(), 1u);
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(phase(), SleepPhase::awake());
    EXPECT_EQ(logged("StateMachine: Resuming processing after wake (pending: 3)"), 1);
    ASSERT_TRUE(rig->settled());
    // The cancelled batch plus exactly one more: the replaced wait did not start a run of its own.
    EXPECT_EQ(rig->processing->batches.size(), 2u);
}

// Critical pressure came while asleep: 2 s after the wake waking ends and nothing is resumed.
TEST_F(StateMachineSleepTest, AWakeUnderCriticalPressureResumesNothing) {
    ASSERT_TRUE(sleepDuringBackgroundRun(4));
    rig->deliverPressure(platform::MemoryPressureEvent::critical);
    // Pressure does not end the sleep or change the remembered state; it takes effect when the
    // wake wait runs out.
    EXPECT_EQ(phase(), SleepPhase::asleep(State::processingBackground(4)));
    send(EventKind::didWake);
    EXPECT_EQ(phase().kind, Phase::waking);
    advance(std::chrono::seconds(2));
    EXPECT_EQ(phase(), SleepPhase::awake());
    EXPECT_EQ(logged("StateMachine: Resuming processing after wake (pending: 4)"), 0);
    EXPECT_EQ(rig->processing->batches.size(), 1u);
    // The re-queued screenshots are held back, not lost.
    EXPECT_EQ(ledger().pendingAssets.size(), 4u);
}

// Unlike pressure that came during sleep, pressure during the wait ends waking at once instead of
// letting the two seconds run out. Moving the clock past the due time then shows that the
// cancelled task starts no batch.
TEST_F(StateMachineSleepTest, CriticalPressureDuringTheWakeWaitAbandonsIt) {
    ASSERT_TRUE(sleepDuringBackgroundRun(4));
    send(EventKind::didWake);
    const auto waiting = phase().resumeTask;
    rig->deliverPressure(platform::MemoryPressureEvent::critical);
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_EQ(phase(), SleepPhase::awake());
    advance(std::chrono::seconds(2));
    EXPECT_EQ(rig->processing->batches.size(), 1u);
}

TEST_F(StateMachineSleepTest, AResetDuringTheWakeWaitCancelsItAndEndsAwake) {
    ASSERT_TRUE(sleepDuringBackgroundRun(2));
    send(EventKind::didWake);
    const auto waiting = phase().resumeTask;
    send(EventKind::resetRequested);
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_EQ(phase(), SleepPhase::awake());
    advance(std::chrono::seconds(3));
    // The reset has emptied the queue, so a resumption that slipped through would log 0 pending,
    // not the 2 from before.
    EXPECT_EQ(logged("StateMachine: Resuming processing after wake (pending: 0)"), 0);
    EXPECT_EQ(machine().currentState(), State::idle());
}

// --- reset -----------------------------------------------------------------------------------------

// The live persistence over a real cache file and a real failure registry, noting the barrier's
// calls in order; the next removal can be held after it has removed.
class BarrierStore final : public ProcessingPersistenceProviding {
public:
    BarrierStore(library::SQLiteCacheService& cache, std::shared_ptr<PersistentCustomAssetFailureRegistry> failures)
        : m_live(cache, std::move(failures)) {}

    // Passed on without a note, as are loading and storing the checkpoint. The call list therefore
    // holds only "record", "remove" and "clear", and tests can compare it exactly.
    QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() override { return m_live.assetDateCatalogSnapshot(); }
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) override {
        calls << QStringLiteral("record");
        return m_live.recordAssetDates(std::move(records));
    }
    QCoro::Task<std::optional<ActiveProcessingCheckpoint>> loadCheckpoint() override { return m_live.loadCheckpoint(); }
    QCoro::Task<> storeCheckpoint(ActiveProcessingCheckpoint checkpoint) override { return m_live.storeCheckpoint(std::move(checkpoint)); }
    QCoro::Task<> removeCheckpoint() override {
        // Noted before the removal and held after it. While the gate is closed the row is already
        // gone but the caller has not got control back, so a step that should follow the removal
        // must not have happened yet.
        calls << QStringLiteral("remove");
        co_await m_live.removeCheckpoint();
        // The exchange empties the member, so one gate holds one removal and the next goes
        // straight through. A test that wants to open the gate needs its own pointer to it.
        if (auto gate = std::exchange(removalGate, nullptr)) co_await gate->pass();
    }
    QCoro::Task<> clearPermanentFailures() override {
        calls << QStringLiteral("clear");
        return m_live.clearPermanentFailures();
    }

    QStringList calls;
    std::shared_ptr<TestGate> removalGate;

private:
    LiveProcessingPersistence m_live;
};

class StateMachineResetTest : public ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(root() + QStringLiteral("/cache.sqlite"));
        // The cache is ready before the store and the rig are built on it, since the machine can
        // use the store from launch on.
        blockingWait(cache->ensureInitialized());
        store = std::make_shared<BarrierStore>(*cache, failures);
        rig = std::make_unique<StateMachineRig>(root(), store);
        rig->launch();
        rig->machine.setInitialLoadComplete(true);
        // A file that failed for good, remembered across launches.
        const QString file = root() + QStringLiteral("/broken.png");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not an image");
        out.close();
        broken = library::CustomAsset(QUrl::fromLocalFile(file));
        // From here failureKnown() is true until a barrier clears the records, which makes it a
        // marker for how far a barrier has got.
        blockingWait(failures->recordPermanentFailure(*broken));
    }
    void TearDown() override {
        // The barrier's steps hop to the cache store, which must outlive them.
        EXPECT_TRUE(pumpUntil([&] { return !rig->machine.resetPersistenceBarrierTask(); }));
        // Reverse order of construction: the machine goes before the store it was given, and the
        // store before the cache it was built on.
        rig.reset();
        store.reset();
        cache.reset();
        ProcessingLogTest::TearDown();
    }
    ScreenshotStateMachine& machine() { return rig->machine; }
    // Reads the row straight from the cache, so it tells whether the row exists without going
    // through the store under test.
    bool checkpointStored() {
        return blockingWait(cache->getString(ActiveProcessingCheckpoint::storageKey, ActiveProcessingCheckpoint::storageTable)).has_value();
    }
    bool failureKnown() { return blockingWait(failures->isKnownPermanentFailure(*broken)); }
    // The second argument shifts the ids: shots(2, 100) are s100 and s101. Runs with separate
    // ranges can be told apart in the ledger.
    std::shared_ptr<TestGate> holdRun(int count, int from = 0) {
        auto gate = std::make_shared<TestGate>();
        rig->processing->processGate = gate;
        machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(count, from)), false));
        EXPECT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
        return gate;
    }
    void reset() {
        machine().handle(ScreenshotMachineEvent::of(EventKind::resetRequested));
        runMainThreadTurns();
    }

    Settings defaults{root() + QStringLiteral("/defaults.ini")};
    // Must stay below the settings: members are initialised in declaration order, and this
    // initialiser uses them.
    const std::shared_ptr<PersistentCustomAssetFailureRegistry> failures =
        std::make_shared<PersistentCustomAssetFailureRegistry>(defaults, std::make_shared<VirtualClock>());
    std::optional<library::CustomAsset> broken;
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<BarrierStore> store;
    std::unique_ptr<StateMachineRig> rig;
};

// The barrier waits for the run the reset cancelled, then deletes the checkpoint row and the failure
// records; a run started after the reset waits for the barrier.
TEST_F(StateMachineResetTest, TheBarrierWaitsForTheCancelledRunAndLaterRunsWaitForTheBarrier) {
    auto gate = holdRun(5);
    ASSERT_TRUE(checkpointStored());
    const auto run = machine().processingTask();
    reset();
    EXPECT_TRUE(run->isCancelled());
    EXPECT_FALSE(machine().processingTask());
    ASSERT_TRUE(machine().resetPersistenceBarrierTask());
    // The run is still held in the service, so the barrier has removed nothing yet.
    EXPECT_TRUE(checkpointStored());
    EXPECT_TRUE(failureKnown());
    EXPECT_EQ(logged("StateMachine: Reset complete - waiting for new folders to be added"), 1);

    // A run after the reset: held behind the barrier before it records or processes anything.
    const qsizetype callsBefore = store->calls.size();
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(2, 100)), false));
    runMainThreadTurns();
    EXPECT_EQ(rig->processing->batches.size(), 1u);
    // The count was taken after the reset, so the calls of the first run are left out and an empty
    // rest means the new run has not even recorded its dates.
    EXPECT_EQ(store->calls.mid(callsBefore), QStringList{});

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !machine().resetPersistenceBarrierTask(); }));
    EXPECT_FALSE(failureKnown());
    EXPECT_FALSE(defaults.contains(library::PersistentCustomAssetFailures::defaultsKey));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(store->calls.mid(callsBefore), (QStringList{"remove", "clear", "record"}));
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    // Only the run after the reset counts; the cancelled one applied nothing.
    EXPECT_EQ(rig->ledger->processedAssetIDs, (QSet<QString>{"/shots/s100.png", "/shots/s101.png"}));
    // Polled, not read once: the calls so far hold only the barrier's removal, so a row stored by
    // the second run may still be on its way out.
    ASSERT_TRUE(pumpUntil([&] { return !checkpointStored(); }));
}

TEST_F(StateMachineResetTest, TwoResetsRemoveTheirDataInOrderAndOnlyTheLastClearsTheBarrier) {
    auto gate = holdRun(3);
    store->removalGate = std::make_shared<TestGate>();
    // A second pointer to the gate, because the store gives its own up when the removal takes it.
    auto removalGate = store->removalGate;
    reset();
    const auto first = machine().resetPersistenceBarrierTask();
    reset();
    const auto second = machine().resetPersistenceBarrierTask();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Both barriers exist but the held run blocks them. The filter drops the "record" call that
    // the run itself made.
    EXPECT_TRUE(store->calls.filter(QRegularExpression("remove|clear")).isEmpty());

    gate->open();
    // One waiter means the first barrier has removed the row and is held there.
    ASSERT_TRUE(pumpUntil([&] { return removalGate->waiterCount() == 1; }));
    EXPECT_FALSE(checkpointStored()); // the first barrier removed the row and waits to return
    EXPECT_TRUE(failureKnown());
    // A second "remove" here would mean that the second barrier had not waited for the first.
    EXPECT_EQ(store->calls.filter(QRegularExpression("remove|clear")), QStringList{"remove"});

    removalGate->open();
    ASSERT_TRUE(pumpUntil([&] { return second->isFinished(); }));
    EXPECT_TRUE(first->isFinished());
    // Each barrier finishes its pair before the next begins; overlapping ones would give "remove",
    // "remove" first. The second removal finds no gate and is not held.
    EXPECT_EQ(store->calls.filter(QRegularExpression("remove|clear")), (QStringList{"remove", "clear", "remove", "clear"}));
    EXPECT_FALSE(machine().resetPersistenceBarrierTask());
    EXPECT_FALSE(failureKnown());
}

// The reset forgets the library: an empty ledger (the skip registry the same object, emptied), no
// retries, zeroed counters and texts, the flags written false, idle.
TEST_F(StateMachineResetTest, TheResetEmptiesTheLedgerAndKeepsTheSkipRegistryObject) {
    // One batch with mixed results fills the processed set and both retry controllers, so the
    // reset has something to clear in each.
    rig->processing->outcome = LatchedProcessingProvider::processedRetryableAndNetworkFailed;
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(3)), false));
    ASSERT_TRUE(rig->settled());
    // The ids run from s10 to s23, clear of the first three, and the run is held so that the reset
    // meets work in flight.
    auto gate = holdRun(14, 10);
    const AssetSkipRegistry* skipRegistry = rig->ledger->skippedAssets.get();
    // Added by hand, as the runs in this test leave nothing in these two places.
    rig->ledger->skippedAssets->unite({"/shots/skipped.png"});
    rig->ledger->blockedPhotosRevisions.insert("photos://p", "revision 1");
    // Without these checks the empty values after the reset would prove nothing.
    ASSERT_FALSE(rig->ledger->processedAssetIDs.isEmpty());
    ASSERT_GT(machine().networkRetryController().pendingCount(), 0);
    ASSERT_GT(machine().processingRetryController().queuedCount(), 0);

    reset();
    const ScreenshotWorkLedger& ledger = *rig->ledger;
    EXPECT_EQ(ledger.skippedAssets.get(), skipRegistry);
    EXPECT_FALSE(ledger.skippedAssets->contains("/shots/skipped.png"));
    EXPECT_TRUE(ledger.processedAssetIDs.isEmpty() && ledger.knownEmbeddingIDs.isEmpty() && ledger.knownMetadataFingerprints.isEmpty());
    EXPECT_TRUE(ledger.pendingAssets.isEmpty() && ledger.processedAssets.isEmpty() && ledger.processedSessionAssetIDs.isEmpty());
    EXPECT_TRUE(ledger.inFlightBatchAssets.isEmpty() && ledger.pendingOrProcessingIDs.isEmpty());
    EXPECT_TRUE(ledger.blockedPhotosRevisions.isEmpty());
    EXPECT_FALSE(machine().isProcessingRetryDispatchActive());
    EXPECT_EQ(machine().networkRetryController().pendingCount(), 0);
    EXPECT_EQ(machine().networkRetryController().retryCount("/shots/s2.png"), 0);
    EXPECT_EQ(machine().processingRetryController().queuedCount(), 0);
    EXPECT_EQ(machine().cumulativeProcessingCount(), 0);
    EXPECT_EQ(machine().sessionLoadedCount(), 0);
    EXPECT_EQ(machine().sessionCompletedCount(), 0);
    EXPECT_EQ(machine().assetsActuallyProcessedThisSession(), 0);
    EXPECT_FALSE(machine().activeProcessingCheckpoint());
    EXPECT_TRUE(machine().processingMessage().isEmpty());
    EXPECT_TRUE(machine().currentOperation().isEmpty());
    EXPECT_EQ(machine().progressPercentage(), 0);
    EXPECT_FALSE(machine().isInitialLoadComplete());
    EXPECT_FALSE(machine().isSearchIndexReady());
    EXPECT_EQ(rig->settings->boolValue(ScreenshotStateMachine::initialLoadCompleteKey), false);
    EXPECT_EQ(rig->settings->boolValue(ScreenshotStateMachine::searchIndexReadyKey), false);
    EXPECT_EQ(machine().currentState(), State::idle());

    gate->open();
    ASSERT_TRUE(rig->settled());
    // The cancelled run returned its results after the reset, and they must not refill the emptied
    // ledger.
    EXPECT_TRUE(rig->ledger->processedAssetIDs.isEmpty());
}

} // namespace
