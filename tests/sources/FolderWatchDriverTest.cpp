/*
 * Runs the folder watch driver against real folders, with a virtual clock for the debounce and a
 * fake owner behind its hooks. A file moved into the watched tree raises a signal; the driver
 * counts, asks for a window capture and schedules a rescan, which lists the folder, names new
 * files if allowed and hands the listing to the owner. Signals arrive in real time, so tests wait
 * for them with qWaitFor, while the debounce ends only when the clock is advanced. A test that
 * measures one change therefore first lets the rescan caused by the start go by.
 */
#include "core/VirtualClock.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderKey.h"
#include "sources/FolderWatchDriver.h"
#include "support/LoggerHarness.h"
#include "support/RecordingLaunchTiming.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;

constexpr int kWait = 10'000; // ms; only a failing test waits this long

// The library, renamer and window capture, as far as the road uses them. Its window capture
// never finishes, like one stuck on a browser that does not answer.
class FakeOwner final {
public:
    // The hooks keep a pointer to this object, so the owner must outlive every driver that was
    // given them.
    FolderWatchDriver::Hooks hooks() {
        FolderWatchDriver::Hooks hooks;
        hooks.folderContentChanged = [this] { ++contentVersion; };
        hooks.captureActiveWindow = [this] {
            calls.push_back(QStringLiteral("capture"));
            // The task is kept, and its coroutine stays parked at the gate until answerCaptures
            // opens it.
            captures.push_back(hungCapture());
        };
        hooks.isAutomaticNamingEnabled = [this](const QUrl&) { return namingEnabled; };
        hooks.nameNewScreenshots = [this](library::ScreenshotSourceSet sources, QUrl folder,
                                          std::function<bool()> shouldContinue,
                                          std::function<bool(const library::ScreenshotSource&)> admits) -> QCoro::Task<> {
            calls.push_back(QStringLiteral("name"));
            namingFolder = folder;
            continued = shouldContinue();
            // Holds the answer for the latest call only, unlike the lists below, which grow over
            // the whole test.
            admitted.clear();
            for (const library::ScreenshotSource& source : sources) {
                if (admits(source)) admitted << source.id();
            }
            co_return;
        };
        hooks.renameRevision = [this] { return renameRevision; };
        hooks.rescanFolder = [this](const QUrl& folder, library::ScreenshotSourceSet listing, qint64 revision) {
            calls.push_back(QStringLiteral("fetch"));
            // The three lists grow together, so the same index in each belongs to the same rescan.
            fetches.push_back(folder);
            listings.push_back(std::move(listing));
            listedAtRevisions.push_back(revision);
        };
        return hooks;
    }
    int count(const char* call) const { return int(std::count(calls.begin(), calls.end(), QString::fromLatin1(call))); }
    // Lets the hung captures end, so that none outlives the test.
    bool answerCaptures() {
        // Opening the gate releases all waiting captures at once. The result is true when each one
        // made has finished, so with no captures it is true immediately, and false if the wait
        // runs out.
        captureAnswer.open();
        return QTest::qWaitFor([this] { return answeredCaptures == int(captures.size()); }, kWait);
    }

    int contentVersion = 0;
    bool namingEnabled = false;
    qint64 renameRevision = 0;
    std::vector<QString> calls;
    std::vector<QUrl> fetches;
    std::vector<library::ScreenshotSourceSet> listings;
    std::vector<qint64> listedAtRevisions;
    QUrl namingFolder;
    bool continued = false;
    QStringList admitted;
    test::TestGate captureAnswer;

private:
    QCoro::Task<> hungCapture() {
        // On waking, the coroutine touches members of this object, so it has to finish before the
        // owner is destroyed.
        co_await captureAnswer.pass();
        ++answeredCaptures;
    }
    std::vector<QCoro::Task<>> captures;
    int answeredCaptures = 0;
};

class FolderWatchDriverTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        QDir().mkpath(path(QStringLiteral("watched/nested/deeper")));
        // Files are prepared here, outside the watched tree, so writing them raises no signal
        // there.
        QDir().mkpath(path(QStringLiteral("staging")));
    }
    void TearDown() override {
        // Captures end first, while the owner is still whole; then the watchers stop, before the
        // log and the temporary folders they use go away.
        EXPECT_TRUE(owner.answerCaptures());
        coordinator.stopAllWatching();
        logs.reset();
        TempRootTest::TearDown();
    }
    QUrl watched() const { return QUrl::fromLocalFile(path(QStringLiteral("watched"))); }
    // Puts a finished image into the tree in one step: a single change, so a single signal.
    void dropScreenshot(const QString& relative) {
        // Only the file name is kept for staging: watched/nested/deeper/shot.png is prepared as
        // staging/shot.png and then renamed to its full place.
        const QString staged = path(QStringLiteral("staging/") + QFileInfo(relative).fileName());
        test::writeImage(test::twoToneImage(8, 8), staged);
        ASSERT_TRUE(QFile::rename(staged, path(relative)));
    }
    // Lets the first signal after the start run its course: an operation, a debounce, one fetch.
    void settleStart() {
        // The debounce must already be sleeping on the clock, as its time runs from that moment;
        // an earlier advance would be lost on it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeperCount() == 1; }, kWait));
        clock->advance(FolderWatchDriver::kDebounce);
        // Expects the first fetch of the whole test, so this can be used once, after the first
        // folder is started and before other changes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.fetches.size() == 1; }, kWait));
    }

    std::unique_ptr<test::LoggerHarness> logs;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FolderImportCoordinator coordinator{clock};
    FakeOwner owner;
    // Declared last, as it needs the coordinator, the owner's hooks and the clock, and so
    // destroyed before them.
    FolderWatchDriver driver{coordinator, owner.hooks(), clock};
};

