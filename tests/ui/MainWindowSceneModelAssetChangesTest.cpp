// New screenshots in the library list on their way to the state machine: which inserted ones are
// sent, in what order, in how many events, and the lines that say so; the observation of the list.
#include "support/ui/SceneWorld.h"

#include <gtest/gtest.h>

#include <vector>

using namespace glimmerdeck;
using library::ScreenshotSource;
using processing::test::fileShot;
using processing::test::idsOf;
using processing::test::photoShot;
using processing::test::runMainThreadTurns;
using ui::test::libraryOf;
using ui::test::SceneWorld;

namespace {

// The fixed start of the state machine's line; the number of queued screenshots and of filtered
// duplicates follows it.
const QString detectionPrefix = QStringLiteral("StateMachine: Assets detected during initialization");

// Gives each test a world of its own and a scene model made from it that is not yet bound. Tests
// either call the handler directly or bind the model and change the library.
class SceneAssetChangesTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        world = std::make_unique<SceneWorld>(root());
        model = world->makeModel();
    }
    void TearDown() override {
        // The model goes before the world it was made from. The members are declared in that order
        // too, so plain destruction would keep the same rule.
        model.reset();
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // The machine is not launched: every event it takes waits in its queue and is logged once.
    QStringList queued() const { return idsOf(world->rig.ledger->pendingAssets); }
    // `from` is a position in the log, taken as its size before the step under test, so lines of
    // earlier steps don't count.
    QStringList linesSince(qsizetype from, const QString& prefix) const {
        QStringList lines;
        for (const QString& line : logMessages().mid(from)) {
            if (line.startsWith(prefix)) lines << line;
        }
        return lines;
    }

    std::unique_ptr<SceneWorld> world;
    std::unique_ptr<ui::MainWindowSceneModel> model;
};

// One step from `before` to `after`, with the ledger's state set between the two. The ids are
// written as full paths, such as "/shots/f1.png" for the file shot f1.png.
struct ChangeCase {
    const char* name;
    std::vector<ScreenshotSource> before; // the list the last handling saw
    std::vector<ScreenshotSource> after;
    QStringList processed, known, handedOut; // the work ledger's three sets
    QStringList sent;                        // the one event's screenshots, in order; empty: no event
    QStringList lines;                       // the handling's own lines
};

// Each case handles two lists in turn and checks only the second handling. A file counts as
// inserted when its state is new, even under a known id: a.png going from size 10 to 20 is
// inserted, and the ledger then decides whether it is sent. In the mixed case five files and P1
// are inserted; P1 is skipped, f1, f2 and f4 are each in one of the ledger's sets, and f3 and f5
// remain.
TEST_F(SceneAssetChangesTest, SendsInsertedFilesUnknownToTheLedgerAsOneEvent) {
    const ScreenshotSource a = fileShot("a.png", 10);
    const ScreenshotSource b = fileShot("b.png");
    const ScreenshotSource p1 = photoShot("P1");
    const ScreenshotSource p2 = photoShot("P2");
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
        // A folder for each case keeps the files of one world out of the next.
        const QString caseRoot = path(QStringLiteral("case%1").arg(index++));
        QDir().mkpath(caseRoot);
        // The old model must be gone before the assignment below destroys the world it was made
        // from.
        model.reset();
        world = std::make_unique<SceneWorld>(caseRoot);
        model = world->makeModel();
        // Sets the list that the next handling compares with. The model starts with an empty one,
        // so the files in `before` are themselves inserted and sent here.
        model->handleAssetsChange(libraryOf(change.before));
        processing::ScreenshotWorkLedger& ledger = *world->rig.ledger;
        // Clears what that first handling queued, and the three sets are then replaced as a whole.
        // Otherwise a.png would already be known to the ledger, and the case of an unprocessed
        // file rewritten in place could not send it.
        ledger.pendingAssets.clear();
        ledger.processedAssetIDs = {change.processed.begin(), change.processed.end()};
        ledger.knownEmbeddingIDs = {change.known.begin(), change.known.end()};
        ledger.pendingOrProcessingIDs = {change.handedOut.begin(), change.handedOut.end()};
        // Taken after the first handling, whose own lines must not be counted.
        const qsizetype from = logMessages().size();

        model->handleAssetsChange(libraryOf(change.after));

        EXPECT_EQ(queued(), change.sent);
        // Everything sent is admitted: the event held exactly the screenshots queued.
        const QStringList detections = linesSince(from, detectionPrefix);
        // Without anything to send there must be no event at all, not an event with an empty list.
        if (change.sent.isEmpty()) {
            EXPECT_TRUE(detections.isEmpty());
        } else {
            // Comparing with a list of one line also proves that there was one event: f3 and f5
            // give a single line queueing 2 assets, not two lines queueing 1 each.
            EXPECT_EQ(detections, QStringList{detectionPrefix + QStringLiteral(", queueing %1 assets (0 duplicates filtered)")
                                                                   .arg(change.sent.size())});
        }
        EXPECT_EQ(linesSince(from, QStringLiteral("handleAssetsChange:")), change.lines);
        // The model remembers the whole new list, also when it sent nothing. Photos items stay in
        // it, and so do both states of a file that arrived twice, although only one of them was
        // sent.
        EXPECT_EQ(model->previousAssets().size(), change.after.size());
        EXPECT_TRUE(std::equal(change.after.begin(), change.after.end(), model->previousAssets().begin()));
    }
}

