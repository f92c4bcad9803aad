/*
 * Checks the state a screenshot state machine keeps beside its main runs: two persisted flags, a
 * skip list, a startup search lock, and its reactions to model readiness and search-improvement
 * notifications. Tests drive the machine through its own calls, a test-access class or posted
 * notifications, then compare log text, signals, settings and status with exact expected values.
 * Many log checks share one pattern: remember the log size as a mark, act, then read what was
 * added after it. Notification effects arrive on a later main-thread turn, so runMainThreadTurns
 * has to come between posting and checking.
 */
#include "support/processing/StateMachineRig.h"

#include "library/AppNotifications.h"
#include "processing/ProcessingLog.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;
using Access = ScreenshotStateMachineTestAccess;
using EventKind = ScreenshotMachineEvent::Kind;
using State = ScreenshotMachineState;

namespace {

// Must match the machine's status text character for character, including the single ellipsis
// character, because it is compared both as a status and, behind "Status: ", as a log line.
const QString kImproving = QStringLiteral("Improving search in the background…");

class StateMachineFlagsTest : public StateMachineRigTest {
protected:
    // A rig with a settings file of its own.
    std::unique_ptr<StateMachineRig> freshRig(const QString& name) {
        // Distinct names keep table rows apart: a flag saved by one row would otherwise still be
        // in the settings when the next row loads them.
        const QString folder = root() + QStringLiteral("/") + name;
        QDir().mkpath(folder);
        return std::make_unique<StateMachineRig>(folder);
    }
    // The mark is a log size taken earlier: with 10 messages then and 12 now, the last two are
    // returned. A mark equal to the current size gives an empty list, which is how the tests prove
    // that a call logged nothing.
    QStringList linesSince(qsizetype mark) const { return logMessages().mid(mark); }
    // With the default mark of 0 the whole log is searched, setup included, so pass a mark where
    // setup may log the same prefix. Log order is kept, which lets callers compare the result with
    // an ordered list.
    QStringList linesStartingWith(const QString& prefix, qsizetype mark = 0) const {
        QStringList out;
        for (const QString& line : linesSince(mark)) {
            if (line.startsWith(prefix)) out << line;
        }
        return out;
    }
    // The center is a parameter because some tests give a second machine a center of its own; a
    // post then reaches that machine without also reaching the rig's.
    void postSearchImprovement(NotificationCenter& center, const QVariantMap& userInfo) {
        center.post(library::AppNotification::searchImprovementStatusDidChange, userInfo);
    }
};

// Plugged in as the fake processing outcome to make a whole run fail: every asset passed in gets
// one blocking failure and nothing is reported as processed. An empty list gives a result without
// failures.
ScreenshotProcessingService::ProcessingResult allFailed(const QList<library::ScreenshotSource>& assets) {
    ScreenshotProcessingService::ProcessingResult result;
    for (const auto& asset : assets) {
        result.failures.append({asset.id(), ProcessingFailure::Stage::query, ProcessingFailure::RetryDisposition::blocking,
                                ProcessingFailure::Reason::of(ProcessingFailure::Reason::Kind::requiredImageUnavailable)});
    }
    return result;
}

// --- persisted flags -------------------------------------------------------------------------------

TEST_F(StateMachineFlagsTest, SettersWriteThroughKeepTheInvariantAndLogTheSavedLines) {
    using Action = std::function<void(ScreenshotStateMachine&)>;
    // The stored pair is what the settings hold before loading. An empty savedInitial or
    // savedReady means the action must leave that key untouched, which differs from saving false.
    // The notification number is the sum over both change signals.
    struct Case {
        const char* name;
        bool storedInitial, storedReady;
        Action action;
        QStringList lines;
        bool initial, ready;
        std::optional<bool> savedInitial, savedReady;
        int notifications;
    };
    const QString initialTrue = "StateMachine: Saved isInitialLoadComplete = true to UserDefaults";
    const QString initialFalse = "StateMachine: Saved isInitialLoadComplete = false to UserDefaults";
    const QString readyTrue = "StateMachine: Saved isSearchIndexReady = true to UserDefaults";
    const QString readyFalse = "StateMachine: Saved isSearchIndexReady = false to UserDefaults";
    const auto setInitial = [](bool value) -> Action { return [value](ScreenshotStateMachine& m) { m.setInitialLoadComplete(value); }; };
    const auto setReady = [](bool value) -> Action { return [value](ScreenshotStateMachine& m) { m.setSearchIndexReady(value); }; };
    // The dependency runs one way: setting initial load pulls search readiness along, while
    // setting search readiness leaves initial load alone. From false/false, setInitial(true) logs
    // two lines and emits two signals, but setReady(true) gives one of each and initial load stays
    // false. Repeating a value also differs: setInitial still logs its line, setReady stays
    // silent.
    const Case cases[] = {
        {"initial load while search is not ready", false, false, setInitial(true), {initialTrue, readyTrue}, true, true, true, true, 2},
        {"initial load again while already complete", true, true, setInitial(true), {initialTrue}, true, true, true, true, 0},
        // Written and logged although unchanged; the search flag follows it down.
        {"not complete again while search is ready", false, true, setInitial(false), {initialFalse, readyFalse}, false, false, false, false, 1},
        {"not complete while nothing is set", false, false, setInitial(false), {initialFalse}, false, false, false, std::nullopt, 0},
        {"search ready alone", false, false, setReady(true), {readyTrue}, false, true, std::nullopt, true, 1},
        {"search ready unchanged", false, true, setReady(true), {}, false, true, std::nullopt, true, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = freshRig(QStringLiteral("row%1").arg(row++));
        // A false entry is not written at all, so the key stays absent. That lets the checks below
        // tell "never saved" from "saved as false".
        if (c.storedInitial) local->settings->setBool(ScreenshotStateMachine::initialLoadCompleteKey, true);
        if (c.storedReady) local->settings->setBool(ScreenshotStateMachine::searchIndexReadyKey, true);
        // Loading comes before the spies and the mark, so neither its "Loaded" log lines nor any
        // change signals it causes are counted as effects of the action.
        Access::loadInitialLoadComplete(local->machine);
        QSignalSpy initialSpy(&local->machine, &ScreenshotStateMachine::isInitialLoadCompleteChanged);
        QSignalSpy readySpy(&local->machine, &ScreenshotStateMachine::isSearchIndexReadyChanged);
        const qsizetype mark = logMessages().size();
        c.action(local->machine);
        EXPECT_EQ(linesSince(mark), c.lines);
        EXPECT_EQ(local->machine.isInitialLoadComplete(), c.initial);
        EXPECT_EQ(local->machine.isSearchIndexReady(), c.ready);
        EXPECT_EQ(initialSpy.count() + readySpy.count(), c.notifications);
        // When the case names no saved value, the key must still hold what was seeded: true if it
        // was stored, otherwise nothing. For "search ready alone" that means no initial-load key
        // exists afterwards.
        EXPECT_EQ(local->settings->boolValue(ScreenshotStateMachine::initialLoadCompleteKey),
                  c.savedInitial ? c.savedInitial : (c.storedInitial ? std::optional(true) : std::nullopt));
        EXPECT_EQ(local->settings->boolValue(ScreenshotStateMachine::searchIndexReadyKey),
                  c.savedReady ? c.savedReady : (c.storedReady ? std::optional(true) : std::nullopt));
    }
}

// Loading does not apply the coupling the setters apply. A stored true/false pair is kept as it
// is, although setInitialLoadComplete(true) would have raised the search flag too. Missing keys
// read as false, and the initial-load line is logged before the search line.
TEST_F(StateMachineFlagsTest, LoadingTakesTheStoredPairAsItIs) {
    struct Case {
        std::optional<bool> initial, ready;
    };
    const Case cases[] = {{std::nullopt, std::nullopt}, {true, false}, {false, true}, {true, true}};
    int row = 0;
    for (const Case& c : cases) {
        auto local = freshRig(QStringLiteral("load%1").arg(row++));
        if (c.initial) local->settings->setBool(ScreenshotStateMachine::initialLoadCompleteKey, *c.initial);
        if (c.ready) local->settings->setBool(ScreenshotStateMachine::searchIndexReadyKey, *c.ready);
        const qsizetype mark = logMessages().size();
        Access::loadInitialLoadComplete(local->machine);
        const bool initial = c.initial.value_or(false);
        const bool ready = c.ready.value_or(false);
        // The row number was already advanced when the rig was made, so a failure labelled 1
        // belongs to the folder load0.
        EXPECT_EQ(local->machine.isInitialLoadComplete(), initial) << row;
        EXPECT_EQ(local->machine.isSearchIndexReady(), ready) << row;
        EXPECT_EQ(linesSince(mark), (QStringList{"StateMachine: Loaded isInitialLoadComplete = " + ProcessingLog::boolText(initial) + " from UserDefaults",
                                                  "StateMachine: Loaded isSearchIndexReady = " + ProcessingLog::boolText(ready) + " from UserDefaults"}))
            << row;
    }
}

// The first number counts the ids handed over, known or not; the total counts distinct ids.
// Passing the same three twice logs 3 and 3 both times, and then c with the new d logs 2 passed
// and a total of 4.
TEST_F(StateMachineFlagsTest, TheSkipListLineCountsTheIdsPassedAndTheTotal) {
    Access::addAssetsToSkipList(machine(), {"/shots/a.png", "/shots/b.png", "photos://c"});
    Access::addAssetsToSkipList(machine(), {"/shots/a.png", "/shots/b.png", "photos://c"});
    Access::addAssetsToSkipList(machine(), {"photos://c", "photos://d"});
    EXPECT_EQ(linesStartingWith("Added "), (QStringList{"Added 3 assets to skip list (total: 3)", "Added 3 assets to skip list (total: 3)",
                                                        "Added 2 assets to skip list (total: 4)"}));
    for (const SystemLogEntry& entry : logEntries()) {
        if (entry.message.startsWith("Added ")) {
            EXPECT_EQ(entry.type, SystemLogType::info);
        }
    }
    // The id is looked up in the rig's ledger, so the machine has to write to that shared ledger
    // and not to a private set.
    EXPECT_TRUE(rig->ledger->skippedAssets->contains("photos://d"));
}

// --- startup search lock ---------------------------------------------------------------------------

TEST_F(StateMachineFlagsTest, EveryReasonUnlocksTheStartupSearchOnce) {
    using Drive = std::function<void(StateMachineRig&, const QString& reason)>;
    // The reason is the expected text in the unlock line. Drives that call unlock or refresh also
    // pass it in; the others ignore the argument, because there the machine has to produce the
    // text by itself.
    struct Case {
        const char* name;
        Drive drive;
        QString reason;
    };
    // The lock has to come first, since tracking a batch while unlocked does nothing. An empty set
    // is a case of its own: tracking it releases the lock at once.
    const auto lockAndTrack = [](StateMachineRig& r, const QSet<QString>& ids) {
        r.machine.lockStartupSearch();
        r.machine.trackStartupSearchBatch(ids);
    };
    // The Photos view model and the import router pass their reasons themselves.
    const Drive unlockTracked = [lockAndTrack](StateMachineRig& r, const QString& reason) {
        lockAndTrack(r, {"photos://p"});
        r.machine.unlockStartupSearch(reason);
    };
    // Neither id has a run in flight here, so the refresh drops both and, with nothing left to
    // wait for, unlocks with the given reason.
    const Drive refreshTracked = [lockAndTrack](StateMachineRig& r, const QString& reason) {
        lockAndTrack(r, {"photos://p", "photos://q"});
        r.machine.refreshStartupSearchLock(reason);
    };
    // The machine's own runs pass theirs when the tracked screenshot's run ends.
    const auto runTracked = [lockAndTrack](StateMachineRig& r, bool isInitial) {
        // The shot is put in the library first, so that the id being tracked is the one the
        // detected screenshot carries. A failed ASSERT inside these lambdas leaves only the
        // lambda; the checks in the loop below still run.
        const library::ScreenshotSource shot = r.photoInLibrary("p");
        lockAndTrack(r, {shot.id()});
        r.detect({shot}, isInitial);
        ASSERT_TRUE(r.settled());
    };
    const Case cases[] = {
        {"the first batch is empty", [lockAndTrack](StateMachineRig& r, const QString&) { lockAndTrack(r, {}); },
         "first live iCloud batch had no new assets to process"},
        {"the launch fetch ended without a batch", unlockTracked, "startup iCloud fetch exited before the first live batch arrived"},
        {"the fetch session was invalidated", unlockTracked, "Photos fetch session invalidated"},
        {"the tracked screenshots were deleted", refreshTracked, "tracked startup-batch assets were deleted"},
        {"re-keyed screenshots were validated", refreshTracked, "possible iCloud rekeys finished content validation"},
        {"the first live batch was processed", [runTracked](StateMachineRig& r, const QString&) { runTracked(r, true); },
         "first live iCloud batch finished processing"},
        {"a queued first-batch screenshot was processed",
         [runTracked](StateMachineRig& r, const QString&) {
             // This run is detected as not initial, and that selects the "queued first-batch"
             // reason instead of the "first live batch" one used for an initial run.
             r.machine.setInitialLoadComplete(true);
             runTracked(r, false);
         },
         "queued first-batch iCloud assets finished processing"},
        {"the first-batch run failed",
         [runTracked](StateMachineRig& r, const QString&) {
             // The outcome has to be replaced before detection starts the run. The tracked id then
             // ends in a failure, and search must still unlock, with the error reason, instead of
             // staying locked.
             r.processing->outcome = allFailed;
             runTracked(r, true);
         },
         "first-batch processing attempt exited with an error"},
        {"the tracked screenshot was indexed already",
         [lockAndTrack](StateMachineRig& r, const QString&) {
             // The first run must settle before the lock is taken, so that the screenshot is
             // already indexed when it becomes tracked. The second detection then has nothing to
             // process, and the lock has to be released without a run.
             const library::ScreenshotSource shot = r.photoInLibrary("p");
             r.detect({shot});
             ASSERT_TRUE(r.settled());
             lockAndTrack(r, {shot.id()});
             r.detect({shot});
             ASSERT_TRUE(r.settled());
         },
         "tracked startup-batch assets were already indexed before processing began"},
    };
    const QString unlocked = QStringLiteral("StateMachine: Unlocked startup search (");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig local(root());
        local.launch();
        // Taken after launch, so the counts below cover just the drive: exactly one lock line and
        // one unlock line. A second unlock line would mean two paths released the same lock.
        const qsizetype mark = logMessages().size();
        c.drive(local, c.reason);
        runMainThreadTurns();
        EXPECT_EQ(linesStartingWith("StateMachine: Locked search until the first live iCloud batch finishes", mark).size(), 1);
        EXPECT_EQ(linesStartingWith(unlocked, mark), QStringList{unlocked + c.reason + ")"});
        EXPECT_FALSE(local.machine.isStartupSearchBatchPending());
        EXPECT_TRUE(local.machine.startupSearchTrackedAssetIds().isEmpty());
        // Nothing left to unlock: silent.
        const qsizetype after = logMessages().size();
        local.machine.unlockStartupSearch("Photos fetch session invalidated");
        local.machine.refreshStartupSearchLock("tracked startup-batch assets were deleted");
        EXPECT_EQ(linesSince(after), QStringList{});
    }
}

// Follows one lock through its life: two ids are tracked, a refresh drops the one without work,
// and the end of the remaining run unlocks search. The unlock reason then comes from the run, not
// from the earlier refresh.
TEST_F(StateMachineFlagsTest, ALockTracksItsBatchAndARefreshKeepsTheIdStillInFlight) {
    rig->launch();
    machine().trackStartupSearchBatch({"/shots/a.png"}); // not locked: nothing happens
    EXPECT_TRUE(machine().startupSearchTrackedAssetIds().isEmpty());

    QSignalSpy tracked(&machine(), &ScreenshotStateMachine::startupSearchTrackedAssetIdsChanged);
    machine().lockStartupSearch();
    EXPECT_EQ(tracked.count(), 1); // announced although the set was already empty
    machine().trackStartupSearchBatch({"/shots/a.png", "/shots/b.png"});
    EXPECT_EQ(logged("StateMachine: Tracking 2 first-batch asset(s) before unlocking search"), 1);

    // The gate holds the run open, so a.png is in flight for certain when the refresh happens.
    // Without it the run could finish first, and the refresh would find nothing to keep.
    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    rig->processing->processGate = gate;
    rig->detect({fileShot("a.png")});
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    // This mark serves two checks: no unlock line right after the refresh, and exactly one once
    // the gate has opened.
    const qsizetype mark = logMessages().size();
    machine().refreshStartupSearchLock("tracked startup-batch assets were deleted");
    EXPECT_EQ(machine().startupSearchTrackedAssetIds(), QSet<QString>{"/shots/a.png"});
    EXPECT_TRUE(machine().isStartupSearchBatchPending());
    EXPECT_TRUE(linesStartingWith("StateMachine: Unlocked", mark).isEmpty());

    gate->open();
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(linesStartingWith("StateMachine: Unlocked", mark),
              QStringList{"StateMachine: Unlocked startup search (queued first-batch iCloud assets finished processing)"});
    // Locking again starts over with nothing tracked.
    machine().lockStartupSearch();
    machine().trackStartupSearchBatch({"/shots/c.png"});
    machine().lockStartupSearch();
    EXPECT_TRUE(machine().isStartupSearchBatchPending());
    EXPECT_TRUE(machine().startupSearchTrackedAssetIds().isEmpty());
}

// A move replaces an id only where the old one is present. Moving absent.png must not add
// never.png, and other.png stays untouched. The resume ids are a separate set, filled after the
// first move, so the last call shows that they are moved as well.
TEST_F(StateMachineFlagsTest, ARenameMovesTheTrackedIdAndTheResumeIds) {
    machine().lockStartupSearch();
    machine().trackStartupSearchBatch({"/shots/old.png", "/shots/other.png"});
    Access::moveStartupAndResumeTracking(machine(), "/shots/old.png", "/shots/new.png");
    Access::moveStartupAndResumeTracking(machine(), "/shots/absent.png", "/shots/never.png");
    EXPECT_EQ(machine().startupSearchTrackedAssetIds(), (QSet<QString>{"/shots/new.png", "/shots/other.png"}));
    machine().markResumeIneligible({"/shots/old.png"});
    Access::moveStartupAndResumeTracking(machine(), "/shots/old.png", "/shots/new.png");
    EXPECT_EQ(machine().resumeIneligibleAssetIDs(), QSet<QString>{"/shots/new.png"});
}

// --- observed inputs -------------------------------------------------------------------------------

TEST_F(StateMachineFlagsTest, ModelsLoadedIsSentOnlyOnAnEdgeToReady) {
    // The changes are announcements made after creation, in order. An event is due only when
    // readiness goes from false to true: starting ready, {false, true} gives one, while starting
    // not ready, {true, true} also gives one because the repeat is no edge.
    struct Case {
        const char* name;
        bool readyAtCreation;
        std::vector<bool> changes;
        qsizetype events;
    };
    const Case cases[] = {
        {"ready at creation", true, {}, 0},
        {"ready at creation, announced again", true, {true}, 0},
        {"not ready, never changes", false, {}, 0},
        {"not ready, then ready", false, {true}, 1},
        {"not ready, then ready twice", false, {true, true}, 1},
        {"ready, not ready, ready", true, {false, true}, 1},
        {"not ready, ready, not ready, ready", false, {true, false, true}, 2},
    };
    const QString sent = QStringLiteral("StateMachine: initializing + modelsLoaded");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto readiness = std::make_shared<FakeReadiness>();
        // Set directly and before the machine exists, so it is the starting state and not an
        // announcement. A machine created with ready models must send no event for it.
        readiness->ready = c.readyAtCreation;
        ScreenshotStateMachineDependencies dependencies = rig->dependencies();
        dependencies.modelReadiness = readiness;
        NotificationCenter center;
        const qsizetype mark = logMessages().size();
        {
            // The inner scope destroys the machine before the lines are counted. It is never sent
            // a launch event, which is why the expected line names the initializing state each
            // time, even for the second edge.
            ScreenshotStateMachine local(dependencies, std::make_shared<ScreenshotWorkLedger>(), nullptr, rig->settings, rig->clock,
                                         {&center, true});
            runMainThreadTurns();
            for (const bool ready : c.changes) {
                readiness->setReady(ready);
                runMainThreadTurns();
            }
        }
        EXPECT_EQ(logMessages().mid(mark).count(sent), c.events);
    }
}

