#include "sources/PhotosImportCoordinator.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoAssetQuery.h"
#include "processing/ActiveProcessingCheckpoint.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/TestImages.h"
#include "support/processing/StateMachineRig.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;
using glimmerdeck::test::TestGate;
using processing::test::bandedPicture;
using processing::test::fileShot;
using processing::test::idsOf;
using processing::test::ProcessingLogTest;
using processing::test::pumpUntil;
using processing::test::runMainThreadTurns;
using processing::test::shots;
using processing::test::StateMachineRig;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using processing::ScreenshotWorkLedger;

const QString observation = QStringLiteral("Photos library observation");

// A Photos screenshot taken `second` seconds into 2024: its metadata fingerprint follows the time.
ScreenshotSource importedPhoto(const QString& localIdentifier, qint64 second = 0) {
    library::PhotosAsset asset;
    asset.localIdentifier = localIdentifier;
    asset.creationDate = QDateTime::fromSecsSinceEpoch(1'704'067'200 + second, QTimeZone::utc());
    asset.pixelWidth = 2880;
    asset.pixelHeight = 1800;
    return ScreenshotSource(asset);
}

QString fingerprintOf(const ScreenshotSource& screenshot) { return screenshot.photosAsset()->revisionToken(); }

ScreenshotSourceSet batch(const std::vector<ScreenshotSource>& screenshots) {
    ScreenshotSourceSet set;
    for (const auto& screenshot : screenshots) set.append(screenshot);
    return set;
}

QString folderMadeAt(const QString& path) {
    QDir().mkpath(path);
    return path;
}

// Keeps the answer of a wait once it ends (at once when it never sleeps).
QCoro::Task<> keepAnswer(QCoro::Task<bool> wait, std::optional<bool>& answer) { answer = co_await std::move(wait); }

// What the coordinator asks of the library that owns it, as plain state: the Photos switch, the state
// machine, and each change call it was handed (with the thread it ran on). The coordinator is made on
// first use, over `photosDependencies`.
struct OwningLibrary {
    PhotosImportCoordinator& photosImportCoordinator() {
        if (!photosCoordinator) {
            photosCoordinator = std::make_unique<PhotosImportCoordinator>(
                PhotosImportCoordinator::Library{
                    .handlePhotosLibraryChange =
                        [this] {
                            calls << QStringLiteral("handlePhotosLibraryChange");
                            photosChangeThreads.push_back(QThread::currentThread());
                        },
                    .stateMachine = [this] { return machine; },
                    .isPhotosLibraryEnabled = [this] { return photosEnabled; },
                },
                photosDependencies);
        }
        return *photosCoordinator;
    }

    bool photosEnabled = false;
    QPointer<processing::ScreenshotStateMachine> machine;
    QStringList calls;
    std::vector<QThread*> photosChangeThreads;
    PhotosImportCoordinator::Dependencies photosDependencies;
    std::unique_ptr<PhotosImportCoordinator> photosCoordinator;
};

// A real state machine over the real processing runner, in its first state (so the batches it is
// sent wait in its queue), and the library whose Photos import coordinator routes to it, with Photos
// import switched on in the library and in the coordinator's own settings.
struct ImportStage {
    ImportStage(const QString& root, std::shared_ptr<Clock> clock)
        : rig(folderMadeAt(root)), settings(std::make_shared<Settings>(root + QStringLiteral("/coordinator.ini"))) {
        settings->setBool(PhotosProviderLibraryService::enabledKey, true);
        owner.photosEnabled = true;
        owner.machine = &rig.machine;
        owner.photosDependencies = {settings, std::move(clock), nullptr};
    }
    // The coordinator goes first: its deferred work then ends without effect.
    ~ImportStage() {
        owner.photosCoordinator.reset();
        runMainThreadTurns();
    }

    PhotosImportCoordinator& coordinator() { return owner.photosImportCoordinator(); }
    ScreenshotWorkLedger& ledger() { return *rig.ledger; }
    // The screenshots the machine was sent, in its queue, without those the coordinator reserved.
    QStringList queuedByMachine() {
        QStringList ids;
        for (const auto& asset : ledger().pendingAssets) {
            if (!ledger().pendingOrProcessingIDs.contains(asset.id())) ids << asset.id();
        }
        return ids;
    }
    // Photos screenshots the library can show, so that the runner's preflight loads and hashes them.
    void showInLibrary(const std::vector<ScreenshotSource>& screenshots) {
        int seed = 0;
        for (const auto& screenshot : screenshots) rig.photosLibrary->add(*screenshot.photosAsset(), bandedPicture(++seed));
    }
    bool validationEnded() { return pumpUntil([this] { return !coordinator().fingerprintValidationTask(); }); }

    StateMachineRig rig;
    std::shared_ptr<Settings> settings;
    OwningLibrary owner;
};

class PhotosImportCoordinatorTest : public ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        stage = std::make_unique<ImportStage>(path(QStringLiteral("stage")), clock);
    }
    void TearDown() override {
        stage.reset();
        ProcessingLogTest::TearDown();
    }

    PhotosImportCoordinator& coordinator() { return stage->coordinator(); }
    ScreenshotWorkLedger& ledger() { return stage->ledger(); }
    QStringList linesStartingWith(const QString& prefix) const {
        QStringList lines;
        for (const QString& message : logMessages()) {
            if (message.startsWith(prefix)) lines << message;
        }
        return lines;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ImportStage> stage;
};

