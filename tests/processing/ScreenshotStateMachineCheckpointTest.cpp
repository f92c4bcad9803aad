/*
 * Runs a screenshot state machine against a real SQLite cache file and checks when its processing
 * checkpoint is written, kept, restored and cleared. The checkpoint lives twice, as a row in the
 * cache and as a copy in the machine's memory, and most tests compare the two after a step. Gates
 * hold a processing run or a deletion at a chosen point, so a test can act while that work is
 * pending, then open the gate and pump the event loop until the result shows. Later tests cover
 * the progress sets of a resumed session and the recording of missing asset dates.
 */
#include "support/processing/StateMachineRig.h"

#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "processing/LiveProcessingPersistence.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using Access = ScreenshotStateMachineTestAccess;
using Checkpoint = ActiveProcessingCheckpoint;
using glimmerdeck::test::TestGate;

namespace {

// Upper case matters: QUuid::toString writes lower-case hex, so tests convert a run ID with
// toUpper() before comparing it with this text.
const QString kStoredRunID = QStringLiteral("6F1C2A9E-3B4D-4E5F-8A7B-9C0D1E2F3A4B");
// Tests compare this text as a whole to show that a row was not rewritten, and one replaces the
// exact substring "version":1 in it, so spacing and key order must stay as they are.
const QString kStoredText = R"({"version":1,"runID":")" + kStoredRunID + R"(","startedAt":721692800.123})";

// The live persistence over a real cache file, with a write that can be made to fail and a deletion
// that can be held (after it has deleted) until the test lets it return.
class CheckpointStore final : public ProcessingPersistenceProviding {
public:
    CheckpointStore(library::SQLiteCacheService& cache, std::shared_ptr<PersistentCustomAssetFailureRegistry> failures)
        : m_live(cache, std::move(failures)) {}

    QCoro::Task<library::PersistentIDCatalogSnapshot> assetDateCatalogSnapshot() override { return m_live.assetDateCatalogSnapshot(); }
    QCoro::Task<> recordAssetDates(QList<library::AssetDateRecord> records) override {
        // The ids are noted before the write is forwarded, so recordedIds lists what callers asked
        // to record, repeats included. The loop must come before the move, which gives the list
        // away.
        for (const auto& record : records) recordedIds << record.assetId;
        return m_live.recordAssetDates(std::move(records));
    }
    QCoro::Task<> clearPermanentFailures() override { return m_live.clearPermanentFailures(); }
    QCoro::Task<std::optional<Checkpoint>> loadCheckpoint() override { return m_live.loadCheckpoint(); }
    QCoro::Task<> storeCheckpoint(Checkpoint checkpoint) override {
        // Counted before the failure check, so a store that throws still counts. Tests rely on
        // this: a failed write-back takes the count from 1 to 2 just as a successful one does.
        ++stores;
        // The exchange resets the flag, so one request fails one store. As this is a coroutine,
        // the exception is kept in the task and reaches whoever awaits it.
        if (std::exchange(failNextStore, false)) throw std::runtime_error("disk full");
        co_await m_live.storeCheckpoint(std::move(checkpoint));
    }
    QCoro::Task<> removeCheckpoint() override {
        // Throws before the live deletion, so after a failed removal the row is still in the
        // cache.
        if (std::exchange(failNextRemoval, false)) throw std::runtime_error("disk I/O error");
        co_await m_live.removeCheckpoint();
        // Taking the gate out of the field makes it hold a single removal, and the local pointer
        // keeps it alive while the coroutine is suspended. By now the row is gone, but the caller
        // still sees its removal as unfinished.
        if (auto gate = std::exchange(removalGate, nullptr)) {
            removalHeld = true;
            co_await gate->pass();
            removalHeld = false;
        }
    }

    int stores = 0;
    bool failNextStore = false;
    bool failNextRemoval = false;
    std::shared_ptr<TestGate> removalGate;
    bool removalHeld = false;
    QStringList recordedIds;

private:
    LiveProcessingPersistence m_live;
};

// Owns the cache, the store over it and the rig that drives the machine. Tests may replace the rig
// while keeping the store and the cache, which acts like a new launch over the same data.
class StateMachineCheckpointTest : public ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(databasePath());
        // The tables must exist before the store or a test's direct writes use the cache.
        blockingWait(cache->ensureInitialized());
        store = std::make_shared<CheckpointStore>(*cache, failures);
        rig = std::make_unique<StateMachineRig>(root(), store);
    }
    void TearDown() override {
        // Released in the reverse order of building: the rig was given the store, and the store
        // was built on a reference to the cache.
        rig.reset();
        store.reset();
        cache.reset();
        ProcessingLogTest::TearDown();
    }
    QString databasePath() const { return root() + QStringLiteral("/cache.sqlite"); }
    // Looks the machine up through the rig on each call, so it follows a replaced rig; a reference
    // kept from before the replacement would dangle.
    ScreenshotStateMachine& machine() { return rig->machine; }
    // Gives the raw text, which lets tests check rows that do not decode and see whether a row is
    // unchanged to the letter; storedCheckpoint() gives the decoded value instead.
    std::optional<QString> storedText() { return blockingWait(cache->getString(Checkpoint::storageKey, Checkpoint::storageTable)); }
    std::optional<Checkpoint> storedCheckpoint() { return blockingWait(Checkpoint::load(*cache)); }
    // Writes through the cache directly, past CheckpointStore, so a row planted by a test does not
    // raise the stores count.
    void storeText(const QString& text) { blockingWait(cache->setString(text, Checkpoint::storageKey, Checkpoint::storageTable)); }
    void detectInterrupted(ScreenshotStateMachine& target) { blockingWait(Access::detectInterruptedSession(target)); }
    // A processing run held inside the service until the returned gate opens.
    std::shared_ptr<TestGate> holdNextRun() {
        auto gate = std::make_shared<TestGate>();
        // Has to be set before the run it should hold begins, so tests call this ahead of the
        // detection or of the gate whose opening leads to that run.
        rig->processing->processGate = gate;
        return gate;
    }
    bool drained() {
        // Needs both the row and the memory copy gone, since the row disappears first while a
        // removal is still pending. It is also true if no checkpoint was ever made, so callers
        // first wait for the work itself.
        return pumpUntil([&] { return !storedText() && !machine().activeProcessingCheckpoint(); });
    }
    // A launch that indexed s0, then the interrupted session the stored checkpoint tells of.
    void resumeAfterIndexingS0() {
        // The launch's own checkpoint has to drain before the stored text is planted, or its
        // removal could take the planted row with it. A failed ASSERT here leaves just this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        rig->launch();
        rig->detect({fileShot("s0.png")});
        ASSERT_TRUE(rig->settled());
        ASSERT_TRUE(drained());
        storeText(kStoredText);
        detectInterrupted(machine());
    }
    bool errorLogged(const QString& message) const {
        for (const SystemLogEntry& entry : logEntries()) {
            // The first entry with this message decides: if its type or category is wrong the
            // answer is false, even if a later entry would match.
            if (entry.message == message) return entry.type == SystemLogType::error && entry.category == QStringLiteral("appLifecycle");
        }
        return false;
    }
    qsizetype clearedLines(qsizetype mark = 0) const {
        // A mark is a log length taken earlier; skipping that many lines leaves out clears logged
        // before it.
        return logMessages().mid(mark).count(QStringLiteral("Processing session checkpoint cleared after core work drained"));
    }

    // Must stay declared above failures, whose initializer uses it, because members are
    // initialized in declaration order.
    Settings defaults{root() + QStringLiteral("/defaults.ini")};
    const std::shared_ptr<PersistentCustomAssetFailureRegistry> failures =
        std::make_shared<PersistentCustomAssetFailureRegistry>(defaults, std::make_shared<VirtualClock>());
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<CheckpointStore> store;
    std::unique_ptr<StateMachineRig> rig;
};