TEST_F(StateMachineFlagsTest, OnlyABoolPendingWorkValueReachesTheFlagOnALaterTurn) {
    // The text "true" and the number 1 would both convert to true in a QVariant, so these entries
    // demand a check of the stored type, not a conversion. The last entry is a real bool, but it
    // equals the current value and therefore must not emit the change signal.
    const std::vector<QVariantMap> ignored{
        {},
        {{"hasPendingWork", "true"}},
        {{"hasPendingWork", 1}},
        {{"pendingWork", true}},
        {{"hasPendingWork", false}},
    };
    QSignalSpy spy(&machine(), &ScreenshotStateMachine::isDeferredSearchImprovementPendingChanged);
    for (const QVariantMap& userInfo : ignored) {
        postSearchImprovement(rig->notifications, userInfo);
        runMainThreadTurns();
    }
    EXPECT_FALSE(machine().isDeferredSearchImprovementPending());
    EXPECT_EQ(spy.count(), 0);

    postSearchImprovement(rig->notifications, {{"hasPendingWork", true}});
    EXPECT_FALSE(machine().isDeferredSearchImprovementPending()); // never inside the notification
    runMainThreadTurns();
    EXPECT_TRUE(machine().isDeferredSearchImprovementPending());
    EXPECT_EQ(spy.count(), 1);
}