TEST_F(PhotosImportCoordinatorTest, RoutingDropsWhatTheLedgerKnowsAndSendsTheRestToTheMachine) {
    const ScreenshotSource processed = importedPhoto(QStringLiteral("P1"), 1);
    const ScreenshotSource embedded = importedPhoto(QStringLiteral("P2"), 2);
    const ScreenshotSource fresh = importedPhoto(QStringLiteral("P3"), 3);
    const ScreenshotSource file = fileShot(QStringLiteral("shot.png"));
    const struct {
        const char* context;
        std::vector<ScreenshotSource> assets;
        bool hasMachine;
        int routed;
        QStringList lines;
        QStringList queued;
    } cases[] = {
        {"Empty batch", {}, true, 0, {}, {}},
        {"All known",
         {processed, embedded},
         true,
         0,
         {"All known: Skipped 2 already-processed screenshots", "All known: All 2 screenshots already processed by ID"},
         {}},
        {"Some known",
         {processed, fresh, file},
         true,
         2,
         {"Some known: Skipped 1 already-processed screenshots",
          "Some known: Queued 2 screenshot(s) for iCloud processing (0 possible rekey(s) require content validation)"},
         {fresh.id(), file.id()}},
        {"None known",
         {fresh},
         true,
         1,
         {"None known: Queued 1 screenshot(s) for iCloud processing (0 possible rekey(s) require content validation)"},
         {fresh.id()}},
        {"No machine", {fresh, file}, false, 0, {"No machine: 2 screenshots loaded but no state machine"}, {}},
    };
    for (const auto& c : cases) {
        const QString context = QString::fromLatin1(c.context);
        ImportStage here(path(context), clock);
        here.ledger().processedAssetIDs = {processed.id()};
        here.ledger().knownEmbeddingIDs = {embedded.id()};
        if (!c.hasMachine) here.owner.machine = nullptr;
        EXPECT_EQ(here.coordinator().routeAssetsToStateMachine(batch(c.assets), 4, nullptr, context), c.routed) << c.context;
        EXPECT_EQ(linesStartingWith(context), c.lines) << c.context;
        EXPECT_EQ(here.queuedByMachine(), c.queued) << c.context;
    }
    // In the library category: the warning as a platform error line that is not reported, the rest as debug.
    static const QRegularExpression coordinatorLine(QStringLiteral("^(All known|Some known|None known|No machine): "));
    int coordinatorLines = 0;
    for (const SystemLogEntry& entry : logEntries()) {
        if (!coordinatorLine.match(entry.message).hasMatch()) continue;
        ++coordinatorLines;
        EXPECT_EQ(entry.category, QStringLiteral("library")) << entry.message.toStdString();
        const bool warning = entry.message.startsWith(QStringLiteral("No machine: "));
        EXPECT_EQ(entry.type, warning ? SystemLogType::error : SystemLogType::debug) << entry.message.toStdString();
    }
    EXPECT_EQ(coordinatorLines, 6);
    EXPECT_TRUE(reportedErrors().isEmpty());
}

