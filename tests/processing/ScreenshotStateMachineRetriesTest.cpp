#include "support/processing/StateMachineRig.h"

#include "library/AppNotifications.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using namespace std::chrono_literals;
using State = ScreenshotMachineState;

namespace {

enum class Outcome { processed, retryable, network, blocking, unanswered };

const QString a = QStringLiteral("/shots/a.png");

// The batch service answers each screenshot as the test's table says (processed when not listed).
class RetriesTest : public StateMachineRigTest {
protected:
    void SetUp() override {
        StateMachineRigTest::SetUp();
        answerFromTable(*rig);
    }

    void answerFromTable(StateMachineRig& target) {
        target.processing->outcome = [this](const QList<library::ScreenshotSource>& assets) {
            ScreenshotProcessingService::ProcessingResult result;
            for (const auto& asset : assets) {
                switch (outcomes.value(asset.id(), Outcome::processed)) {
                case Outcome::processed:
                    result.processedAssets.append(asset);
                    result.coreCompletedAssets.append(asset);
                    break;
                case Outcome::retryable: result.retryableAssets.append(asset); break;
                case Outcome::network: result.networkFailedAssets.append(asset); break;
                case Outcome::blocking:
                    result.failures.append({asset.id(), ProcessingFailure::Stage::query, ProcessingFailure::RetryDisposition::blocking,
                                            ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::requiredImageUnavailable)});
                    break;
                case Outcome::unanswered: break;
                }
            }
            return result;
        };
    }

    // Tasks start on the next turn: they are asleep before the clock moves.
    void advance(std::chrono::milliseconds by) {
        runMainThreadTurns();
        rig->clock->advance(by);
        runMainThreadTurns();
    }
    double uptime() const { return std::chrono::duration<double>(rig->clock->uptimeNow()).count(); }
    std::size_t batchCount() const { return rig->processing->batches.size(); }
    QStringList lastBatch() const { return idsOf(rig->processing->batches.back()); }
    const ProcessingRetryController& retries() { return machine().processingRetryController(); }
    const NetworkRetryController& network() { return machine().networkRetryController(); }
    void postConnectivity(bool connected) {
        rig->notifications.post(library::AppNotification::networkStatusChanged, {{"isConnected", connected}});
        runMainThreadTurns();
    }
    // The log lines that start with one of the prefixes, in order.
    QStringList linesStartingWith(const QStringList& prefixes) const {
        QStringList out;
        for (const QString& line : logMessages()) {
            for (const QString& prefix : prefixes) {
                if (line.startsWith(prefix)) out << line;
            }
        }
        return out;
    }
    // A warning of the app's lifecycle: written at the error level, not reported as an error is.
    bool loggedLifecycleWarning(const QString& message) const {
        if (reportedErrors().contains(message)) return false;
        for (const auto& entry : logEntries()) {
            if (entry.message == message && entry.type == SystemLogType::error && entry.category == QStringLiteral("appLifecycle")) {
                return true;
            }
        }
        return false;
    }

    // Launched, and "a.png" failed retryably once: its retry is due 2 s later.
    void launchWithOneRetryableFailure() {
        rig->launch();
        outcomes[a] = Outcome::retryable;
        rig->detect({fileShot("a.png")});
        ASSERT_TRUE(rig->settled());
    }
    // Launched, and `count` screenshots failed on the network once, then processed at their next try.
    void launchWithNetworkFailures(int count) {
        rig->launch();
        outcomes.clear();
        for (const auto& shot : shots(count)) outcomes[shot.id()] = Outcome::network;
        machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(count)), false));
        ASSERT_TRUE(rig->settled());
        outcomes.clear();
    }

    QHash<QString, Outcome> outcomes;
};

// --- processing retry ------------------------------------------------------------------------------