// The second notification option is false here, so even a well-formed post on the machine's own
// center must leave the flag alone.
TEST_F(StateMachineFlagsTest, SearchImprovementIsObservedOnlyWhenAskedFor) {
    NotificationCenter center;
    ScreenshotStateMachine local(rig->dependencies(), std::make_shared<ScreenshotWorkLedger>(), nullptr, rig->settings, rig->clock,
                                 {&center, false});
    postSearchImprovement(center, {{"hasPendingWork", true}});
    runMainThreadTurns();
    EXPECT_FALSE(local.isDeferredSearchImprovementPending());
}

// The post queues work for a later turn, and the machine is destroyed in between. The rig's
// machine serves as the control: it logs the improving text once, and that count must still be 1
// at the end.
TEST_F(StateMachineFlagsTest, AMachineGoneBeforeTheTaskRunsIsNotCalled) {
    const QString improving = "Status: " + kImproving;
    // A machine that lives shows the improving text on the next turn.
    rig->launch();
    postSearchImprovement(rig->notifications, {{"hasPendingWork", true}});
    runMainThreadTurns();
    ASSERT_EQ(logged(improving), 1);

    NotificationCenter center;
    auto local = std::make_unique<ScreenshotStateMachine>(rig->dependencies(), std::make_shared<ScreenshotWorkLedger>(), nullptr,
                                                          rig->settings, rig->clock, ScreenshotStateMachine::NotificationOptions{&center, true});
    // Launching brings this machine to the resting "Ready" status, in which the improving text
    // would be shown. Without this step the unchanged count would prove nothing.
    local->handle(ScreenshotMachineEvent::of(EventKind::appLaunched));
    runMainThreadTurns();
    ASSERT_EQ(local->statusMessage(), "Ready");
    postSearchImprovement(center, {{"hasPendingWork", true}});
    // The order matters: the reset comes after the post but before the next turn, so the queued
    // work finds its machine gone.
    local.reset();
    runMainThreadTurns();
    EXPECT_EQ(logged(improving), 1);
}