TEST_F(PhotosImportCoordinatorTest, PossibleRekeysShareAMetadataFingerprintWithAnotherScreenshot) {
    const ScreenshotSource a = importedPhoto(QStringLiteral("A"), 10);
    const ScreenshotSource twinOfA = importedPhoto(QStringLiteral("B"), 10); // another id, the same time and size
    const ScreenshotSource other = importedPhoto(QStringLiteral("C"), 11);
    const struct {
        const char* name;
        std::vector<std::vector<ScreenshotSource>> batches;
        bool ledgerKnowsA;
        bool forgetBetweenBatches;
        std::vector<int> possibleRekeys; // per batch
    } cases[] = {
        {"a new fingerprint", {{a, other}}, false, false, {0}},
        {"a twin in the same batch", {{a, twinOfA}}, false, false, {1}},
        {"a twin in a later batch", {{a}, {twinOfA}}, false, false, {0, 1}},
        {"the same screenshot again", {{a}, {a}}, false, false, {0, 0}},
        {"a fingerprint the ledger knows", {{a}}, true, false, {1}},
        {"a twin after the record was emptied", {{a}, {twinOfA}}, false, true, {0, 0}},
        {"files", {{fileShot(QStringLiteral("x.png")), fileShot(QStringLiteral("y.png"))}}, false, false, {0}},
    };
    for (const auto& c : cases) {
        ImportStage here(path(QString::fromLatin1(c.name)), clock);
        if (c.ledgerKnowsA) here.ledger().knownMetadataFingerprints = {fingerprintOf(a)};
        std::vector<int> counted;
        for (std::size_t index = 0; index < c.batches.size(); ++index) {
            if (index > 0 && c.forgetBetweenBatches) here.coordinator().stopFetchingAndObserving();
            const QString context = QStringLiteral("%1 #%2").arg(QString::fromLatin1(c.name)).arg(index);
            here.coordinator().routeAssetsToStateMachine(batch(c.batches[index]), 1, nullptr, context);
            const QStringList queued = linesStartingWith(context + QStringLiteral(": Queued "));
            ASSERT_EQ(queued.size(), 1) << c.name;
            static const QRegularExpression rekeys(QStringLiteral("\\((\\d+) possible rekey"));
            counted.push_back(rekeys.match(queued.first()).captured(1).toInt());
        }
        EXPECT_EQ(counted, c.possibleRekeys) << c.name;
    }
}

TEST_F(PhotosImportCoordinatorTest, APossibleRekeyIsReservedOnceAndTheRestGoesStraightToTheMachine) {
    const ScreenshotSource queued = importedPhoto(QStringLiteral("Q"), 20);
    const ScreenshotSource handedOut = importedPhoto(QStringLiteral("H"), 21);
    const ScreenshotSource rekey = importedPhoto(QStringLiteral("R"), 22);
    const ScreenshotSource plain = importedPhoto(QStringLiteral("N"), 23);
    ledger().knownMetadataFingerprints = {fingerprintOf(queued), fingerprintOf(handedOut), fingerprintOf(rekey)};
    ledger().pendingAssets.append(queued);
    ledger().pendingOrProcessingIDs = {handedOut.id()};

    EXPECT_EQ(coordinator().routeAssetsToStateMachine(batch({queued, handedOut, rekey, plain}), 3, nullptr, observation), 4);
    EXPECT_EQ(linesStartingWith(observation),
              QStringList{"Photos library observation: Queued 4 screenshot(s) for iCloud processing (3 possible rekey(s) "
                          "require content validation)"});
    // Only the new possible rekey is reserved; the one the machine was sent waits after it.
    EXPECT_EQ(idsOf(ledger().pendingAssets), (QStringList{queued.id(), rekey.id(), plain.id()}));
    EXPECT_EQ(ledger().pendingOrProcessingIDs, (QSet<QString>{handedOut.id(), rekey.id()}));
    ASSERT_TRUE(coordinator().fingerprintValidationTask());

    // All possible rekeys already held: no validation is queued for them.
    ImportStage held(path(QStringLiteral("held")), clock);
    held.ledger().knownMetadataFingerprints = {fingerprintOf(queued)};
    held.ledger().pendingAssets.append(queued);
    EXPECT_EQ(held.coordinator().routeAssetsToStateMachine(batch({queued}), 3, nullptr, observation), 1);
    EXPECT_FALSE(held.coordinator().fingerprintValidationTask());
    EXPECT_EQ(idsOf(held.ledger().pendingAssets), QStringList{queued.id()});
    EXPECT_TRUE(held.ledger().pendingOrProcessingIDs.isEmpty());
}