TEST_F(FolderWatchDriverTest, ScreenshotInANestedFolderStartsTheCaptureAndOneFetchHalfASecondAfterTheEvent) {
    driver.startWatching(watched());
    const QUrl key = folderKey(watched());
    // Counted off the main thread, soon after.
    EXPECT_FALSE(coordinator.screenshotCounts.contains(key));
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.screenshotCounts.contains(key); }, kWait));
    EXPECT_EQ(coordinator.screenshotCounts.value(key), 0);
    settleStart();
    EXPECT_EQ(owner.count("capture"), 0);
    EXPECT_EQ(owner.fetches, std::vector<QUrl>{key});
    // The watch's own first report lists the folder but tells of no change.
    EXPECT_EQ(owner.contentVersion, 0);

    // The counter is static and has already counted the start's listing, so the test compares
    // against this value and not against 0.
    const int listed = DesktopScreenshotScanner::listingCount(watched());
    owner.renameRevision = 7;
    dropScreenshot(QStringLiteral("watched/nested/deeper/shot.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.count("capture") == 1; }, kWait));
    // The capture has not answered, yet the rescan is already scheduled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeperCount() == 1; }, kWait));
    // One capture is parked at the gate while the debounce sleeps, which shows that the driver
    // does not await the capture.
    EXPECT_EQ(owner.captureAnswer.waiterCount(), 1u);
    EXPECT_EQ(owner.contentVersion, 1);
    EXPECT_EQ(coordinator.screenshotCounts.value(key), 0); // the baseline until the rescan
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("1 NEW screenshot(s) detected, capturing window info immediately")));

    // Stops one millisecond short of the debounce. Turning the event loop then gives a rescan that
    // came too early the chance to show itself.
    clock->advance(FolderWatchDriver::kDebounce - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.fetches.size(), 1u);
    clock->advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.fetches.size() == 2; }, kWait));
    EXPECT_EQ(coordinator.screenshotCounts.value(key), 1);
    // The one listing after the debounce gave the count and went on to the rescan, with the rename
    // revision it was taken at.
    EXPECT_EQ(DesktopScreenshotScanner::listingCount(watched()), listed + 1);
    ASSERT_EQ(owner.listings.size(), 2u);
    ASSERT_EQ(owner.listings.back().size(), 1u);
    // The folder key ends in a slash, so the relative path is joined to it without one.
    EXPECT_EQ(owner.listings.back().begin()->id(), key.toLocalFile() + QStringLiteral("nested/deeper/shot.png"));
    EXPECT_EQ(owner.listedAtRevisions.back(), 7);
    EXPECT_EQ(owner.count("capture"), 1);
    EXPECT_EQ(owner.captureAnswer.waiterCount(), 1u); // still hanging, and nothing waited for it
}

TEST_F(FolderWatchDriverTest, ABurstOfEventsIsListedOnceAfterTheDebounce) {
    driver.startWatching(watched());
    settleStart();
    const int listed = DesktopScreenshotScanner::listingCount(watched());

    const int versionBefore = owner.contentVersion;
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        dropScreenshot(QStringLiteral("watched/") + QLatin1String(name));
    }
    // Every event is counted at once; the debounce is not over until the clock moves.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The baseline stays at 0 until the rescan, so the last of the three files is reported
            // as 3 new, not as 1. A single sleeper means that the three events share one pending
            // rescan.
            return logs->messages().contains(QStringLiteral("3 NEW screenshot(s) detected, capturing window info immediately")) &&
                   clock->sleeperCount() == 1;
        },
        kWait));
    // How many signals three quick renames give is not fixed, so only growth is checked.
    EXPECT_GT(owner.contentVersion, versionBefore);
    // The files were counted for the log without the scanner's listing, which is left to the
    // rescan.
    EXPECT_EQ(DesktopScreenshotScanner::listingCount(watched()), listed);

    clock->advance(FolderWatchDriver::kDebounce);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.fetches.size() == 2; }, kWait));
    EXPECT_EQ(DesktopScreenshotScanner::listingCount(watched()), listed + 1);
    EXPECT_EQ(owner.listings.back().size(), 3u);
    EXPECT_EQ(coordinator.screenshotCounts.value(folderKey(watched())), 3);
}