TEST_F(RetriesTest, RetryableFailuresComeDueAfter2_10And30SecondsAndTheFourthExhausts) {
    launchWithOneRetryableFailure();
    // Reported while the run was still the state: the retry waits for idle.
    EXPECT_EQ(logged("StateMachine: Deferring processing retry until idle (retryable processing failures were enqueued)"), 1);
    for (const int delay : {2, 10, 30}) {
        SCOPED_TRACE(delay);
        ASSERT_EQ(machine().currentState(), State::idle());
        const ProcessingRetryController::Entry* entry = retries().entry(a);
        ASSERT_TRUE(entry);
        EXPECT_DOUBLE_EQ(entry->dueAt - uptime(), delay);
        EXPECT_EQ(retries().scheduledDueAt(), entry->dueAt);
        const std::size_t batches = batchCount();
        advance(std::chrono::seconds(delay) - 1ms);
        EXPECT_EQ(batchCount(), batches);
        advance(1ms);
        ASSERT_TRUE(rig->settled());
        ASSERT_EQ(batchCount(), batches + 1);
        EXPECT_EQ(lastBatch(), QStringList{a});
    }
    EXPECT_TRUE(loggedLifecycleWarning("Processing retries exhausted for 1 asset(s)"));
    EXPECT_FALSE(retries().entry(a));
    EXPECT_TRUE(retries().exhaustedAssetIDs().contains(a));
    EXPECT_FALSE(retries().scheduledDueAt());
    // Still owned by the retry: a detection does not queue it as new work.
    EXPECT_TRUE(ledger().knownEmbeddingIDs.contains(a));
    rig->detect({fileShot("a.png")});
    advance(5min);
    EXPECT_EQ(batchCount(), 4u);
}