TEST_F(PhotosImportCoordinatorTest, RoutingToAnotherMachineWithdrawsTheEarlierReservationsFirst) {
    ImportStage second(path(QStringLiteral("second")), clock);
    const ScreenshotSource first = importedPhoto(QStringLiteral("F"), 30);
    const ScreenshotSource later = importedPhoto(QStringLiteral("L"), 31);
    ledger().knownMetadataFingerprints = {fingerprintOf(first)};
    second.ledger().knownMetadataFingerprints = {fingerprintOf(later)};

    coordinator().routeAssetsToStateMachine(batch({first}), 1, nullptr, observation);
    ASSERT_EQ(ledger().pendingOrProcessingIDs, QSet<QString>{first.id()});
    coordinator().routeAssetsToStateMachine(batch({later}), 2, &second.rig.machine, observation);

    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_EQ(second.ledger().pendingOrProcessingIDs, QSet<QString>{later.id()});
    EXPECT_EQ(idsOf(second.ledger().pendingAssets), QStringList{later.id()});

    // Only the later request is validated, by the machine it was routed to.
    ASSERT_TRUE(stage->validationEnded());
    EXPECT_EQ(stage->rig.photosLibrary->loads.size(), 0);
    EXPECT_EQ(second.queuedByMachine(), QStringList{later.id()});
    EXPECT_TRUE(second.ledger().pendingOrProcessingIDs.isEmpty());
    EXPECT_TRUE(stage->queuedByMachine().isEmpty());
}

