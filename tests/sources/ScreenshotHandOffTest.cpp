// New screenshots of the library list on their way to the state machine: which inserted ones are
// sent, in what order, in how many events, and the lines that say so; the following of the list.
#include "ScreenshotLibraryRig.h"

#include "support/processing/StateMachineRig.h"

#include "core/AsyncKit.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::sources {
namespace {

using library::ScreenshotSource;
using processing::test::fileShot;
using processing::test::photoShot;
using processing::test::pumpUntil;
using processing::test::runMainThreadTurns;
using rigs::setOf;

// Counting the log lines that start with this counts the events the state machine took. The number
// of screenshots stands in the tail, which a test compares in full where it matters.
const QString detectionPrefix = QStringLiteral("StateMachine: Assets detected during initialization");

// The library over a state machine that is not launched: every event it takes waits in its queue and
// is logged once.
class ScreenshotHandOffTest : public rigs::ScreenshotLibraryTest {
protected:
    // The base runs first, since makeWorld is given the root folder that the base class provides.
    void SetUp() override {
        ScreenshotLibraryTest::SetUp();
        makeWorld(root());
    }
    // The library goes before the rig because it was built with a pointer to the rig's state
    // machine. The other order would leave the library, for a moment, pointing at a machine
    // already destroyed.
    void TearDown() override {
        screenshotLibrary.reset();
        rig.reset();
        ScreenshotLibraryTest::TearDown();
    }

    // Replaces the state machine and the library together. The old library is dropped first:
    // assigning the new rig destroys the old one, whose machine that library still points to. A
    // test that calls this again must not keep references into the former pair, such as the
    // hand-off or the ledger.
    void makeWorld(const QString& worldRoot) {
        screenshotLibrary.reset();
        rig = std::make_unique<processing::test::StateMachineRig>(worldRoot);
        makeLibrary(&rig->machine);
    }
    ScreenshotHandOff& handOff() { return screenshotLibrary->handOff(); }
    // Reads the ledger and not the library, so it still works once the library is gone. The ids
    // come in queue order, which is the order of arrival and can differ from the order of the
    // list.
    QStringList queued() const { return processing::test::idsOf(rig->ledger->pendingAssets); }
    // Takes the part of the log from index `from` on. A test that notes the log's size before a
    // step sees the lines of that step alone, while 0 searches the whole log.
    QStringList linesSince(qsizetype from, const QString& prefix) const {
        QStringList lines;
        for (const QString& line : logMessages().mid(from)) {
            if (line.startsWith(prefix)) lines << line;
        }
        return lines;
    }