TEST_F(StateMachineCheckpointTest, OneRowCoversEveryRunUntilWorkDrainsAndKeepsTheFirstRunID) {
    rig->launch();
    auto first = holdNextRun();
    // Thirteen screenshots are more than one run takes, so a second batch follows; the test waits
    // for exactly that below.
    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(13)), false));
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    ASSERT_TRUE(machine().activeProcessingCheckpoint().has_value());
    // A copy, not a reference, so the later comparisons are against the value as the first run
    // wrote it.
    const Checkpoint checkpoint = *machine().activeProcessingCheckpoint();
    EXPECT_EQ(checkpoint.version, 1);
    EXPECT_EQ(checkpoint.startedAt, rig->clock->wallNow());
    EXPECT_EQ(storedCheckpoint(), checkpoint);
    EXPECT_TRUE(storedText()->contains(R"("runID":")" + checkpoint.runID.toString(QUuid::WithoutBraces).toUpper() + R"(")"));

    // With the clock moved on, a checkpoint made anew for the second run would carry a later
    // startedAt and fail the equality checks below.
    rig->clock->advance(std::chrono::seconds(5));
    // The second gate is in place before the first opens, so the next batch cannot slip through
    // unheld.
    auto second = holdNextRun();
    first->open();
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->batches.size() == 2 && rig->processing->running == 1; }));
    EXPECT_EQ(store->stores, 1);
    EXPECT_EQ(storedCheckpoint(), checkpoint);
    EXPECT_EQ(machine().activeProcessingCheckpoint(), checkpoint);
    EXPECT_EQ(clearedLines(), 0);

    second->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(drained());
    EXPECT_EQ(clearedLines(), 1);
    EXPECT_EQ(store->stores, 1);
}