TEST_F(PhotosImportCoordinatorTest, ValidationRunsThroughTheRunnerInChunksOf12AndRecordsMigrations) {
    std::vector<ScreenshotSource> shots;
    for (int index = 0; index < 25; ++index) shots.push_back(importedPhoto(QStringLiteral("P%1").arg(index, 2, 10, QLatin1Char('0'))));
    stage->showInLibrary(shots);
    StateMachineRig& rig = stage->rig;
    ledger().knownMetadataFingerprints = {fingerprintOf(shots[0])};
    ledger().processedAssetIDs = {QStringLiteral("photos://OLD-A"), QStringLiteral("photos://OLD-B")};
    // The runner recognises the third and the fifteenth by content as screenshots processed before.
    rig.stores->lookupAnswers.resize(25);
    rig.stores->lookupAnswers[2] = QStringLiteral("photos://OLD-A");
    rig.stores->lookupAnswers[14] = QStringLiteral("photos://OLD-B");
    rig.stores->identitiesMove = true;
    // An interrupted session is being resumed, and search waits for the two to settle.
    rig.persistence->checkpoint = processing::ActiveProcessingCheckpoint::begin(rig.clock->wallNow());
    blockingWait(processing::ScreenshotStateMachineTestAccess::detectInterruptedSession(rig.machine));
    ASSERT_TRUE(rig.machine.isResumingInterruptedProcessing());
    rig.machine.lockStartupSearch();
    rig.machine.trackStartupSearchBatch({shots[2].id(), shots[14].id()});
    // How many screenshots are reserved when each one is loaded for its content fingerprint.
    std::vector<qsizetype> reservedAtLoad;
    rig.photosLibrary->beforeLoad = [&](const QString&) { reservedAtLoad.push_back(ledger().pendingOrProcessingIDs.size()); };

    EXPECT_EQ(coordinator().routeAssetsToStateMachine(batch(shots), 7, nullptr, observation), 25);
    EXPECT_EQ(ledger().pendingOrProcessingIDs.size(), 25);
    ASSERT_TRUE(stage->validationEnded());

    QStringList localIdentifiers;
    for (const auto& shot : shots) localIdentifiers << shot.photosAsset()->localIdentifier;
    EXPECT_EQ(rig.photosLibrary->loads, localIdentifiers);
    std::vector<qsizetype> expectedReserved(12, 25);
    expectedReserved.insert(expectedReserved.end(), 12, 13);
    expectedReserved.push_back(1);
    EXPECT_EQ(reservedAtLoad, expectedReserved);
    EXPECT_EQ(logMessages().filter(QStringLiteral("iCloud batch 7 detected")),
              (QStringList{" iCloud batch 7 detected during initialization, queueing 11 assets (0 duplicates filtered)",
                           " iCloud batch 7 detected during initialization, queueing 11 assets (0 duplicates filtered)",
                           " iCloud batch 7 detected during initialization, queueing 1 assets (0 duplicates filtered)"}));
    EXPECT_EQ(rig.stores->identityMoves,
              (QStringList{"photos://OLD-A > photos://P02", "photos://OLD-B > photos://P14"}));
    EXPECT_EQ(linesStartingWith(observation + QStringLiteral(": Migrated")),
              (QStringList{"Photos library observation: Migrated 1 rekeyed screenshot(s) after content validation",
                           "Photos library observation: Migrated 1 rekeyed screenshot(s) after content validation"}));

    // The two moved screenshots are done; every other one waits in the machine's queue, unreserved.
    QStringList rest = idsOf(shots);
    rest.removeAll(shots[2].id());
    rest.removeAll(shots[14].id());
    EXPECT_EQ(stage->queuedByMachine(), rest);
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    for (const auto& moved : {shots[2], shots[14]}) {
        EXPECT_TRUE(ledger().processedAssetIDs.contains(moved.id()));
        EXPECT_TRUE(ledger().knownEmbeddingIDs.contains(moved.id()));
        EXPECT_TRUE(rig.machine.resumeCompletedAssetIDs().contains(moved.id()));
    }
    EXPECT_EQ(rig.machine.resumeCompletedAssetIDs().size(), 2);
    EXPECT_FALSE(rig.machine.isStartupSearchBatchPending());
    EXPECT_EQ(logged(QStringLiteral("StateMachine: Unlocked startup search (possible iCloud rekeys finished content validation)")), 1);
}

TEST_F(PhotosImportCoordinatorTest, WithdrawalLeavesNoReservationAndTheInterruptedChunkSendsNothing) {
    std::vector<ScreenshotSource> shots;
    for (int index = 0; index < 14; ++index) shots.push_back(importedPhoto(QStringLiteral("W%1").arg(index)));
    stage->showInLibrary(shots);
    ledger().knownMetadataFingerprints = {fingerprintOf(shots[0])};
    const ScreenshotSource waiting = importedPhoto(QStringLiteral("X"), 40);
    ledger().knownMetadataFingerprints.insert(fingerprintOf(waiting));
    auto gate = std::make_shared<TestGate>();
    stage->rig.stores->lookupGate = gate;

    coordinator().routeAssetsToStateMachine(batch(shots), 1, nullptr, observation);
    coordinator().routeAssetsToStateMachine(batch({waiting}), 2, nullptr, observation);
    ASSERT_TRUE(pumpUntil([&] { return gate->waiterCount() == 1; }));
    const std::shared_ptr<TaskHandle> loop = coordinator().fingerprintValidationTask();

    coordinator().cancelFingerprintValidation();
    EXPECT_TRUE(loop->isCancelled());
    EXPECT_FALSE(coordinator().fingerprintValidationTask());
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return loop->isFinished(); }));
    EXPECT_EQ(stage->rig.stores->lookups, 1);
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
    EXPECT_TRUE(ledger().pendingAssets.isEmpty());
    EXPECT_TRUE(logMessages().filter(QStringLiteral("iCloud batch")).isEmpty());
}