TEST_F(RetriesTest, TheTimerIsArmedOnlyInIdle) {
    launchWithOneRetryableFailure();
    EXPECT_EQ(retries().scheduledDueAt(), 2.0);

    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("b.png")});
    EXPECT_EQ(machine().currentState(), State::processingBackground(1));
    EXPECT_FALSE(retries().scheduledDueAt());
    advance(1min);
    EXPECT_EQ(batchCount(), 2u);
    EXPECT_TRUE(retries().entry(a) && !retries().entry(a)->isInFlight);

    // Back in idle with the due time long passed: the retry runs at once.
    outcomes[a] = Outcome::processed;
    gate->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(pumpUntil([&] { return ledger().processedAssetIDs.contains(a); }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(batchCount(), 3u);
    EXPECT_EQ(lastBatch(), QStringList{a});
    EXPECT_FALSE(retries().entry(a));
    EXPECT_EQ(machine().currentState(), State::idle());
}

// Due times are on uptime, which stands still while the computer sleeps; the timer sleeps on
// continuous time, wakes early and waits again for the rest.
TEST_F(RetriesTest, AnUptimeDueTimeIsNotReachedWhileTheComputerSleeps) {
    launchWithOneRetryableFailure();
    runMainThreadTurns();
    rig->clock->advanceWhileAsleep(10s);
    runMainThreadTurns();
    EXPECT_EQ(batchCount(), 1u);
    EXPECT_EQ(retries().scheduledDueAt(), 2.0);
    EXPECT_FALSE(retries().entry(a)->isInFlight);
    advance(2s - 1ms);
    EXPECT_EQ(batchCount(), 1u);
    advance(1ms);
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(batchCount(), 2u);
}

// One retry batch with each outcome: processed, retryable again, network-failed, failed for good and
// not reached by the run.
TEST_F(RetriesTest, OneBatchSortsItsFiveOutcomes) {
    rig->launch();
    const QStringList ids{"/shots/a.png", "/shots/b.png", "/shots/c.png", "/shots/d.png", "/shots/e.png"};
    for (const QString& id : ids) outcomes[id] = Outcome::retryable;
    rig->detect({fileShot("a.png"), fileShot("b.png"), fileShot("c.png"), fileShot("d.png"), fileShot("e.png")});
    ASSERT_TRUE(rig->settled());
    outcomes = {{ids[0], Outcome::processed}, {ids[1], Outcome::retryable}, {ids[2], Outcome::network},
                {ids[3], Outcome::blocking}, {ids[4], Outcome::unanswered}};
    // The run after the next one reaches "e.png".
    rig->processing->outcome = [this, inner = rig->processing->outcome, ids](const QList<library::ScreenshotSource>& assets) {
        auto result = inner(assets);
        outcomes[ids[4]] = Outcome::processed;
        return result;
    };
    advance(2s);
    ASSERT_TRUE(rig->settled());

    ASSERT_EQ(batchCount(), 3u);
    EXPECT_EQ(idsOf(rig->processing->batches[1]), ids);
    // Processed: out of the retry.
    EXPECT_TRUE(ledger().processedAssetIDs.contains(ids[0]));
    EXPECT_FALSE(retries().entry(ids[0]));
    EXPECT_EQ(retries().attemptCount(ids[0]), 0);
    // Retryable again: its second attempt, 10 s ahead.
    ASSERT_TRUE(retries().entry(ids[1]));
    EXPECT_EQ(retries().entry(ids[1])->attempt, 2);
    EXPECT_DOUBLE_EQ(retries().entry(ids[1])->dueAt, uptime() + 10);
    // Network-failed: parked for the network retry, still owned.
    EXPECT_EQ(idsOf(network().pendingAssets()), QStringList{ids[2]});
    EXPECT_TRUE(ledger().knownEmbeddingIDs.contains(ids[2]));
    // Failed for good: forgotten, so a later detection may queue it again.
    EXPECT_FALSE(retries().entry(ids[3]));
    EXPECT_EQ(retries().attemptCount(ids[3]), 0);
    EXPECT_FALSE(ledger().knownEmbeddingIDs.contains(ids[3]));
    EXPECT_TRUE(loggedLifecycleWarning("Processing retry completed with 1 failure(s)"));
    // Not reached: queued again with its passed due time, so it ran again at once, at the same uptime.
    EXPECT_EQ(lastBatch(), QStringList{ids[4]});
    EXPECT_DOUBLE_EQ(uptime(), 2.0);
    EXPECT_TRUE(ledger().processedAssetIDs.contains(ids[4]));
    EXPECT_EQ(retries().attemptCount(ids[4]), 0);

    EXPECT_FALSE(machine().isProcessingRetryDispatchActive());
    EXPECT_TRUE(ledger().inFlightBatchAssets.isEmpty());
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    EXPECT_EQ(machine().currentState(), State::idle());
}

TEST_F(RetriesTest, ARenameInProgressHoldsTheRetryUntilItEnds) {
    launchWithOneRetryableFailure();
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    ScreenshotStateMachine::FileRenameOperation rename = [gate]() -> QCoro::Task<> { co_await gate->pass(); };
    auto renaming = machine().trackFileRename("/shots/x.png", fileShot("y.png"), rename);
    ASSERT_TRUE(machine().isFileRenamePending());
    advance(1min);
    EXPECT_EQ(batchCount(), 1u);
    EXPECT_FALSE(retries().scheduledDueAt()); // the timer fired, met the rename and was cancelled
    outcomes[a] = Outcome::processed;
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return ledger().processedAssetIDs.contains(a); }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(batchCount(), 2u);
}

TEST_F(RetriesTest, DueScreenshotsNoLongerEligibleAreDroppedWithoutARun) {
    launchWithOneRetryableFailure();
    rig->ledger->skippedAssets->unite({a});
    advance(2s);
    EXPECT_EQ(batchCount(), 1u);
    EXPECT_FALSE(retries().entry(a));
    EXPECT_FALSE(ledger().knownEmbeddingIDs.contains(a));
    EXPECT_EQ(machine().currentState(), State::idle());
}