TEST_F(StateMachineCheckpointTest, DetectionAtLaunchByStoredRow) {
    struct Case {
        const char* name;
        std::optional<QString> text;
        QStringList lines;
        std::optional<QString> textAfter;
        bool resuming;
    };
    const QString unavailable = QStringLiteral("StateMachine: active processing checkpoint is unavailable");
    // Works on a copy because QString::replace changes the string it is called on.
    const QString version2 = QString(kStoredText).replace(R"("version":1)", R"("version":2)");
    const Case cases[] = {
        {"no row", std::nullopt, {}, std::nullopt, false},
        {"another version is deleted silently", version2, {}, std::nullopt, false},
        {"an unreadable row is reported and kept", QStringLiteral("{}"), {unavailable}, QStringLiteral("{}"), false},
        {"the current version resumes", kStoredText, {QStringLiteral("Detected an interrupted processing session")}, kStoredText, true},
    };
    // The cases share one machine and one cache, so their order counts. The first needs an empty
    // table, each later one overwrites what is left, and the resuming case comes last because it
    // leaves the machine with a checkpoint that the checks after the loop read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) storeText(*c.text);
        const qsizetype mark = logMessages().size();
        detectInterrupted(machine());
        // The cache store reports the undecodable text itself; the machine adds its own line.
        QStringList lines = logMessages().mid(mark);
        lines.removeIf([](const QString& line) { return line.startsWith("JSON decode failed in table processing_stats_cache"); });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(storedText(), c.textAfter);
        EXPECT_EQ(machine().isResumingInterruptedProcessing(), c.resuming);
        EXPECT_EQ(machine().activeProcessingCheckpoint().has_value(), c.resuming);
    }
    EXPECT_TRUE(errorLogged(unavailable));
    // Counted over all four cases, so it also shows that the other three report nothing of the
    // kind.
    EXPECT_EQ(reportedErrors().count(unavailable), 1);
    EXPECT_EQ(machine().activeProcessingCheckpoint()->runID.toString(QUuid::WithoutBraces).toUpper(), kStoredRunID);
}