// Both entries have the id "/shots/a.png", so the ids can't tell them apart; the file size shows
// which state was queued.
TEST_F(SceneAssetChangesTest, TheFirstStateOfAFileArrivingTwiceIsTheOneSent) {
    model->handleAssetsChange(libraryOf(std::vector{fileShot("a.png", 30), fileShot("a.png", 40)}));
    ASSERT_EQ(world->rig.ledger->pendingAssets.size(), 1u);
    EXPECT_EQ(world->rig.ledger->pendingAssets[0].customAsset()->fileSize, 30);
}

TEST_F(SceneAssetChangesTest, ABurstOfLibraryChangesCostsOneReactionWithTheListCurrentThen) {
    model->bindScene();
    // Binding again must not add a second observer, which would make each change react twice.
    model->bindScene();
    EXPECT_EQ(world->announcer.observers.size(), 1u);
    world->setLibrary(libraryOf(std::vector{fileShot("a.png")}));
    // Follows in the same turn as the change before it. The one reaction reads the list when it
    // runs, so it logs 3 assets, and the list of 1 is never handled by itself.
    world->setLibrary(libraryOf(std::vector{fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    EXPECT_TRUE(queued().isEmpty()); // the reaction runs on a later turn
    runMainThreadTurns();

    EXPECT_EQ(logged(QStringLiteral("Assets changed (3 assets) - triggering handleAssetsChange")), 1);
    EXPECT_EQ(logged(QStringLiteral("Assets changed (1 assets) - triggering handleAssetsChange")), 0);
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png"}));

    // The next change reacts again, and sends only what is new since.
    world->setLibrary(libraryOf(std::vector{fileShot("c.png"), fileShot("a.png"), photoShot("P1"), fileShot("b.png")}));
    runMainThreadTurns();
    EXPECT_EQ(logged(QStringLiteral("Assets changed (4 assets) - triggering handleAssetsChange")), 1);
    EXPECT_EQ(queued(), (QStringList{"/shots/a.png", "/shots/b.png", "/shots/c.png"}));
    EXPECT_EQ(model->previousAssets().size(), 4u);
}

TEST_F(SceneAssetChangesTest, AReactionPendingWhenTheModelGoesDoesNothing) {
    model->bindScene();
    world->setLibrary(libraryOf(std::vector{fileShot("a.png")}));
    // The reaction is already scheduled when the model goes, so it has to notice that the model no
    // longer exists.
    model.reset();
    runMainThreadTurns();
    // A second announcement checks the observation itself, apart from the reaction that was
    // pending.
    world->announcer.announce();
    runMainThreadTurns();

    EXPECT_EQ(linesSince(0, QStringLiteral("Assets changed")), QStringList{});
    EXPECT_TRUE(queued().isEmpty());
}

// Making a model doesn't observe the library; only binding does. The change therefore leaves no
// observer, no queued file and no remembered list.
TEST_F(SceneAssetChangesTest, AnUnboundModelDoesNotFollowTheLibrary) {
    world->setLibrary(libraryOf(std::vector{fileShot("a.png")}));
    runMainThreadTurns();
    EXPECT_TRUE(world->announcer.observers.empty());
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_TRUE(model->previousAssets().isEmpty());
}

} // namespace