// A Photos screenshot that failed for good, in a run or in a retry, is not taken again while its
// revision is the same: not queued during a pass, filtered out of a run.
TEST_F(RetriesTest, APhotosScreenshotThatFailedForGoodIsTakenAgainOnlyWithANewRevision) {
    for (const bool inRetry : {false, true}) {
        SCOPED_TRACE(inRetry ? "failed in a retry" : "failed in a run");
        rig = std::make_unique<StateMachineRig>(root());
        answerFromTable(*rig);
        rig->launch();
        const library::ScreenshotSource photo = rig->photoInLibrary("p");
        outcomes = {{photo.id(), inRetry ? Outcome::retryable : Outcome::blocking}};
        rig->detect({photo});
        ASSERT_TRUE(rig->settled());
        if (inRetry) {
            outcomes[photo.id()] = Outcome::blocking;
            advance(2s);
            ASSERT_TRUE(rig->settled());
        }
        const std::size_t failedRuns = batchCount();
        ASSERT_TRUE(ledger().blockedPhotosRevisions.contains(photo.id()));

        outcomes.clear();
        rig->detect({photo});
        ASSERT_TRUE(rig->settled());
        EXPECT_EQ(batchCount(), failedRuns);
        auto gate = std::make_shared<glimmerdeck::test::TestGate>();
        rig->processing->processGate = gate;
        rig->detect({fileShot("b.png")});
        rig->detect({photo});
        EXPECT_FALSE(ledger().pendingAssets.contains(photo.id()));
        gate->open();
        ASSERT_TRUE(rig->settled());

        library::PhotosAsset edited = *photo.photosAsset();
        edited.pixelWidth = 1170;
        rig->detect({library::ScreenshotSource(edited)});
        ASSERT_TRUE(rig->settled());
        EXPECT_EQ(lastBatch(), QStringList{photo.id()});
        EXPECT_TRUE(ledger().processedAssetIDs.contains(photo.id()));
    }
}

TEST_F(RetriesTest, ForgettingRemovingOrSwitchingPhotosOffClearsTheFailedRevision) {
    const std::vector<std::pair<const char*, std::function<void(ScreenshotStateMachine&)>>> clearers{
        {"forgetAssets", [](ScreenshotStateMachine& machine) { machine.forgetAssets({"photos://p"}); }},
        {"deleted", [](ScreenshotStateMachine& machine) { machine.handle(ScreenshotMachineEvent::screenshotsDeleted({"photos://p"})); }},
        {"Photos off", [](ScreenshotStateMachine& machine) { machine.clearPhotosProcessingState(); }},
    };
    for (const auto& [name, clear] : clearers) {
        SCOPED_TRACE(name);
        rig = std::make_unique<StateMachineRig>(root());
        answerFromTable(*rig);
        rig->launch();
        outcomes = {{"photos://p", Outcome::blocking}, {"photos://q", Outcome::blocking}};
        rig->detect({photoShot("p"), photoShot("q")});
        ASSERT_TRUE(rig->settled());
        ASSERT_EQ(ledger().blockedPhotosRevisions.size(), 2);
        clear(machine());
        EXPECT_FALSE(ledger().blockedPhotosRevisions.contains("photos://p"));
    }
    // forgetAsset takes the screenshot again at its next detection.
    outcomes.clear();
    rig = std::make_unique<StateMachineRig>(root());
    answerFromTable(*rig);
    rig->launch();
    outcomes = {{"photos://p", Outcome::blocking}};
    rig->detect({photoShot("p")});
    ASSERT_TRUE(rig->settled());
    machine().forgetAssets({"photos://p"});
    outcomes.clear();
    rig->detect({photoShot("p")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(batchCount(), 2u);
    EXPECT_TRUE(ledger().processedAssetIDs.contains("photos://p"));
}

// --- network retry ---------------------------------------------------------------------------------

// The same screenshot fails on the network six times: each retry waits longer, from the counts; the
// sixth failure drops it.
TEST_F(RetriesTest, NetworkRetriesBackOffFromTheCountsAndTheSixthFailureDrops) {
    rig->launch();
    outcomes[a] = Outcome::network;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged("StateMachine: 1 assets queued for network retry"), 1);
    EXPECT_EQ(logged("StateMachine: Skipping idle network retry schedule while processing is still active (network failures were enqueued)"), 1);
    const std::vector<std::pair<std::chrono::milliseconds, QString>> delays{
        {2000ms, "2.0"}, {3000ms, "3.0"}, {4500ms, "4.5"}, {6750ms, "6.8"}, {10125ms, "10.1"}};
    for (const auto& [delay, text] : delays) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(logged("StateMachine: Scheduling automatic retry for 1 network-pending asset(s) in " + text +
                         "s (state machine became idle)"),
                  1);
        const std::size_t batches = batchCount();
        advance(delay - 1ms);
        EXPECT_FALSE(machine().networkRetryBatchTask());
        advance(1ms);
        ASSERT_TRUE(machine().networkRetryBatchTask());
        advance(2s); // the batch task's first wait
        ASSERT_TRUE(rig->settled());
        ASSERT_EQ(batchCount(), batches + 1);
    }
    EXPECT_EQ(logged("StateMachine: Dropped 1 asset(s) after 5 network retries"), 1);
    EXPECT_TRUE(network().pendingAssets().isEmpty());
    EXPECT_FALSE(network().scheduledTask());
    advance(5min);
    EXPECT_EQ(batchCount(), 6u);
}