TEST_F(PhotosImportCoordinatorTest, ALoopEndingAfterAWithdrawalLeavesTheNewerLoopInItsSlot) {
    const ScreenshotSource first = importedPhoto(QStringLiteral("S1"), 50);
    const ScreenshotSource second = importedPhoto(QStringLiteral("S2"), 51);
    const ScreenshotSource third = importedPhoto(QStringLiteral("S3"), 52);
    stage->showInLibrary({first, second, third});
    ledger().knownMetadataFingerprints = {fingerprintOf(first), fingerprintOf(second), fingerprintOf(third)};
    StateMachineRig& rig = stage->rig;

    auto firstGate = std::make_shared<TestGate>();
    rig.stores->lookupGate = firstGate;
    coordinator().routeAssetsToStateMachine(batch({first}), 1, nullptr, observation);
    ASSERT_TRUE(pumpUntil([&] { return firstGate->waiterCount() == 1; }));
    const std::shared_ptr<TaskHandle> stale = coordinator().fingerprintValidationTask();
    coordinator().cancelFingerprintValidation();

    auto secondGate = std::make_shared<TestGate>();
    rig.stores->lookupGate = secondGate;
    coordinator().routeAssetsToStateMachine(batch({second}), 2, nullptr, observation);
    const std::shared_ptr<TaskHandle> newer = coordinator().fingerprintValidationTask();
    ASSERT_TRUE(newer);
    ASSERT_NE(newer, stale);
    ASSERT_TRUE(pumpUntil([&] { return secondGate->waiterCount() == 1; }));

    firstGate->open();
    ASSERT_TRUE(pumpUntil([&] { return stale->isFinished(); }));
    EXPECT_EQ(coordinator().fingerprintValidationTask(), newer);
    // A later request joins the newer loop instead of starting one beside it.
    coordinator().routeAssetsToStateMachine(batch({third}), 3, nullptr, observation);
    EXPECT_EQ(coordinator().fingerprintValidationTask(), newer);

    secondGate->open();
    ASSERT_TRUE(stage->validationEnded());
    ASSERT_TRUE(pumpUntil([&] { return newer->isFinished(); }));
    EXPECT_EQ(stage->queuedByMachine(), (QStringList{second.id(), third.id()}));
    EXPECT_TRUE(ledger().pendingOrProcessingIDs.isEmpty());
}

TEST_F(PhotosImportCoordinatorTest, HeadroomAnswersAtOnceUnlessTheBacklogIsAbove23) {
    enum class Machine { library, given, none };
    const struct {
        const char* name;
        int pending;
        int reserved;
        quint64 askedSession;
        bool libraryOn;
        bool settingOn;
        bool cancelled;
        Machine machine;
        bool answer;
    } cases[] = {
        {"a backlog of 23", 20, 3, 1, true, true, false, Machine::library, true},
        {"a backlog of 23 on the given machine", 23, 0, 1, true, true, false, Machine::given, true},
        {"an advanced session", 30, 0, 0, true, true, false, Machine::library, false},
        {"Photos off in the library", 30, 0, 1, false, true, false, Machine::library, false},
        {"Photos off in the settings", 30, 0, 1, true, false, false, Machine::library, false},
        {"a cancelled caller", 30, 0, 1, true, true, true, Machine::library, false},
        {"no machine, a current session", 30, 0, 1, true, true, false, Machine::none, true},
        {"no machine, an advanced session", 30, 0, 2, true, true, false, Machine::none, false},
    };
    coordinator().fetchSessionID = 1;
    for (const auto& c : cases) {
        ledger().pendingAssets = processing::ScreenshotAssetSet();
        ledger().pendingOrProcessingIDs.clear();
        for (const auto& shot : shots(c.pending)) ledger().pendingAssets.append(shot);
        for (int index = 0; index < c.reserved; ++index) ledger().pendingOrProcessingIDs.insert(QStringLiteral("r%1").arg(index));
        stage->owner.photosEnabled = c.libraryOn;
        stage->settings->setBool(PhotosProviderLibraryService::enabledKey, c.settingOn);
        stage->owner.machine = c.machine == Machine::library ? &stage->rig.machine : nullptr;
        CancellationSource caller;
        if (c.cancelled) caller.cancel();

        std::optional<bool> answer;
        auto waiting = keepAnswer(coordinator().waitForProcessingHeadroom(
                                      c.machine == Machine::given ? &stage->rig.machine : nullptr, c.askedSession, caller.token()),
                                  answer);
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(clock->sleeperCount(), 0u) << c.name;
    }
}