TEST_F(FolderWatchDriverTest, RescanNamesBeforeItFetchesAndAdmitsOnlyWhatTheCoordinatorAllows) {
    owner.namingEnabled = true;
    coordinator.updateNamingSources({watched()});
    driver.startWatching(watched());
    settleStart();
    // The rescan caused by the start may have left its own entries; clearing them lets the order
    // below cover the new file alone.
    owner.calls.clear();

    dropScreenshot(QStringLiteral("watched/nested/new.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeperCount() == 1; }, kWait));
    clock->advance(FolderWatchDriver::kDebounce);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.fetches.size() == 2; }, kWait));
    // Naming is finished before the fetch, so the owner is handed the folder after its new files
    // have been dealt with.
    EXPECT_EQ(owner.calls, (std::vector<QString>{QStringLiteral("capture"), QStringLiteral("name"), QStringLiteral("fetch")}));
    EXPECT_EQ(owner.namingFolder, folderKey(watched()));
    // The watcher was still current while naming ran; this callback is how naming would learn that
    // it should stop.
    EXPECT_TRUE(owner.continued);
    // Made after the source's cutoff (the virtual clock's start, long ago).
    EXPECT_EQ(owner.admitted, QStringList{folderKey(watched()).toLocalFile() + QStringLiteral("nested/new.png")});
}

TEST_F(FolderWatchDriverTest, DeferredInitialCountsLeaveTheCountUnknown) {
    coordinator.defersInitialCounts = true;
    driver.startWatching(watched());
    EXPECT_FALSE(coordinator.screenshotCounts.contains(folderKey(watched())));
    EXPECT_TRUE(coordinator.watcherGenerations.contains(folderKey(watched())));
    // The trailing slash leads to the same folder key, so this second start adds no watcher.
    driver.startWatching(QUrl::fromLocalFile(path(QStringLiteral("watched/"))));
    EXPECT_EQ(coordinator.watchers.size(), 1u);
}

TEST_F(FolderWatchDriverTest, OnlyAStartThatCountsMarksTheLaunchPhasesAroundItsCount) {
    const auto timing = std::make_shared<test::RecordingLaunchTiming>();
    // A second driver over the same coordinator and owner, so what it starts is entered in the
    // same watcher lists.
    FolderWatchDriver timed(coordinator, owner.hooks(), clock, timing);
    coordinator.defersInitialCounts = true;
    timed.startWatching(QUrl::fromLocalFile(path(QStringLiteral("staging"))));
    // With the initial count deferred there is nothing to time, so no phase is marked.
    EXPECT_TRUE(timing->phases.empty());

    coordinator.defersInitialCounts = false;
    timed.startWatching(watched());
    timed.startWatching(watched()); // watched already: nothing is counted again
    // One begin and one end. A second count for the repeated start would bring four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timing->phases.size() == 2; }, kWait));
    EXPECT_EQ(timing->phases,
              (std::vector<LaunchPhase>{LaunchPhase::folderWatchInitialCountBegin, LaunchPhase::folderWatchInitialCountEnd}));
    // The phases are marked without a number, so the count itself does not reach the timing.
    EXPECT_EQ(timing->counts, (std::vector<std::optional<qint64>>{std::nullopt, std::nullopt}));
}

TEST_F(FolderWatchDriverTest, WatcherThatCannotStartIsDiscardedWithItsErrorNumber) {
    const QUrl missing = QUrl::fromLocalFile(path(QStringLiteral("missing")));
    driver.startWatching(missing);
    // The failure is reported after startWatching has returned, so the entry is there at first and
    // is taken out later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.watchers.empty(); }, kWait));
    EXPECT_FALSE(coordinator.watcherGenerations.contains(folderKey(missing)));
    EXPECT_FALSE(coordinator.screenshotCounts.contains(folderKey(missing)));
    // 2 is ENOENT, the error for a path that does not exist; the message gives the number and
    // leaves the path out.
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("Folder monitoring could not access source (OS error: 2)")));
}

TEST_F(FolderWatchDriverTest, StoppingARootStopsEveryWatchedFolderWithinIt) {
    driver.startWatching(watched());
    driver.startWatching(QUrl::fromLocalFile(path(QStringLiteral("watched/nested"))));
    driver.startWatching(QUrl::fromLocalFile(path(QStringLiteral("staging"))));
    // One sleeping debounce for each of the three folders, so all three rescans are pending when
    // the stop comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock->sleeperCount() == 3; }, kWait));
    // watched/nested lies within this root and is stopped with it; staging is a sibling and keeps
    // its watcher.
    driver.stopWatching(watched());
    EXPECT_EQ(coordinator.watchers.size(), 1u);
    EXPECT_EQ(coordinator.watcherGenerations.keys(), QList<QUrl>{folderKey(QUrl::fromLocalFile(path(QStringLiteral("staging"))))});
    // Of three pending rescans two are cancelled along with their watchers.
    EXPECT_EQ(coordinator.debounceWorkItems.size(), 1);
    // The cancelled rescans never reach the owner.
    clock->advance(FolderWatchDriver::kDebounce);
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.fetches.size() == 1; }, kWait));
    EXPECT_EQ(owner.fetches, std::vector<QUrl>{folderKey(QUrl::fromLocalFile(path(QStringLiteral("staging"))))});
}

} // namespace
} // namespace glimmerdeck::sources