TEST_F(RetriesTest, TwelveScreenshotsRetryInBatchesOfFiveFiveAndTwoWithGrowingWaits) {
    launchWithNetworkFailures(12);
    advance(2s);
    EXPECT_EQ(logged("StateMachine: Retrying 12 network-pending assets after connectivity restored (batched with backoff)"), 1);
    EXPECT_EQ(machine().networkRetryBatchRemainingAssets().size(), 12u);
    for (const auto wait : {2000ms, 3000ms, 4500ms}) {
        const std::size_t batches = batchCount();
        advance(wait - 1ms);
        EXPECT_EQ(batchCount(), batches);
        advance(1ms);
        ASSERT_TRUE(rig->settled());
        EXPECT_EQ(batchCount(), batches + 1);
    }
    EXPECT_EQ(idsOf(rig->processing->batches[1]), idsOf(shots(5)));
    EXPECT_EQ(idsOf(rig->processing->batches[2]), idsOf(shots(5, 5)));
    EXPECT_EQ(idsOf(rig->processing->batches[3]), idsOf(shots(2, 10)));
    EXPECT_EQ(linesStartingWith({"StateMachine: Processing retry batch", "StateMachine: Waiting"}),
              (QStringList{"StateMachine: Processing retry batch 1/3 (5 assets)", "StateMachine: Waiting 3.0s before retry batch 2/3",
                           "StateMachine: Processing retry batch 2/3 (5 assets)", "StateMachine: Waiting 4.5s before retry batch 3/3",
                           "StateMachine: Processing retry batch 3/3 (2 assets)"}));
    EXPECT_FALSE(machine().networkRetryBatchTask());
    EXPECT_TRUE(machine().networkRetryBatchRemainingAssets().isEmpty());
    EXPECT_EQ(ledger().processedAssetIDs.size(), 12);
}

// Connectivity returns while the batch task waits between batches: it starts over with the
// screenshots not yet handed to a batch.
TEST_F(RetriesTest, ConnectivityBackBetweenBatchesRestartsWithTheUntriedOnes) {
    launchWithNetworkFailures(12);
    advance(2s);
    advance(2s);
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(batchCount(), 2u);
    const auto firstTask = machine().networkRetryBatchTask();
    EXPECT_EQ(idsOf(machine().networkRetryBatchRemainingAssets()), idsOf(shots(7, 5)));

    postConnectivity(false); // not a connection: nothing happens
    EXPECT_EQ(machine().networkRetryBatchTask(), firstTask);
    postConnectivity(true);
    EXPECT_TRUE(firstTask->isCancelled());
    EXPECT_EQ(logged("StateMachine: Retrying 7 network-pending assets after connectivity restored (batched with backoff)"), 1);
    EXPECT_EQ(idsOf(machine().networkRetryBatchRemainingAssets()), idsOf(shots(7, 5)));
    advance(2s);
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(lastBatch(), idsOf(shots(5, 5)));
    advance(3s);
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(lastBatch(), idsOf(shots(2, 10)));
    EXPECT_EQ(batchCount(), 4u);
    EXPECT_EQ(logged("StateMachine: Processing retry batch 2/2 (2 assets)"), 1);
    EXPECT_EQ(ledger().processedAssetIDs.size(), 12);
}