    std::unique_ptr<processing::test::StateMachineRig> rig;
};

// One change of the list, with the ledger's state at that moment and the outcome expected of
// handling it.
struct ChangeCase {
    const char* name;
    std::vector<ScreenshotSource> before; // the list the last handling saw
    std::vector<ScreenshotSource> after;
    QStringList processed, known, handedOut; // the work ledger's three sets
    QStringList sent;                        // the one event's screenshots, in order; empty: no event
    QStringList lines;                       // the handling's own lines
};

// Each case handles two lists in a world of its own. The first handling only sets what the second
// is compared with; the expectations are about the second.
TEST_F(ScreenshotHandOffTest, SendsInsertedFilesUnknownToTheLedgerAsOneEvent) {
    const ScreenshotSource a = fileShot("a.png", 10);
    const ScreenshotSource b = fileShot("b.png");
    const ScreenshotSource p1 = photoShot("P1");
    const ScreenshotSource p2 = photoShot("P2");
    // An element counts as inserted when it differs from those handled before, not only when its
    // id is new: a.png going from size 10 to 20 is inserted again under the same id, and the
    // ledger then decides. In the longest case a.png is unchanged, P1 is skipped, and f1, f2 and
    // f4 are each in one of the ledger's sets, which leaves f3 and f5 to send in list order.
    const std::vector<ChangeCase> cases{
        {"removals only", {a, b, p1}, {a}, {}, {}, {}, {}, {}},
        {"a reordering only", {a, b}, {b, a}, {}, {}, {}, {}, {}},
        {"Photos items only",
         {a},
         {p1, a, p2},
         {},
         {},
         {},
         {},
         {"handleAssetsChange: Skipped 2 Photos library assets (handled separately)",
          "handleAssetsChange: All 2 inserted assets already processed or filtered"}},
        {"files in their order, Photos items and files the ledger knows left out",
         {a},
         {fileShot("f3.png"), p1, fileShot("f1.png"), a, fileShot("f2.png"), fileShot("f4.png"), fileShot("f5.png")},
         {"/shots/f1.png"},
         {"/shots/f2.png"},
         {"/shots/f4.png"},
         {"/shots/f3.png", "/shots/f5.png"},
         {"handleAssetsChange: Skipped 1 Photos library assets (handled separately)",
          "handleAssetsChange: Processing 2 unprocessed assets"}},
        {"a processed file rewritten in place",
         {a},
         {fileShot("a.png", 20)},
         {"/shots/a.png"},
         {},
         {},
         {},
         {"handleAssetsChange: All 1 inserted assets already processed or filtered"}},
        {"a file with embeddings rewritten in place",
         {a},
         {fileShot("a.png", 20)},
         {},
         {"/shots/a.png"},
         {},
         {},
         {"handleAssetsChange: All 1 inserted assets already processed or filtered"}},
        {"an unprocessed file rewritten in place",
         {a},
         {fileShot("a.png", 20)},
         {},
         {},
         {},
         {"/shots/a.png"},
         {"handleAssetsChange: Processing 1 unprocessed assets"}},
        {"two states of one file arriving together",
         {},
         {fileShot("a.png", 30), b, fileShot("a.png", 40)},
         {},
         {},
         {},
         {"/shots/a.png", "/shots/b.png"},
         {"handleAssetsChange: Processing 2 unprocessed assets"}},
    };
    int index = 0;
    for (const ChangeCase& change : cases) {
        SCOPED_TRACE(change.name);
        const QString caseRoot = path(QStringLiteral("case%1").arg(index++));
        QDir().mkpath(caseRoot);
        makeWorld(caseRoot);
        // Nothing was handed off in this new world, so the whole `before` list is new here and its
        // files may be queued.
        handOff().handleAssetsChange(setOf(change.before));
        processing::ScreenshotWorkLedger& ledger = *rig->ledger;
        // Empties the queue and overwrites the three sets, so nothing the first handling left in
        // them can reach the expectations. The case of the unprocessed file rewritten in place
        // depends on it: a.png must look unknown to the ledger to be sent again.
        ledger.pendingAssets.clear();
        ledger.processedAssetIDs = {change.processed.begin(), change.processed.end()};
        ledger.knownEmbeddingIDs = {change.known.begin(), change.known.end()};
        ledger.pendingOrProcessingIDs = {change.handedOut.begin(), change.handedOut.end()};
        // Taken after the first handling, so that its lines are not counted with those of the
        // second.
        const qsizetype from = logMessages().size();

        handOff().handleAssetsChange(setOf(change.after));

        EXPECT_EQ(queued(), change.sent);
        // Everything sent is admitted: the event held exactly the screenshots queued.
        const QStringList detections = linesSince(from, detectionPrefix);
        if (change.sent.isEmpty()) {
            EXPECT_TRUE(detections.isEmpty());
        } else {
            // Zero filtered duplicates means the hand-off had already reduced the screenshots
            // before sending them. When two states of a.png arrive with b.png, three elements are
            // inserted, the event holds two, and the state machine finds no duplicate to remove.
            EXPECT_EQ(detections, QStringList{detectionPrefix + QStringLiteral(", queueing %1 assets (0 duplicates filtered)")
                                                                   .arg(change.sent.size())});
        }
        EXPECT_EQ(linesSince(from, QStringLiteral("handleAssetsChange:")), change.lines);
        // The whole new list is remembered, including Photos items and files that were not sent,
        // so that they are not taken for inserted next time. The size is compared too because this
        // form of std::equal looks only as far as the first range reaches.
        EXPECT_EQ(handOff().handedOffAssets().size(), change.after.size());
        EXPECT_TRUE(std::equal(change.after.begin(), change.after.end(), handOff().handedOffAssets().begin()));
    }
}

// Both states are inserted, since a different size makes a different element, but they share one
// id. The size in the queue tells which of them was taken: 30, the first in the list.
TEST_F(ScreenshotHandOffTest, TheFirstStateOfAFileArrivingTwiceIsTheOneSent) {
    handOff().handleAssetsChange(setOf({fileShot("a.png", 30), fileShot("a.png", 40)}));
    // An assertion rather than an expectation, because the next line reads the first element of
    // the queue.
    ASSERT_EQ(rig->ledger->pendingAssets.size(), 1u);
    EXPECT_EQ(rig->ledger->pendingAssets[0].customAsset()->fileSize, 30);
}

TEST_F(ScreenshotHandOffTest, ABurstOfLibraryChangesCostsOneReactionWithTheListCurrentThen) {
    handOff().start();
    // A second start must not make the list be followed twice; the counts of one below are taken
    // with both calls made.
    handOff().start();
    QSignalSpy handedOff(&handOff(), &ScreenshotHandOff::handedOffAssetsChanged);
    // No turn of the event loop passes between these two changes, so a single reaction answers
    // both. It reads the list when it runs and finds three assets; the list of one is never
    // reported.
    screenshotLibrary->setAssets(setOf({fileShot("a.png")}));
    screenshotLibrary->setAssets(setOf({fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    EXPECT_TRUE(queued().isEmpty()); // the reaction runs on a later turn
    ASSERT_TRUE(pumpUntil([&] { return handedOff.count() == 1; }));

    EXPECT_EQ(logged(QStringLiteral("Assets changed (3 assets) - triggering handleAssetsChange")), 1);
    EXPECT_EQ(logged(QStringLiteral("Assets changed (1 assets) - triggering handleAssetsChange")), 0);
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png"}));
    EXPECT_EQ(handedOff.count(), 1);

    // The next change reacts again, and sends only what is new since.
    screenshotLibrary->setAssets(setOf({fileShot("c.png"), fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    ASSERT_TRUE(pumpUntil([&] { return handedOff.count() == 2; }));
    // The reaction counts the four assets of the whole list, but only c.png is new against the
    // three handed off before. It joins the end of the queue although it stands first in the list.
    EXPECT_EQ(logged(QStringLiteral("Assets changed (4 assets) - triggering handleAssetsChange")), 1);
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png", "/shots/c.png"}));
    EXPECT_EQ(handOff().handedOffAssets().size(), 4u);
}

// The reaction's pass runs on the pool and resumes on a later turn: what moves on the main thread
// before then is what the hand-off sends from.
TEST_F(ScreenshotHandOffTest, WhatMovesWhileTheReactionsPassRunsIsWhatItSendsFrom) {
    // Stops the main thread between the beginning of a reaction and its resumption, changes what
    // the reaction depends on, then lets it finish.
    handOff().start();
    // The reaction logs this line when it begins. The loop below ends as soon as the line is
    // there, so the changes that follow come before the pass has resumed.
    const auto reactionBegan = [this] {
        return logged(QStringLiteral("Assets changed (3 assets) - triggering handleAssetsChange")) == 1;
    };
    screenshotLibrary->setAssets(setOf({fileShot("a.png"), fileShot("b.png"), fileShot("c.png")}));
    while (!reactionBegan()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The ledger learns of one, and another hand-off sends one first.
    rig->ledger->processedAssetIDs.insert(QStringLiteral("/shots/b.png"));
    // This direct call finishes before it returns and leaves c.png as the list handed off. When
    // the reaction resumes with a, b and c, it has c behind it and finds b processed in the
    // ledger, so a.png is all that is left to send.
    handOff().handleAssetsChange(setOf({fileShot("c.png")}));
    ASSERT_EQ(queued(), QStringList{"/shots/c.png"});

    // The list handed off holds one element after the direct call and three once the reaction is
    // through, so its size shows that the reaction has ended.
    ASSERT_TRUE(pumpUntil([&] { return handOff().handedOffAssets().size() == 3; }));
    EXPECT_EQ(queued(), (QStringList{"/shots/c.png", "/shots/a.png"}));
    // One line comes from the direct call for c.png and one from the reaction for a.png. A
    // reaction that had counted from its starting state would have reported three.
    EXPECT_EQ(linesSince(0, QStringLiteral("handleAssetsChange:")),
              (QStringList{"handleAssetsChange: Processing 1 unprocessed assets",
                           "handleAssetsChange: Processing 1 unprocessed assets"}));
}

// Follows files through updateAssets, which sorts by date, up to the queue: 200 goes before 100
// although it was offered last.
TEST_F(ScreenshotHandOffTest, MergedFilesReachTheStateMachineNewestFirstAndOnce) {
    handOff().start();
    screenshotLibrary->updateAssets(setOf({rigs::fileAt("/shots/older.png", 100), photoShot("P1"),
                                           rigs::fileAt("/shots/newer.png", 200)}));
    ASSERT_TRUE(pumpUntil([&] { return queued().size() == 2; }));
    EXPECT_EQ(queued(), (QStringList{"/shots/newer.png", "/shots/older.png"}));

    // older.png is offered again with an id already listed, so only newest.png is added. It heads
    // the list but comes last in the queue, because what was queued before stays ahead of it.
    screenshotLibrary->updateAssets(setOf({rigs::fileAt("/shots/newest.png", 300), rigs::fileAt("/shots/older.png", 100)}));
    ASSERT_TRUE(pumpUntil([&] { return queued().size() == 3; }));
    EXPECT_EQ(queued(), (QStringList{"/shots/newer.png", "/shots/older.png", "/shots/newest.png"}));
    EXPECT_EQ(handOff().handedOffAssets().size(), screenshotLibrary->assets().size());
    // The first reaction sends two files and logs a 2, so this line can come only from the second.
    EXPECT_EQ(logged(QStringLiteral("handleAssetsChange: Processing 1 unprocessed assets")), 1);
}

TEST_F(ScreenshotHandOffTest, BeforeItStartsTheListIsNotFollowed) {
    screenshotLibrary->setAssets(setOf({fileShot("a.png")}));
    runMainThreadTurns();
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(handOff().handedOffAssets().isEmpty());

    // Started later, it follows the next change, which finds the whole list new.
    handOff().start();
    // start() does not take the present list as already handed off. If it did, a.png, listed
    // before the start, would be missing here and only b.png would be sent.
    screenshotLibrary->setAssets(setOf({fileShot("b.png"), fileShot("a.png")}));
    ASSERT_TRUE(pumpUntil([&] { return !queued().isEmpty(); }));
    EXPECT_EQ(queued(), (QStringList{"/shots/b.png", "/shots/a.png"}));
}

// The hand-off is reached through the library and goes with it, while the change has already
// scheduled a reaction for a later turn. Running the turns afterwards shows that the reaction no
// longer fires. Only the log and the rig are read from then on, and both outlive the library.
TEST_F(ScreenshotHandOffTest, AReactionPendingWhenTheLibraryGoesDoesNothing) {
    handOff().start();
    screenshotLibrary->setAssets(setOf({fileShot("a.png")}));
    screenshotLibrary.reset();
    runMainThreadTurns();

    EXPECT_EQ(linesSince(0, QStringLiteral("Assets changed")), QStringList{});
    EXPECT_TRUE(queued().isEmpty());
}

// The bootstrap hands over the list as it stands, without start() and without a change to react
// to. With an empty list it returns before logging anything.
TEST_F(ScreenshotHandOffTest, TheBootstrapHandsTheWholeListOverOnceAndNothingWhenEmpty) {
    blockingWait(handOff().bootstrapInMemoryAssets());
    EXPECT_EQ(linesSince(0, QStringLiteral("Bootstrapping")), QStringList{});

    screenshotLibrary->setAssets(setOf({fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    blockingWait(handOff().bootstrapInMemoryAssets());
    blockingWait(handOff().bootstrapInMemoryAssets());
    // The line is logged on every call that finds assets, hence twice, while the queue holds each
    // file once: the second call sends nothing again. The 3 includes P1, which is never queued.
    EXPECT_EQ(logged(QStringLiteral("Bootstrapping 3 in-memory assets after startup")), 2);
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png"}));
}

} // namespace
} // namespace glimmerdeck::sources