TEST_F(PhotosImportCoordinatorTest, HeadroomWaitsInRoundsOfAFifthOfASecondUntilTheBacklogDrains) {
    coordinator().fetchSessionID = 5;
    for (const auto& shot : shots(20)) ledger().pendingAssets.append(shot);
    ledger().pendingOrProcessingIDs = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};

    std::optional<bool> drained;
    auto waiting = keepAnswer(coordinator().waitForProcessingHeadroom(nullptr, 5), drained);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    clock->advance(199ms);
    EXPECT_FALSE(drained);
    clock->advance(1ms); // one round: the backlog is still 24
    EXPECT_FALSE(drained);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    ledger().pendingOrProcessingIDs.remove(QStringLiteral("d"));
    clock->advance(200ms);
    EXPECT_EQ(drained, true);
    EXPECT_EQ(clock->sleeperCount(), 0u);

    // A session advanced while waiting ends the wait at the next look, with a no.
    ledger().pendingOrProcessingIDs.insert(QStringLiteral("d"));
    std::optional<bool> superseded;
    auto stale = keepAnswer(coordinator().waitForProcessingHeadroom(nullptr, 5), superseded);
    ++coordinator().fetchSessionID;
    clock->advance(200ms);
    EXPECT_EQ(superseded, false);

    // A cancelled caller's sleep ends at once, with a no.
    CancellationSource caller;
    std::optional<bool> cancelled;
    auto leaving = keepAnswer(coordinator().waitForProcessingHeadroom(nullptr, 6, caller.token()), cancelled);
    EXPECT_EQ(clock->sleeperCount(), 1u);
    caller.cancel();
    ASSERT_TRUE(pumpUntil([&] { return cancelled.has_value(); }));
    EXPECT_EQ(cancelled, false);
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST_F(PhotosImportCoordinatorTest, StoppingTheFetchLeavesTheCleanupAndCountWhileCancellingAllWorkStopsEverything) {
    const ScreenshotSource a = importedPhoto(QStringLiteral("A"), 60);
    const ScreenshotSource twinOfA = importedPhoto(QStringLiteral("B"), 60);
    const auto idle = [](CancellationToken) -> QCoro::Task<> { co_return; };
    const struct {
        const char* name;
        void (PhotosImportCoordinator::*operation)();
        bool cleanupAndCountCancelled;
    } cases[] = {
        {"stopFetchingAndObserving", &PhotosImportCoordinator::stopFetchingAndObserving, false},
        {"cancelAllWork", &PhotosImportCoordinator::cancelAllWork, true},
    };
    for (const auto& c : cases) {
        ImportStage here(path(QString::fromLatin1(c.name)), clock);
        PhotosImportCoordinator& photos = here.coordinator();
        here.ledger().knownMetadataFingerprints = {QStringLiteral("known")};
        const auto cleanup = photos.cleanupTask = TaskHandle::start(idle);
        const auto fetch = photos.fetchTask = TaskHandle::start(idle);
        const auto count = photos.totalCountTask = TaskHandle::start(idle);
        const auto observationTask = photos.observationTask = TaskHandle::start(idle);
        const auto deletion = photos.deletionCleanupTask = TaskHandle::start(idle);
        photos.routeAssetsToStateMachine(batch({a, twinOfA}), 1, nullptr, observation);
        const auto validation = photos.fingerprintValidationTask();
        ASSERT_TRUE(validation) << c.name;

        (photos.*c.operation)();
        for (const auto& task : {fetch, observationTask, deletion, validation}) EXPECT_TRUE(task->isCancelled()) << c.name;
        EXPECT_FALSE(photos.fetchTask || photos.observationTask || photos.deletionCleanupTask ||
                     photos.fingerprintValidationTask())
            << c.name;
        EXPECT_EQ(cleanup->isCancelled(), c.cleanupAndCountCancelled) << c.name;
        EXPECT_EQ(count->isCancelled(), c.cleanupAndCountCancelled) << c.name;
        EXPECT_EQ(photos.cleanupTask == cleanup, !c.cleanupAndCountCancelled) << c.name;
        EXPECT_EQ(photos.totalCountTask == count, !c.cleanupAndCountCancelled) << c.name;
        EXPECT_TRUE(here.ledger().pendingOrProcessingIDs.isEmpty()) << c.name;

        // The routed fingerprints are forgotten: the twin alone is no possible rekey any more.
        const QString again = QString::fromLatin1(c.name) + QStringLiteral(" again");
        photos.routeAssetsToStateMachine(batch({twinOfA}), 2, nullptr, again);
        EXPECT_EQ(linesStartingWith(again),
                  QStringList{again + QStringLiteral(": Queued 1 screenshot(s) for iCloud processing (0 possible rekey(s) "
                                                     "require content validation)")})
            << c.name;
    }
}