// A screenshot that both retries hold goes back to the processing retry, on its schedule; processed
// there, it starts from no network failure again.
TEST_F(RetriesTest, ANetworkPendingScreenshotWithAProcessingRetryIsHandedBack) {
    launchWithOneRetryableFailure();
    outcomes[a] = Outcome::network;
    advance(2s);
    ASSERT_TRUE(rig->settled());
    ASSERT_EQ(idsOf(network().pendingAssets()), QStringList{a});
    ASSERT_TRUE(retries().entry(a) && retries().entry(a)->isInFlight);
    EXPECT_EQ(network().retryCount(a), 1);

    outcomes[a] = Outcome::processed;
    advance(2s); // the scheduled network retry
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged("StateMachine: Returned 1 network-pending asset(s) to processing retry"), 1);
    EXPECT_EQ(linesStartingWith({"StateMachine: Retrying"}), QStringList());
    EXPECT_FALSE(machine().networkRetryBatchTask());
    ASSERT_EQ(batchCount(), 3u);
    EXPECT_TRUE(ledger().processedAssetIDs.contains(a));
    EXPECT_FALSE(retries().entry(a));
    EXPECT_EQ(network().retryCount(a), 0);
}

TEST_F(RetriesTest, OfflineNothingIsScheduledUntilConnectivityReturns) {
    rig->launch();
    rig->network->online = false;
    outcomes[a] = Outcome::network;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged("StateMachine: Not scheduling network retry while offline (network failures were enqueued)"), 1);
    EXPECT_EQ(logged("StateMachine: Not scheduling network retry while offline (state machine became idle)"), 1);
    EXPECT_FALSE(network().scheduledTask());
    // Network-pending screenshots alone are no active work.
    EXPECT_FALSE(machine().hasActiveWork());
    advance(5min);
    EXPECT_EQ(batchCount(), 1u);

    rig->network->online = true;
    outcomes.clear();
    postConnectivity(true);
    advance(2s);
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(batchCount(), 2u);
    EXPECT_TRUE(ledger().processedAssetIDs.contains(a));
}

TEST_F(RetriesTest, AScheduledRetryThatWakesOfflineOnlyLogs) {
    rig->launch();
    outcomes[a] = Outcome::network;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(network().scheduledTask());
    rig->network->online = false;
    advance(2s);
    EXPECT_EQ(logged("StateMachine: Automatic network retry skipped because connectivity is still unavailable"), 1);
    EXPECT_FALSE(network().scheduledTask());
    EXPECT_EQ(idsOf(network().pendingAssets()), QStringList{a});
    advance(5min);
    EXPECT_EQ(batchCount(), 1u);
}

// A batch that comes due while nothing may start its own run joins the queue and leaves the state
// alone: during a pass the pass picks it up; under the critical brake it waits for the brake's end.
TEST_F(RetriesTest, ABatchDueWhileBusyOrBrakedIsQueuedAndTheStateStays) {
    for (const bool braked : {false, true}) {
        SCOPED_TRACE(braked ? "critical brake" : "pass running");
        rig = std::make_unique<StateMachineRig>(root());
        answerFromTable(*rig);
        launchWithNetworkFailures(5);
        advance(2s);
        ASSERT_TRUE(machine().networkRetryBatchTask());
        auto gate = std::make_shared<glimmerdeck::test::TestGate>();
        if (braked) {
            machine().memoryPressureController().setPressureLevel(MemoryPressureController::PressureLevel::critical);
        } else {
            rig->processing->processGate = gate;
            rig->detect({fileShot("n.png")});
            ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
        }
        const State before = machine().currentState();
        advance(2s);
        EXPECT_EQ(machine().currentState(), before);
        EXPECT_EQ(idsOf(ledger().pendingAssets), idsOf(shots(5)));
        EXPECT_EQ(logged(braked ? "Memory brake: queued 5 assets while suspended"
                                : "StateMachine: Queued 5 network retry assets as pending (processing in progress)"),
                  1);
        gate->open();
        ASSERT_TRUE(rig->settled());
        // The pass took the queued batch along; the brake still holds it.
        EXPECT_EQ(ledger().processedAssetIDs.size(), braked ? 0 : 6);
    }
}