TEST_F(StateMachineCheckpointTest, AResumedCheckpointIsKeptByLaterRunsAndClearedWhenWorkDrains) {
    storeText(kStoredText);
    detectInterrupted(machine());
    rig->launch();
    // Created after the detection, so it misses the change to resuming and counts just the change
    // back, which makes the expected count 1.
    QSignalSpy resuming(&machine(), &ScreenshotStateMachine::isResumingInterruptedProcessingChanged);
    auto gate = holdNextRun();
    rig->detect({fileShot("a.png"), fileShot("b.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // The planted row bypassed the counter, so zero means the run start wrote nothing over the
    // resumed checkpoint.
    EXPECT_EQ(store->stores, 0);
    EXPECT_EQ(storedText(), kStoredText);
    EXPECT_EQ(machine().resumeDiscoveredAssetIDs(), (QSet<QString>{"/shots/a.png", "/shots/b.png"}));

    gate->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(drained());
    EXPECT_FALSE(machine().isResumingInterruptedProcessing());
    EXPECT_EQ(resuming.count(), 1);
    EXPECT_TRUE(machine().resumeDiscoveredAssetIDs().isEmpty());
    EXPECT_EQ(machine().resumeProgress(), std::nullopt);
    EXPECT_EQ(clearedLines(), 1);
}

// Drains one run with the deletion of its checkpoint held, then starts another run and holds it in the
// service, so that the deletion returns to pending work. `failRestore` makes the write-back fail.
TEST_F(StateMachineCheckpointTest, WorkThatAppearsDuringTheClearGetsTheSameRowBack) {
    for (const bool failRestore : {false, true}) {
        SCOPED_TRACE(failRestore ? "the write-back fails" : "the write-back succeeds");
        // Each pass gets a new machine but shares the store and the log, hence the reset counter
        // and the log mark below.
        rig = std::make_unique<StateMachineRig>(root(), store);
        rig->launch();
        store->stores = 0;
        const qsizetype mark = logMessages().size();
        auto removal = std::make_shared<TestGate>();
        store->removalGate = removal;
        rig->detect({fileShot("a.png")});
        ASSERT_TRUE(rig->settled());
        ASSERT_TRUE(pumpUntil([&] { return store->removalHeld; }));
        const Checkpoint checkpoint = *machine().activeProcessingCheckpoint();
        // The row is already deleted while the machine still holds its copy; this gap is where new
        // work has to appear.
        EXPECT_EQ(storedText(), std::nullopt);

        auto run = holdNextRun();
        rig->detect({fileShot("b.png")});
        ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
        EXPECT_EQ(store->stores, 1); // the memory copy is still there: the run writes nothing

        const QString failed = QStringLiteral("StateMachine: failed to restore active processing checkpoint");
        // Set before the removal gate opens, because the write-back follows as soon as the
        // deletion returns.
        store->failNextStore = failRestore;
        removal->open();
        // The first store is the run start and the second the write-back. The count rises before
        // the write finishes or throws, so the turns after it let the machine deal with the
        // outcome.
        ASSERT_TRUE(pumpUntil([&] { return !store->removalHeld && store->stores == 2; }));
        runMainThreadTurns();
        EXPECT_EQ(clearedLines(mark), 0);
        if (!failRestore) {
            EXPECT_EQ(storedCheckpoint(), checkpoint);
            EXPECT_EQ(machine().activeProcessingCheckpoint(), checkpoint);
            run->open();
            ASSERT_TRUE(rig->settled());
            ASSERT_TRUE(drained());
            EXPECT_EQ(clearedLines(mark), 1);
            continue;
        }
        // No row, so no memory copy either: the next run start writes a row again.
        EXPECT_TRUE(errorLogged(failed));
        EXPECT_EQ(storedText(), std::nullopt);
        EXPECT_EQ(machine().activeProcessingCheckpoint(), std::nullopt);
        run->open();
        ASSERT_TRUE(rig->settled());
        auto next = holdNextRun();
        rig->detect({fileShot("c.png")});
        ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
        const auto rewritten = storedCheckpoint();
        ASSERT_TRUE(rewritten.has_value());
        // A new run ID shows that a fresh checkpoint was made, not the lost one written late.
        EXPECT_NE(rewritten->runID, checkpoint.runID);
        EXPECT_EQ(machine().activeProcessingCheckpoint(), rewritten);
        next->open();
        ASSERT_TRUE(rig->settled());
        ASSERT_TRUE(drained());
    }
}

TEST_F(StateMachineCheckpointTest, TheRowStaysWhileTheAppTerminates) {
    struct Case {
        const char* name;
        std::function<void(ScreenshotStateMachine&, CheckpointStore&)> drive;
    };
    const Case cases[] = {
        {"work drains while terminating",
         [](ScreenshotStateMachine& m, CheckpointStore&) {
             m.beginTerminationQuiesce();
             m.reconcileProcessingCheckpoint();
         }},
        {"termination begins before the clear runs",
         [](ScreenshotStateMachine& m, CheckpointStore&) {
             // The reconciliation does not clear within the call, so a termination begun right
             // after it still comes in time to stop the clear.
             m.reconcileProcessingCheckpoint();
             m.beginTerminationQuiesce();
         }},
        {"termination begins while the row is being deleted",
         [](ScreenshotStateMachine& m, CheckpointStore& s) {
             auto removal = std::make_shared<TestGate>();
             s.removalGate = removal;
             m.reconcileProcessingCheckpoint();
             ASSERT_TRUE(pumpUntil([&] { return s.removalHeld; }));
             // The row is gone at this point, so keeping it means writing it back once the
             // deletion returns; the checks in the loop below then find the same run ID.
             m.beginTerminationQuiesce();
             removal->open();
             ASSERT_TRUE(pumpUntil([&] { return !s.removalHeld; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeText(kStoredText);
        // A machine that has begun terminating is of no use to the next case, so each case gets
        // its own rig over the shared store.
        StateMachineRig local(root(), store);
        detectInterrupted(local.machine);
        ASSERT_TRUE(local.machine.activeProcessingCheckpoint().has_value());
        c.drive(local.machine, *store);
        runMainThreadTurns();
        ASSERT_TRUE(storedCheckpoint().has_value());
        EXPECT_EQ(storedCheckpoint()->runID.toString(QUuid::WithoutBraces).toUpper(), kStoredRunID);
        EXPECT_TRUE(local.machine.activeProcessingCheckpoint().has_value());
    }
    EXPECT_EQ(clearedLines(), 0);
}

TEST_F(StateMachineCheckpointTest, AFailedFirstWriteOrClearIsReportedAndTriedAgain) {
    const QString persistFailed = QStringLiteral("StateMachine: failed to persist active processing checkpoint");
    const QString clearFailed = QStringLiteral("StateMachine: failed to clear active processing checkpoint");
    rig->launch();
    store->failNextStore = true;
    rig->detect({fileShot("a.png")});
    // The run must settle although its checkpoint could not be written: a failed write is reported
    // but does not stop processing.
    ASSERT_TRUE(rig->settled());
    runMainThreadTurns();
    EXPECT_TRUE(errorLogged(persistFailed));
    EXPECT_EQ(machine().activeProcessingCheckpoint(), std::nullopt);
    EXPECT_EQ(storedText(), std::nullopt);
    EXPECT_EQ(rig->ledger->processedAssetIDs.size(), 1); // the run went on

    auto gate = holdNextRun();
    rig->detect({fileShot("b.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // One failed attempt and one that worked. With no memory copy left after the failure, the
    // second run start writes again.
    EXPECT_EQ(store->stores, 2);
    ASSERT_TRUE(storedCheckpoint().has_value());
    // Set while the run is still held, so it is the clear after this run that fails.
    store->failNextRemoval = true;
    gate->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(pumpUntil([&] { return reportedErrors().contains(clearFailed); }));
    EXPECT_TRUE(errorLogged(clearFailed));
    EXPECT_TRUE(storedCheckpoint().has_value());
    EXPECT_TRUE(machine().activeProcessingCheckpoint().has_value());

    machine().refreshStatusIfActive(); // the next reconciliation with no work clears
    ASSERT_TRUE(drained());
    EXPECT_EQ(clearedLines(), 1);
}

TEST_F(StateMachineCheckpointTest, NetworkPendingScreenshotsAreNoActiveWorkButKeepTheCheckpoint) {
    rig->launch();
    EXPECT_FALSE(machine().hasActiveWork());
    rig->processing->outcome = [](const QList<library::ScreenshotSource>& assets) {
        ScreenshotProcessingService::ProcessingResult result;
        // Reports the first screenshot of the batch as failed for network reasons, which leaves it
        // waiting for a retry instead of processed.
        result.networkFailedAssets.append(assets.first());
        return result;
    };
    auto gate = holdNextRun();
    rig->detect({photoShot("p")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    EXPECT_TRUE(machine().hasActiveWork());
    gate->open();
    ASSERT_TRUE(rig->settled());
    runMainThreadTurns();
    ASSERT_EQ(machine().currentState(), ScreenshotMachineState::idle());
    ASSERT_EQ(machine().networkRetryController().pendingCount(), 1);
    EXPECT_FALSE(machine().hasActiveWork());
    // Asks for a reconciliation outright, so the checkpoint survives because of the pending retry
    // and not because nobody tried to clear it.
    machine().reconcileProcessingCheckpoint();
    runMainThreadTurns();
    EXPECT_TRUE(storedCheckpoint().has_value());
    EXPECT_TRUE(machine().activeProcessingCheckpoint().has_value());
    EXPECT_EQ(clearedLines(), 0);
}

TEST_F(StateMachineCheckpointTest, ResumeProgressCountsTheDiscoveredScreenshotsKnownToBeIndexed) {
    rig->launch();
    rig->detect({fileShot("s0.png")});
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(drained());
    const ScreenshotAssetSet five = setOf(shots(5));
    machine().trackResumeCandidates(five); // not resuming: nothing counts
    EXPECT_TRUE(machine().resumeDiscoveredAssetIDs().isEmpty());

    storeText(kStoredText);
    detectInterrupted(machine());
    EXPECT_EQ(machine().resumeProgress(), std::nullopt); // nothing discovered yet
    machine().trackResumeCandidates(five);
    EXPECT_EQ(machine().resumeCompletedAssetIDs(), QSet<QString>{"/shots/s0.png"}); // processed before
    machine().markResumeAssetCompleted("/shots/s1.png");
    machine().markResumeAssetCompleted("/shots/elsewhere.png"); // never discovered
    // Five were discovered, s0 to s4; s0 and s1 are complete, and the undiscovered one adds to
    // neither number.
    EXPECT_EQ(machine().resumeProgress(), (std::pair<std::int64_t, std::int64_t>{2, 5}));
    EXPECT_EQ(machine().statusMessage(), "Resuming — 2 of 5 indexed…");

    // Ineligible screenshots leave both sets and are not counted when they come back.
    machine().markResumeIneligible({"/shots/s1.png", "/shots/s4.png"});
    // Dropping s1 and s4 takes discovered from 5 to 3 and completed from 2 to 1, as only s1 was
    // complete.
    EXPECT_EQ(machine().resumeProgress(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
    machine().trackResumeCandidates(setOf({fileShot("s4.png")}));
    EXPECT_EQ(machine().resumeProgress(), (std::pair<std::int64_t, std::int64_t>{1, 3}));

    // Skip-listed screenshots, and Photos screenshots while the source is off, are left out; the
    // progress is still refreshed.
    Access::addAssetsToSkipList(machine(), {"/shots/s9.png"});
    machine().trackResumeCandidates(setOf({fileShot("s9.png")}));
    rig->photos->enabled = false;
    ScreenshotAssetSet photos;
    for (int i = 0; i < 10; ++i) photos.append(photoShot(QStringLiteral("p%1").arg(i)));
    // Overwrites the progress text, so its return below can come only from the tracking call,
    // which adds nothing to the sets.
    machine().setStatus("Something else");
    machine().trackResumeCandidates(photos);
    EXPECT_EQ(machine().resumeDiscoveredAssetIDs().size(), 3);
    EXPECT_EQ(machine().statusMessage(), "Resuming — 1 of 3 indexed…");
}

// A library's worth is tracked from copies on the pool: the sets, their signals and the status are
// those tracking on the main thread gives, and a change made meanwhile is tracked from.
TEST_F(StateMachineCheckpointTest, ResumeSetsMadeOffTheMainThreadAreThoseTrackingMakesOnIt) {
    ASSERT_NO_FATAL_FAILURE(resumeAfterIndexingS0());
    Access::addAssetsToSkipList(machine(), {"/shots/s9.png"});
    machine().markResumeIneligible({"/shots/s4.png"});
    rig->photos->enabled = false;
    ScreenshotAssetSet assets = setOf(shots(10));
    for (int i = 0; i < 3; ++i) assets.append(photoShot(QStringLiteral("p%1").arg(i)));
    QSignalSpy discovered(&machine(), &ScreenshotStateMachine::resumeDiscoveredAssetIDsChanged);
    QSignalSpy completed(&machine(), &ScreenshotStateMachine::resumeCompletedAssetIDsChanged);

    // Of 13 screenshots, s4 is ineligible, s9 is skip-listed and three are Photos ones with the
    // source off, which leaves 8.
    blockingWait(machine().trackResumeCandidatesOffMainThread(assets));
    QSet<QString> expected;
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) expected.insert(QStringLiteral("/shots/s%1.png").arg(i));
    EXPECT_EQ(machine().resumeDiscoveredAssetIDs(), expected);
    EXPECT_EQ(machine().resumeCompletedAssetIDs(), QSet<QString>{"/shots/s0.png"});
    EXPECT_EQ(machine().statusMessage(), "Resuming — 1 of 8 indexed…");
    // One signal for the whole list, not one for each screenshot.
    EXPECT_EQ(discovered.count(), 1);
    EXPECT_EQ(completed.count(), 1);

    // The same list again changes nothing.
    blockingWait(machine().trackResumeCandidatesOffMainThread(assets));
    EXPECT_EQ(discovered.count(), 1);
    EXPECT_EQ(completed.count(), 1);

    // Declared ineligible while the pool works: left out, as tracking after it leaves it out.
    auto tracking = machine().trackResumeCandidatesOffMainThread(setOf(shots(2, 10)));
    machine().markResumeIneligible({"/shots/s10.png"});
    blockingWait(std::move(tracking));
    expected.insert("/shots/s11.png");
    EXPECT_EQ(machine().resumeDiscoveredAssetIDs(), expected);
    // Eight from before plus s11; s10 was left out.
    EXPECT_EQ(machine().statusMessage(), "Resuming — 1 of 9 indexed…");
}

// An event bringing a library's worth (as the launch's hand-over does) is tracked on the pool, a
// smaller one at once; the run the event starts is not held up by it.
TEST_F(StateMachineCheckpointTest, AnEventOfALibrarysWorthIsTrackedOnThePoolAndASmallerOneAtOnce) {
    ASSERT_NO_FATAL_FAILURE(resumeAfterIndexingS0());
    auto gate = holdNextRun();
    const auto many = static_cast<int>(ScreenshotStateMachine::resumeTrackingOnPoolFrom);

    machine().handle(ScreenshotMachineEvent::assetsDetected(setOf(shots(many)), false));
    // Checked before the event loop is pumped: the pool's result has not been applied yet, which
    // tells this path from tracking at once.
    EXPECT_TRUE(machine().resumeDiscoveredAssetIDs().isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return machine().resumeDiscoveredAssetIDs().size() == many; }));
    EXPECT_EQ(machine().resumeCompletedAssetIDs(), QSet<QString>{"/shots/s0.png"});
    EXPECT_EQ(machine().resumeProgress(), (std::pair<std::int64_t, std::int64_t>{1, many}));

    rig->detect({fileShot("late.png")});
    // Here the set is checked without a wait, so the single screenshot has to be tracked by the
    // time detect returns.
    EXPECT_TRUE(machine().resumeDiscoveredAssetIDs().contains("/shots/late.png"));
    EXPECT_EQ(machine().resumeProgress(), (std::pair<std::int64_t, std::int64_t>{1, many + 1}));
    gate->open();
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(drained());
    EXPECT_FALSE(machine().isResumingInterruptedProcessing());
}

TEST_F(StateMachineCheckpointTest, OnlyScreenshotsTheDateCatalogLacksGetTheirDatesRecorded) {
    // Goes through the store, so s0 is both in the catalog and first in recordedIds. Had the
    // machine recorded it again, the list below would hold it twice.
    blockingWait(store->recordAssetDates({{"/shots/s0.png", std::nullopt, library::AssetDateRecord::SourceKind::folder}}));
    blockingWait(machine().recordMissingAssetDates(setOf(shots(3))));
    EXPECT_EQ(store->recordedIds, (QStringList{"/shots/s0.png", "/shots/s1.png", "/shots/s2.png"}));
    EXPECT_EQ(blockingWait(store->assetDateCatalogSnapshot()).ids, (QSet<QString>{"/shots/s0.png", "/shots/s1.png", "/shots/s2.png"}));

    machine().beginTerminationQuiesce();
    // Asks for s8, which the catalog lacks, so the unchanged count comes from the termination
    // alone.
    blockingWait(machine().recordMissingAssetDates(setOf(shots(1, 8))));
    EXPECT_EQ(store->recordedIds.size(), 3);

    // A catalog that cannot be read records nothing.
    rig = std::make_unique<StateMachineRig>(root(), store);
    // The view takes the table's name and is created without trouble, but reading it fails: abs()
    // of the smallest 64-bit integer has no 64-bit result, and SQLite raises an integer overflow
    // error.
    executeElsewhere(databasePath(), "DROP TABLE asset_dates;"
                                     "CREATE TABLE date_rows (i INTEGER);"
                                     "INSERT INTO date_rows VALUES (1), (2);"
                                     "CREATE VIEW asset_dates AS SELECT abs(-9223372036854775807 - 1) AS asset_id FROM date_rows;");
    blockingWait(machine().recordMissingAssetDates(setOf(shots(1, 7))));
    EXPECT_EQ(store->recordedIds.size(), 3);
}

} // namespace