TEST_F(PhotosImportCoordinatorTest, DestructionCancelsAllSixTasks) {
    const auto idle = [](CancellationToken) -> QCoro::Task<> { co_return; };
    PhotosImportCoordinator& photos = coordinator();
    ledger().knownMetadataFingerprints = {fingerprintOf(importedPhoto(QStringLiteral("D")))};
    std::vector<std::shared_ptr<TaskHandle>> tasks;
    for (auto* slot : {&photos.cleanupTask, &photos.fetchTask, &photos.totalCountTask, &photos.observationTask,
                       &photos.deletionCleanupTask}) {
        tasks.push_back(*slot = TaskHandle::start(idle));
    }
    photos.routeAssetsToStateMachine(batch({importedPhoto(QStringLiteral("D"))}), 1, nullptr, observation);
    tasks.push_back(photos.fingerprintValidationTask());
    ASSERT_TRUE(tasks.back());

    stage->owner.photosCoordinator.reset();
    for (const auto& task : tasks) EXPECT_TRUE(task->isCancelled());
    runMainThreadTurns();
    EXPECT_EQ(stage->rig.photosLibrary->loads.size(), 0) << "the cancelled validation never ran";
}

TEST_F(PhotosImportCoordinatorTest, ALibraryChangeReachesTheOwnerOnTheMainThreadWhileTheCoordinatorLives) {
    const QString library = folderMadeAt(path(QStringLiteral("Screenshots")));
    // Only listed here, never decoded.
    auto provider = std::make_shared<platform::LivePhotoAssetProvider>(library, path(QStringLiteral("thumbnails")),
                                                                       [](const QByteArray&, int) { return QImage(); });
    OwningLibrary& owner = stage->owner;
    owner.photosDependencies.changeObserver = provider;
    PhotosImportCoordinator& photos = coordinator();
    EXPECT_EQ(photos.changeObserver, provider);
    // Registered as the library does it.
    provider->registerChangeObserver(photos);
    photos.isObserving = true;
    provider->fetchAssets(platform::PhotoAssetQuery::screenshots());

    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(30, 20), library + QStringLiteral("/new.png"));
    provider->fetchAssets(platform::PhotoAssetQuery::screenshots());
    ASSERT_TRUE(pumpUntil([&] { return owner.calls.contains(QStringLiteral("handlePhotosLibraryChange")); }));
    EXPECT_EQ(owner.photosChangeThreads, std::vector<QThread*>{QThread::currentThread()});

    // A call still on its way when the coordinator goes reaches nobody; a gone coordinator hears no more.
    photos.photoLibraryDidChange();
    owner.photosCoordinator.reset();
    glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(30, 20), library + QStringLiteral("/newer.png"));
    provider->fetchAssets(platform::PhotoAssetQuery::screenshots());
    owner.photosDependencies.changeObserver.reset();
    provider.reset(); // waits for every call of the provider
    runMainThreadTurns();
    EXPECT_EQ(owner.calls.count(QStringLiteral("handlePhotosLibraryChange")), 1);
}

} // namespace
} // namespace glimmerdeck::sources