// The waits between batches go through the injected sleep: 2 s first, then growing by half up to 30 s.
// A wait that fails puts the screenshots not yet handed to a batch back with the network-pending ones.
TEST_F(RetriesTest, BatchWaitsGoThroughTheInjectedSleepAndAFailedWaitKeepsTheUntried) {
    struct Case {
        int failingWait; // 0: none fails
        std::vector<double> waits;
        std::size_t handedBatches;
    };
    const std::vector<Case> cases{
        {0, {2, 3, 4.5, 6.75, 10.125, 15.1875, 22.78125, 30, 30}, 9},
        {3, {2, 3, 4.5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingWait);
        auto waits = std::make_shared<std::vector<double>>();
        const int failingWait = c.failingWait;
        ScreenshotStateMachine::SleepOperation sleep = [waits, failingWait](double seconds, CancellationToken) -> QCoro::Task<> {
            waits->push_back(seconds);
            if (static_cast<int>(waits->size()) == failingWait) throw std::runtime_error("sleep failed");
            co_return;
        };
        rig = std::make_unique<StateMachineRig>(root(), nullptr, sleep);
        answerFromTable(*rig);
        rig->launch();
        rig->network->online = false;
        outcomes.clear();
        const auto assets = shots(42);
        for (const auto& shot : assets) outcomes[shot.id()] = Outcome::network;
        machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(assets), false));
        ASSERT_TRUE(rig->settled());
        outcomes.clear();
        rig->network->online = true;
        const qsizetype before = logMessages().size();
        postConnectivity(true);
        ASSERT_TRUE(rig->settled());
        EXPECT_EQ(*waits, c.waits);
        const QStringList batchLines = logMessages().mid(before).filter(QStringLiteral("StateMachine: Processing retry batch "));
        ASSERT_EQ(static_cast<std::size_t>(batchLines.size()), c.handedBatches);
        EXPECT_EQ(batchLines.last(), QStringLiteral("StateMachine: Processing retry batch %1/9 (%2 assets)")
                                         .arg(c.handedBatches)
                                         .arg(c.handedBatches == 9 ? 2 : 5));
        EXPECT_FALSE(machine().networkRetryBatchTask());
        EXPECT_TRUE(machine().networkRetryBatchRemainingAssets().isEmpty());
        // The handed batches were processed; the untried ones wait again, their counts unchanged.
        const auto handed = static_cast<int>(std::min<std::size_t>(42, c.handedBatches * 5));
        EXPECT_EQ(ledger().processedAssetIDs.size(), handed);
        EXPECT_EQ(idsOf(network().pendingAssets()), idsOf(shots(42 - handed, handed)));
        EXPECT_EQ(network().retryCount(assets.back().id()), handed == 42 ? 0 : 1);
    }
}

TEST_F(RetriesTest, TerminationStopsBothNetworkTasksAndKeepsTheUntriedScreenshots) {
    launchWithNetworkFailures(7);
    advance(2s);
    advance(2s);
    ASSERT_TRUE(rig->settled());
    const auto task = machine().networkRetryBatchTask();
    ASSERT_TRUE(task);
    machine().beginTerminationQuiesce();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(machine().networkRetryBatchTask());
    EXPECT_EQ(idsOf(network().pendingAssets()), idsOf(shots(2, 5)));
    advance(5min);
    EXPECT_EQ(batchCount(), 2u);
}

} // namespace