TEST_F(StateMachineFlagsTest, TheDeferredImprovementRefreshesOnlyARestingStatusInReadyOrIdle) {
    // Both the state and the shown text decide. The ready state showing "Processing 3
    // screenshots…" is not refreshed, and neither is idle showing an error, so progress and error
    // texts are not overwritten.
    struct Case {
        const char* name;
        std::function<void(StateMachineRig&)> setUp;
        State state;
        QString status;
        bool refreshed;
    };
    const Case cases[] = {
        {"ready showing Ready", [](StateMachineRig& r) { r.launch(); }, State::ready(), "Ready", true},
        {"idle showing Ready",
         [](StateMachineRig& r) {
             r.launch();
             r.detect({fileShot("a.png")});
             ASSERT_TRUE(r.settled());
         },
         State::idle(), "Ready", true},
        {"idle showing an error",
         [](StateMachineRig& r) {
             r.launch();
             r.machine.handle(ScreenshotMachineEvent::processingFailed("boom", {}));
             r.machine.showTransientStatus("Error: boom", ScreenshotStateMachine::transientStatusSeconds);
         },
         State::idle(), "Error: boom", false},
        {"ready showing a processing text",
         [](StateMachineRig& r) {
             r.launch();
             r.machine.setStatus("Processing 3 screenshots…");
         },
         State::ready(), "Processing 3 screenshots…", false},
        {"initializing with no status", [](StateMachineRig&) {}, State::initializing(), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateMachineRig local(root());
        c.setUp(local);
        ASSERT_EQ(local.machine.currentState(), c.state);
        ASSERT_EQ(local.machine.statusMessage(), c.status);
        // Time is moved on before the post because the clock is a fake one: an update at an
        // unchanged time would leave lastUpdated equal and look like no refresh.
        local.clock->advance(std::chrono::seconds(1));
        const QDateTime before = local.machine.lastUpdated();
        postSearchImprovement(local.notifications, {{"hasPendingWork", true}});
        runMainThreadTurns();
        // The flag is raised in every case, including those whose status text must stay as it was;
        // only the display depends on state and text.
        EXPECT_TRUE(local.machine.isDeferredSearchImprovementPending());
        EXPECT_EQ(local.machine.statusMessage(), c.refreshed ? kImproving : c.status);
        EXPECT_EQ(local.machine.lastUpdated() != before, c.refreshed);
        if (!c.refreshed) continue;
        EXPECT_EQ(local.machine.lastUpdated(), local.clock->wallNow());
        // Back to the resting text when the work is done.
        postSearchImprovement(local.notifications, {{"hasPendingWork", false}});
        runMainThreadTurns();
        EXPECT_EQ(local.machine.statusMessage(), "Ready");
    }
}

} // namespace
