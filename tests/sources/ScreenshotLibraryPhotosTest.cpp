/*
 * Runs the photo side of `ScreenshotLibrary` against a library the rig controls and checks what
 * reaches the list, the cache database, the state machine and the log. A launch fills the list
 * from cached rows, then walks back from now in 30-day windows, sending new screenshots on as
 * numbered batches; load more and load all carry that walk further back. Change calls are gathered
 * into one check, 2 s after the last of them, which adds arrivals and takes out deletions once
 * their tombstones are stored. Fetched results are applied under a session id, and a session no
 * longer current applies nothing. Time moves by hand here, so a wait must have begun before the
 * clock is advanced.
 */
#include "PhotosLibraryRig.h"

#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "processing/ScreenshotStateMachine.h"
#include "processing/ScreenshotWorkLedger.h"
#include "sources/LogDate.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using glimmerdeck::sources::ScreenshotLibrary;
using glimmerdeck::sources::rigs::PhotosLibraryRig;
using library::ScreenshotSource;
using processing::test::pumpUntil;
using processing::test::runMainThreadTurns;

namespace {

// Gives each test a fresh rig and the helpers that drive it. Much is asserted through exact log
// messages, so rewording a message in the library breaks tests here even when its behaviour is
// unchanged.
class PhotosLibraryTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        rig = std::make_unique<PhotosLibraryRig>(root());
    }
    // The rig goes before the base is torn down, the reverse of `SetUp`, so that the library and
    // the state machine end while what the base set up is still there.
    void TearDown() override {
        rig.reset();
        ProcessingLogTest::TearDown();
    }

    ScreenshotLibrary& screenshotLibrary() { return *rig->screenshotLibrary; }

    // (batch number, screenshots queued) of every Photos batch the state machine was sent, in order.
    std::vector<std::pair<int, int>> machineBatches() const {
        // Reads the batches out of the log, so both numbers depend on this wording. A line
        // reporting batch 3 and 1 queued asset becomes {3, 1}; lines that don't match are passed
        // over. The pattern is static so that it is compiled once.
        static const QRegularExpression line(QStringLiteral("iCloud batch (\\d+) detected .* queueing (\\d+) assets"));
        std::vector<std::pair<int, int>> batches;
        for (const QString& message : logMessages()) {
            const QRegularExpressionMatch match = line.match(message);
            if (match.hasMatch()) batches.emplace_back(match.captured(1).toInt(), match.captured(2).toInt());
        }
        return batches;
    }
    bool logged(const QString& message) const { return logMessages().contains(message); }

    // Runs `onChange` at every change of the list, with the ids then listed.
    void watchAssets(std::function<void(const QStringList&)> onChange) {
        // The library is also the connection's context, and nothing disconnects it, so the
        // callback runs at changes until the library is destroyed. Changes made before the call
        // are not replayed: watch first, then launch or check. The ids are read when the signal
        // arrives, which lets a test see the list in the middle of a fetch.
        QObject::connect(rig->screenshotLibrary.get(), &ScreenshotLibrary::assetsChanged, rig->screenshotLibrary.get(),
                         [this, onChange = std::move(onChange)] { onChange(rig->assetIds()); });
    }
    // One change check, run to its end: the calls come, then the 2 s pass.
    void checkForChanges() {
        screenshotLibrary().handlePhotosLibraryChange();
        runMainThreadTurns(); // the check's wait begins
        rig->clock->advance(2s);
        // A failed assertion returns from this helper only, and the test goes on. The task is read
        // anew at each poll, so if another change call replaces the check meanwhile, the
        // replacement is the one waited for.
        ASSERT_TRUE(pumpUntil([this] { return rig->coordinator().observationTask->isFinished(); }));
    }
    bool deletionCleanupEnded() {
        return pumpUntil([this] {
            // The cleanup is a separate task from the check that finds the deletion and may not
            // exist yet, so a null task counts as not ended.
            const auto& task = rig->coordinator().deletionCleanupTask;
            return task && task->isFinished();
        });
    }
    // Three windows with a screenshot each; `interrupt` runs as the first one joins the list.
    void expectNothingAppliedAfterTheFirstWindow(const std::function<void(PhotosLibraryRig&)>& interrupt) {
        // At 30 days a window, the ages 1, 40 and 70 fall into windows 1, 2 and 3, so each window
        // has something that would show if it were applied after the interruption.
        const ScreenshotSource first = rig->addToLibrary(QStringLiteral("first"), 1);
        rig->addToLibrary(QStringLiteral("second"), 40);
        rig->addToLibrary(QStringLiteral("third"), 70);
        rig->switchPhotosOn();
        bool interrupted = false;
        watchAssets([&](const QStringList& ids) {
            // The flag is set before `interrupt` runs, so a list change that the interruption
            // itself brings about cannot run it a second time.
            if (!interrupted && ids.contains(first.id())) {
                interrupted = true;
                interrupt(*rig);
            }
        });

        ASSERT_TRUE(rig->launchPhotos());

        // The first window had joined the list and been sent to the state machine when the session
        // ended, and it stays. What comes after it in the same fetch is dropped: windows 2 and 3,
        // the cache snapshot and the mark of a completed first load. The startup fetch must still
        // be reported as over, or the library would seem to be loading for good.
        EXPECT_EQ(rig->assetIds(), QStringList{first.id()});
        EXPECT_TRUE(logged(QStringLiteral("Batch 2: Ignoring stale iCloud fetch session")));
        EXPECT_TRUE(logged(QStringLiteral("Batch 3: Ignoring stale iCloud fetch session")));
        EXPECT_TRUE(logged(QStringLiteral("fetchPhotosLibraryScreenshots: Session invalidated before finalization")));
        EXPECT_EQ(machineBatches(), (std::vector<std::pair<int, int>>{{1, 1}}));
        EXPECT_TRUE(rig->cachedIdentifiers().isEmpty());
        EXPECT_FALSE(screenshotLibrary().hasCompletedFirstPhotosLoad());
        EXPECT_FALSE(screenshotLibrary().isStartupPhotosFetchActive());
    }
    // Blocks until the whole run has ended, so the tests can assert straight after it. What has to
    // happen during the run must be hooked to a signal beforehand.
    void loadMore() { blockingWait(screenshotLibrary().loadMorePhotosLibraryScreenshots(rig->coordinator(), &rig->machine())); }
    void loadAll() { blockingWait(screenshotLibrary().loadAllPhotosLibraryScreenshots(rig->coordinator(), &rig->machine())); }

    std::unique_ptr<PhotosLibraryRig> rig;
};

// Screenshots 90 days apart back to 725 days, so that no 4 windows in a row are empty and the launch
// stops at its 730-day limit with more to load; two older ones, the first in the window after it.
class PhotosPagingTest : public PhotosLibraryTest {
protected:
    void SetUp() override {
        PhotosLibraryTest::SetUp();
        // Gives 5, 95, 185 and so on up to 725: nine screenshots, the count asserted below. Load
        // more then brings the total to 10 and load all to 11.
        for (int days = 5; days <= 725; days += 90) rig->addToLibrary(QStringLiteral("recent-%1").arg(days), days);
        nextWindow = rig->addToLibrary(QStringLiteral("older"), 765);
        oldest = rig->addToLibrary(QStringLiteral("oldest"), 900);
        rig->switchPhotosOn();
        // A fatal failure in `SetUp` keeps googletest from running the test body, so the paging
        // tests can rely on this starting point: 750 days loaded, which is 25 windows of 30 and
        // the first multiple past the 730-day limit.
        ASSERT_TRUE(rig->launchPhotos());
        ASSERT_EQ(screenshotLibrary().photosLibraryCount(), 9);
    }

    // A refusal must leave the list, the library's loaded days and the stored loaded days as they
    // were. Both day counts are checked because a refusal that moved only the stored one would
    // show up no earlier than the next launch, as a skipped window.
    void expectLoadMoreRefused() {
        const QStringList before = rig->assetIds();
        loadMore();
        EXPECT_TRUE(logged(QStringLiteral("loadMorePhotosLibraryScreenshots - guard failed, returning early")));
        EXPECT_EQ(rig->assetIds(), before);
        EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 750);
        EXPECT_EQ(rig->photos->loadedDays(), 750);
    }

    std::optional<ScreenshotSource> nextWindow;
    std::optional<ScreenshotSource> oldest;
};

} // namespace

// Follows one launch from cache to finished walk. Four rows are cached: `recent` and `older` are
// still in the library, `gone` is not, and `ancient` is 900 days old. `fresh` and `oldest` are
// known to the library alone, so they can come only from the live windows.
TEST_F(PhotosLibraryTest, CachedHydrationComesFirstThenTheLiveWindowsAreRoutedAsBatchesFromOne) {
    const ScreenshotSource recent = rig->addToLibrary(QStringLiteral("recent"), 1);
    const ScreenshotSource fresh = rig->addToLibrary(QStringLiteral("fresh"), 10);
    const ScreenshotSource older = rig->addToLibrary(QStringLiteral("older"), 40);
    const ScreenshotSource oldest = rig->addToLibrary(QStringLiteral("oldest"), 70);
    const ScreenshotSource gone = rig->photoTakenDaysAgo(QStringLiteral("gone"), 5);
    const ScreenshotSource ancient = rig->photoTakenDaysAgo(QStringLiteral("ancient"), 900);
    rig->cacheRows({recent, older, gone, ancient});
    rig->switchPhotosOn();
    std::vector<QStringList> lists;
    // Keeps every state of the list, since the end result alone could not show that the cached
    // screenshots were there before the live ones.
    watchAssets([&lists](const QStringList& ids) { lists.push_back(ids); });

    ASSERT_TRUE(rig->launchPhotos());

    // The cache fills the list before any window is read: the deleted row is pruned, the old one waits.
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.front(), (QStringList{recent.id(), older.id()}));
    EXPECT_TRUE(rig->machine().workLedger().skippedAssets->contains(gone.id()));
    EXPECT_EQ(rig->assetIds(), (QStringList{recent.id(), fresh.id(), older.id(), oldest.id()}));
    // Batch 0: the hydrated screenshots; then the windows with something new (the second had none).
    EXPECT_EQ(machineBatches(), (std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {3, 1}}));
    // The snapshot for the next launch; rows of screenshots outside the list stay.
    EXPECT_EQ(rig->cachedIdentifiers(), (QStringList{QStringLiteral("ancient"), QStringLiteral("fresh"),
                                                     QStringLiteral("older"), QStringLiteral("oldest"),
                                                     QStringLiteral("recent")}));
    // `ancient` keeps its cached row but is not among the known ids. Known ids are what change
    // checks compare with the library, so a row outside the list is not put up for deletion.
    EXPECT_EQ(screenshotLibrary().knownPhotosAssetIds(), (QSet<QString>{recent.id(), fresh.id(), older.id(), oldest.id()}));
    EXPECT_EQ(rig->launchTiming->phases,
              (std::vector<LaunchPhase>{LaunchPhase::photosAuthorizationEnd, LaunchPhase::photosCacheReadEnd,
                                        LaunchPhase::photosSanitizationEnd, LaunchPhase::photosCacheApplyEnd}));

    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 4);
    // The days reached by the last window with screenshots, where the walk ends: nothing is older.
    EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 90);
    EXPECT_EQ(rig->photos->loadedDays(), 90);
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_TRUE(screenshotLibrary().hasCompletedFirstPhotosLoad());
    EXPECT_FALSE(screenshotLibrary().isInitialPhotosLoad());
    EXPECT_FALSE(screenshotLibrary().isStartupPhotosFetchActive());
    EXPECT_TRUE(screenshotLibrary().hasReceivedStartupPhotosBatch());
    EXPECT_TRUE(rig->coordinator().isObserving);
    // Search waits for the first window's unprocessed screenshot.
    EXPECT_TRUE(rig->machine().isStartupSearchBatchPending());
    // `recent` lies in the first window too, but it was already handed over in batch 0 with the
    // cached screenshots. That leaves `fresh` as the one search has to wait for.
    EXPECT_EQ(rig->machine().startupSearchTrackedAssetIds(), QSet<QString>{fresh.id()});
    // The total is counted by a task of its own, which may still be running when the launch's
    // fetch has ended, so it is waited for before the totals are read.
    ASSERT_TRUE(pumpUntil([this] { return rig->coordinator().totalCountTask->isFinished(); }));
    EXPECT_EQ(rig->machine().totalExpectedSourceCount(), 4);
    EXPECT_EQ(rig->machine().sessionFetchedSourceCount(), 4);
}

TEST_F(PhotosLibraryTest, AnInvalidatedSessionAppliesNothingAfterTheFirstWindow) {
    expectNothingAppliedAfterTheFirstWindow([](PhotosLibraryRig& r) { r.screenshotLibrary->invalidatePhotosFetchSession(); });
}

// Here just the setting changes and the library is not told. The outcome must match an explicit
// invalidation, so the fetch has to notice the setting between windows.
TEST_F(PhotosLibraryTest, PhotosSwitchedOffInTheSettingsMidFetchAppliesNothingAfterTheFirstWindow) {
    expectNothingAppliedAfterTheFirstWindow([](PhotosLibraryRig& r) { r.photos->setEnabled(false); });
}

TEST_F(PhotosLibraryTest, WithoutAccessTheStatusLineSaysSoAndNothingIsFetched) {
    ASSERT_TRUE(QDir().mkpath(screenshotLibrary().photoLibraryFolder().path())); // there, but refused
    rig->addToLibrary(QStringLiteral("shot"), 1);
    rig->cacheRows({rig->photoTakenDaysAgo(QStringLiteral("cached"), 2)});
    rig->library->setAuthorizationStatus(platform::PhotoAuthorizationStatus::denied);
    rig->switchPhotosOn();

    ASSERT_TRUE(rig->launchPhotos());

    // The folder was created above so that the line speaks of refused access; a folder that isn't
    // there is reported as missing instead.
    EXPECT_EQ(rig->machine().statusMessage(),
              screenshotLibrary().photoLibraryFolder().place() + QStringLiteral(" cannot be opened"));
    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosIfEnabled: NOT fetching (enabled=true, authStatus=2)")));
    EXPECT_EQ(screenshotLibrary().photosAuthorizationStatus(), platform::PhotoAuthorizationStatus::denied);
    // The cached row stays hidden as well: without access neither the cache nor the live library
    // fills the list. A session id still at 0 and no fetch task show that no fetch was begun.
    EXPECT_TRUE(rig->assetIds().isEmpty());
    EXPECT_EQ(rig->coordinator().fetchSessionID, 0u);
    EXPECT_FALSE(rig->coordinator().fetchTask);
    EXPECT_FALSE(screenshotLibrary().hasCompletedFirstPhotosLoad());
}

// The skip holds for one enable only and is cleared as it is used, so a later launch shows cached
// rows again. It leaves out batch 0, the cached screenshots, and nothing else: the live windows
// still count from 1, which is why the only batch is {1, 1}.
TEST_F(PhotosLibraryTest, HydrationSkippedAfterADisableStillStartsTheLiveFetch) {
    const ScreenshotSource live = rig->addToLibrary(QStringLiteral("live"), 1);
    rig->cacheRows({rig->photoTakenDaysAgo(QStringLiteral("cached"), 2)});
    screenshotLibrary().setSkipCachedPhotosHydrationOnNextEnable(true);
    rig->switchPhotosOn();

    ASSERT_TRUE(rig->launchPhotos());

    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosIfEnabled: Skipping cached hydration after disable/reconnect")));
    EXPECT_FALSE(screenshotLibrary().skipCachedPhotosHydrationOnNextEnable());
    EXPECT_EQ(rig->assetIds(), QStringList{live.id()});
    EXPECT_EQ(machineBatches(), (std::vector<std::pair<int, int>>{{1, 1}}));
}

TEST_F(PhotosPagingTest, LoadMoreAddsTheNextWindowAndShowsItsCountForThreeSeconds) {
    EXPECT_TRUE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 750);

    loadMore();

    // The new window covers days 750 to 780, so the screenshot of 765 days ago arrives and the one
    // of 900 days ago has to wait.
    EXPECT_TRUE(rig->assetIds().contains(nextWindow->id()));
    EXPECT_FALSE(rig->assetIds().contains(oldest->id()));
    EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 780);
    EXPECT_EQ(screenshotLibrary().photosLoadedSince(), rig->photos->currentDateCutoff());
    EXPECT_TRUE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_FALSE(screenshotLibrary().isLoadingMorePhotos());
    EXPECT_EQ(screenshotLibrary().activePhotosPaginationMode(), std::nullopt);
    EXPECT_EQ(screenshotLibrary().lastLoadedPhotosCount(), std::optional<qint64>(1));
    EXPECT_TRUE(logged(QStringLiteral("Loaded 1 more photos from library, total count: 10, tracking 10 known IDs")));
    // Load more sends its screenshots as batch 0, the number the cached ones have at launch, and
    // not as a continuation of the launch's window numbers.
    EXPECT_EQ(machineBatches().back(), (std::pair<int, int>{0, 1}));
    EXPECT_FALSE(rig->machine().sourceLoadingState().olderWindow);
    EXPECT_FALSE(rig->machine().sourceLoadingState().isFetching());

    // Checks both sides of the limit: at 2.9 s the count is still shown, and 100 ms later, at
    // exactly 3 s, it is gone. The turns of the main thread let the expired wait act on the
    // clock's new time.
    rig->clock->advance(2900ms);
    runMainThreadTurns();
    EXPECT_EQ(screenshotLibrary().lastLoadedPhotosCount(), std::optional<qint64>(1));
    rig->clock->advance(100ms);
    runMainThreadTurns();
    EXPECT_EQ(screenshotLibrary().lastLoadedPhotosCount(), std::nullopt);
}

TEST_F(PhotosPagingTest, LoadMoreRefusesWhileNothingMoreCanBeLoaded) {
    screenshotLibrary().setPhotosLoadingState(sources::PhotosLoadingChange::setCanLoadMore(false));
    expectLoadMoreRefused();
}

TEST_F(PhotosPagingTest, LoadMoreRefusesWhilePhotosIsOff) {
    screenshotLibrary().setPhotosLibraryEnabled(false);
    expectLoadMoreRefused();
}

TEST_F(PhotosPagingTest, LoadMoreRefusesWhileLoadAllRuns) {
    // Puts the library into the load-all state without running one, so the refusal is tested on
    // the state alone. `isLoadingMorePhotos` must still hold afterwards: a refused call must not
    // end the pagination of another run.
    screenshotLibrary().setPhotosLoadingState(
        sources::PhotosLoadingChange::beginPagination(sources::PhotosPaginationMode::loadAll));
    expectLoadMoreRefused();
    EXPECT_TRUE(screenshotLibrary().isLoadingMorePhotos());
}

TEST_F(PhotosPagingTest, LoadAllWalksBackToTheOldestScreenshotAndRemembersThatItFinished) {
    std::vector<bool> pendingWhileLoading;
    // The signal comes once when loading begins and once when it ends, and the stored mark is read
    // at both moments. {true, false} therefore proves the order: the mark is stored before loading
    // shows as begun and cleared before it shows as ended. A run cut off in between leaves the
    // mark set, which is what lets a launch resume it.
    QObject::connect(rig->screenshotLibrary.get(), &ScreenshotLibrary::isLoadingMorePhotosChanged, rig->screenshotLibrary.get(),
                     [&] { pendingWhileLoading.push_back(rig->photos->pendingLoadAll()); });

    loadAll();

    // Pending from before the first window until the run completes.
    EXPECT_EQ(pendingWhileLoading, (std::vector<bool>{true, false}));
    EXPECT_TRUE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(rig->photos->pendingLoadAll());
    EXPECT_TRUE(screenshotLibrary().hasLoadedAllPhotos());
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_FALSE(screenshotLibrary().isLoadingMorePhotos());
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 11);
    EXPECT_TRUE(rig->assetIds().contains(nextWindow->id()));
    EXPECT_TRUE(rig->assetIds().contains(oldest->id()));
    EXPECT_EQ(screenshotLibrary().lastLoadedPhotosCount(), std::optional<qint64>(2));
    EXPECT_TRUE(logged(QStringLiteral("loadAllPhotosLibraryScreenshots complete - fetched 2 screenshots, 2 new ones needed "
                                      "processing, total: 11")));
    EXPECT_EQ(rig->cachedIdentifiers().size(), 11);
    // The walk stopped at the first window reaching past the oldest screenshot.
    EXPECT_LE(rig->photos->currentDateCutoff(), *oldest->creationDate());
    // Six more windows after 750: 780 brings the screenshot of 765 days ago, and 930 is the one
    // that brings the one of 900 days ago.
    EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 930);
    const processing::SourceLoadingState& loading = rig->machine().sourceLoadingState();
    EXPECT_FALSE(loading.fullHistory);
    EXPECT_FALSE(loading.olderWindow);
    EXPECT_FALSE(loading.expectsAnother());

    // Done once: the next launch fetches the whole history without a day limit.
    ASSERT_TRUE(rig->launchPhotos());
    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosLibraryScreenshots: Starting progressive fetch up to 2147483647 days "
                                      "(hasLoadedAll=true)")));
    EXPECT_TRUE(rig->photos->hasLoadedAll());
}

// Stopping a load all must not count as finishing it. The pending mark stays, the finished mark is
// not set, and the next launch with Photos on picks the run up again after its own fetch.
TEST_F(PhotosPagingTest, LoadAllStoppedBySwitchingPhotosOffStaysPendingAndResumesAtTheNextLaunch) {
    bool switchedOff = false;
    watchAssets([&](const QStringList& ids) {
        if (!switchedOff && ids.contains(nextWindow->id())) {
            switchedOff = true;
            rig->photos->setEnabled(false);
        }
    });

    loadAll();

    EXPECT_TRUE(switchedOff);
    EXPECT_TRUE(logged(QStringLiteral("loadAllPhotosLibraryScreenshots: Session invalidated while waiting for processing headroom")));
    EXPECT_TRUE(rig->photos->pendingLoadAll());
    EXPECT_FALSE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_FALSE(screenshotLibrary().isLoadingMorePhotos());
    EXPECT_FALSE(rig->assetIds().contains(oldest->id()));
    // The window it applied was written to the cache at once.
    EXPECT_TRUE(rig->cachedIdentifiers().contains(QStringLiteral("older")));

    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());

    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosIfEnabled: Resuming pending Load All after startup fetch")));
    // At 900 days it lies past the 730-day limit of a launch that has not loaded everything, so it
    // can only have come from the resumed load all.
    EXPECT_TRUE(rig->assetIds().contains(oldest->id()));
    EXPECT_TRUE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(rig->photos->pendingLoadAll());
    EXPECT_TRUE(screenshotLibrary().hasLoadedAllPhotos());
}

// Photos stays switched on here and just the access goes, so the run has to check access itself.
// Windows read without access bring nothing, and the walk could not reach its end. The run stops
// with the pending mark kept, and the total is 10: the nine from launch and the one window applied
// before access went.
TEST_F(PhotosPagingTest, LoadAllWhoseReadAccessGoesAwayStopsInsteadOfLoopingInPlace) {
    bool withdrawn = false;
    watchAssets([&](const QStringList& ids) {
        if (!withdrawn && ids.contains(nextWindow->id())) {
            withdrawn = true;
            rig->library->setAuthorizationStatus(platform::PhotoAuthorizationStatus::denied);
        }
    });

    loadAll();

    EXPECT_TRUE(logged(QStringLiteral("loadAllPhotosLibraryScreenshots: Photos read access lost, aborting")));
    EXPECT_TRUE(rig->photos->pendingLoadAll());
    EXPECT_FALSE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(screenshotLibrary().isLoadingMorePhotos());
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 10);
}

TEST_F(PhotosLibraryTest, ADeletionIsTombstonedBeforeItLeavesTheListAndItsIndexEntriesAreCleanedUp) {
    rig->addToLibrary(QStringLiteral("kept"), 1);
    const ScreenshotSource deleted = rig->addToLibrary(QStringLiteral("deleted"), 2);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_TRUE(rig->assetIds().contains(deleted.id()));
    std::optional<QStringList> tombstonesWhenItLeft;
    watchAssets([&](const QStringList& ids) {
        // Only the first moment without the screenshot is recorded. The cleanup that follows
        // removes the tombstone, so a later reading could find none and hide the order being
        // tested. Storing the tombstone first means that an app ending in between still knows
        // which index entries are left to clean up.
        if (!ids.contains(deleted.id()) && !tombstonesWhenItLeft) tombstonesWhenItLeft = rig->tombstones();
    });
    QSet<QString> announced;
    QObject context;
    const NotificationObservation observation = NotificationCenter::defaultCenter().addObserver(
        library::AppNotification::photosLibraryScreenshotsDeleted, nullptr, &context, [&](const Notification& notification) {
            announced = notification.userInfo.value(library::AppNotificationKey::assetIds).value<QSet<QString>>();
        });
    rig->library->removeAsset(QStringLiteral("deleted"));

    checkForChanges();

    ASSERT_TRUE(tombstonesWhenItLeft);
    EXPECT_EQ(*tombstonesWhenItLeft, QStringList{deleted.id()});
    EXPECT_FALSE(screenshotLibrary().knownPhotosAssetIds().contains(deleted.id()));
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 1);
    EXPECT_TRUE(rig->machine().workLedger().skippedAssets->contains(deleted.id()));
    // The announcement carries full asset ids, as the list does, while the cached rows further
    // down are looked up by the library's bare identifiers.
    EXPECT_EQ(announced, QSet<QString>{deleted.id()});
    EXPECT_TRUE(logged(QStringLiteral("Photos library sync complete: +0 new, -1 deleted, total count: 1")));

    ASSERT_TRUE(deletionCleanupEnded());
    // The purge must succeed before the tombstone goes. Done the other way round, a failed purge
    // would leave index entries that nothing points to any more.
    EXPECT_EQ(rig->purges->purged, QStringList{deleted.id()});
    EXPECT_TRUE(rig->tombstones().isEmpty());
    EXPECT_FALSE(rig->cachedIdentifiers().contains(QStringLiteral("deleted")));
    EXPECT_TRUE(logged(QStringLiteral("Cleaned up cached data for 1 deleted Photos library screenshots")));
}

// The list and the index part ways here: the screenshot leaves the list even though its index
// entries could not be deleted, and the tombstone alone remembers that work remains.
TEST_F(PhotosLibraryTest, AFailedIndexCleanupKeepsItsTombstoneForTheLaunchRetry) {
    rig->addToLibrary(QStringLiteral("kept"), 1);
    const ScreenshotSource deleted = rig->addToLibrary(QStringLiteral("deleted"), 2);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    rig->purges->vectorsDelete = false;
    rig->library->removeAsset(QStringLiteral("deleted"));

    checkForChanges();
    ASSERT_TRUE(deletionCleanupEnded());

    EXPECT_FALSE(rig->assetIds().contains(deleted.id()));
    EXPECT_EQ(rig->tombstones(), QStringList{deleted.id()});
    EXPECT_TRUE(logged(QStringLiteral("Photos index cleanup incomplete: 1 of 1 tombstone(s) retained for retry")));
}

TEST_F(PhotosLibraryTest, WhenTombstonesCannotBeWrittenDeletionsWaitButArrivalsJoin) {
    rig->addToLibrary(QStringLiteral("kept"), 1);
    const ScreenshotSource deleted = rig->addToLibrary(QStringLiteral("deleted"), 2);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    rig->library->removeAsset(QStringLiteral("deleted"));
    const ScreenshotSource arrived = rig->addToLibrary(QStringLiteral("arrived"), 0);
    // Renaming the table makes the write of a tombstone fail while the rest of the database goes
    // on working, and keeps the table's contents for the rename back. It is done after launch, so
    // the launch itself runs undisturbed.
    rig->execute("ALTER TABLE pending_index_deletions RENAME TO parked_deletions");

    checkForChanges();

    EXPECT_TRUE(logged(QStringLiteral("Photos deletion reconciliation deferred: could not persist 1 deletion tombstone(s)")));
    EXPECT_TRUE(rig->assetIds().contains(deleted.id()));
    EXPECT_TRUE(rig->assetIds().contains(arrived.id()));
    // Three are listed: `kept`, `arrived` and the deleted one, which must stay until its tombstone
    // can be stored. Taking it out now would lose the deletion, as the next check could no longer
    // find it.
    EXPECT_TRUE(logged(QStringLiteral("Photos library sync complete: +1 new, -0 deleted, total count: 3")));

    // The next check finds the deletion again once tombstones can be written.
    rig->execute("ALTER TABLE parked_deletions RENAME TO pending_index_deletions");
    checkForChanges();
    EXPECT_FALSE(rig->assetIds().contains(deleted.id()));
    EXPECT_TRUE(logged(QStringLiteral("Photos library sync complete: +0 new, -1 deleted, total count: 2")));
}

// A re-keyed screenshot (a file renamed in the screenshots folder) is listed once, under its new id, at
// once; its old id is not deleted by that check, and the check that follows by itself cleans it up.
TEST_F(PhotosLibraryTest, ARekeyedScreenshotIsNotTakenForADeletion) {
    const ScreenshotSource original = rig->addToLibrary(QStringLiteral("original"), 1);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    rig->library->removeAsset(QStringLiteral("original"));
    // The match rests on the creation time and the size, the identifiers being different. With
    // another age, the two would be one deletion and one arrival.
    const ScreenshotSource renamed = rig->addToLibrary(QStringLiteral("renamed"), 1); // same second, same size

    checkForChanges();

    EXPECT_EQ(rig->assetIds(), QStringList{renamed.id()});
    EXPECT_TRUE(rig->tombstones().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Found 1 NEW screenshots in Photos library!")));
    EXPECT_TRUE(logged(QStringLiteral("Photos library sync complete: +1 new, -0 deleted, total count: 1")));
    // The old id stays known although it is no longer listed. That gives the follow-up check a
    // deletion to find; if it were forgotten here, its index entries would never be cleaned up.
    // The total is 1 after both checks, since the list swapped the ids in the first.
    EXPECT_TRUE(screenshotLibrary().knownPhotosAssetIds().contains(original.id()));

    runMainThreadTurns(); // the follow-up check is asked for
    rig->clock->advance(2s);
    ASSERT_TRUE(pumpUntil([this] { return logged(QStringLiteral("Photos library sync complete: +0 new, -1 deleted, total count: 1")); }));
    EXPECT_EQ(rig->assetIds(), QStringList{renamed.id()});
    EXPECT_FALSE(screenshotLibrary().knownPhotosAssetIds().contains(original.id()));
    EXPECT_TRUE(deletionCleanupEnded());
}

TEST_F(PhotosLibraryTest, ScreenshotsMonthsOlderThanTheNewestWindowAreLoadedAtLaunch) {
    // Five months of empty windows lie before them.
    for (int day = 150; day < 155; ++day) rig->addToLibrary(QStringLiteral("s%1").arg(day), day);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 5);
    // Windows 1 to 5 reach back 150 days and are empty, and the sixth, ending at 180, holds all
    // five screenshots. A run of empty windows must therefore not be taken for the end of the
    // library while older screenshots exist.
    EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 180);
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos()) << "nothing older remains";
}

TEST_F(PhotosLibraryTest, AKnownScreenshotOutsideTheCheckedWindowThatStillExistsIsKept) {
    const ScreenshotSource outside = rig->photoTakenDaysAgo(QStringLiteral("outside"), 300);
    rig->addToLibrary(QStringLiteral("recent"), 1);
    rig->cacheRows({outside});
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(screenshotLibrary().photosLoadedDays(), 30); // listed from the cache, beyond the walk
    // The library holds the screenshot from here on, but at 300 days it is far outside the 30 days
    // the check reads. Missing from that window makes it a candidate for deletion, not a deletion:
    // candidates are looked up by id first, and those still found are kept. Without that lookup, a
    // check would drop everything known beyond the loaded days.
    rig->addToLibrary(QStringLiteral("outside"), 300);

    checkForChanges();

    EXPECT_TRUE(rig->assetIds().contains(outside.id()));
    EXPECT_TRUE(logged(QStringLiteral("Photos deletion check: 1 of 1 candidates still exist (likely iCloud ID rename) — "
                                      "skipping cleanup for those")));
    EXPECT_TRUE(logged(QStringLiteral("No changes found in Photos library")));
}

TEST_F(PhotosLibraryTest, WithdrawnReadAccessRemovesNothing) {
    ASSERT_TRUE(QDir().mkpath(screenshotLibrary().photoLibraryFolder().path())); // there, but refused
    rig->addToLibrary(QStringLiteral("first"), 1);
    rig->addToLibrary(QStringLiteral("second"), 2);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    const QStringList before = rig->assetIds();
    // From here the library lists nothing, which looks just like every screenshot having been
    // deleted. The check must tell the two apart, or a withdrawn permission would empty the list
    // and store tombstones for all of it.
    rig->library->setAuthorizationStatus(platform::PhotoAuthorizationStatus::denied);

    checkForChanges();

    EXPECT_EQ(rig->assetIds(), before);
    EXPECT_TRUE(rig->tombstones().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("No changes found in Photos library")));
}

TEST_F(PhotosLibraryTest, TenChangeCallsWithinASecondMakeOneCheckTwoSecondsAfterTheLast) {
    rig->addToLibrary(QStringLiteral("first"), 1);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    const std::size_t fetchesBefore = rig->library->queryFetches().size();

    // The calls come at 0, 100, up to 900 ms, and the loop ends at 1000. Each call replaces the
    // waiting check and starts the 2 s anew. Adding 1800 gives 2800, which is 1.9 s after the last
    // call and still too early; the check is due at 2900. Running the main thread inside the loop
    // makes each wait begin at its own call's time.
    for (int call = 0; call < 10; ++call) {
        screenshotLibrary().handlePhotosLibraryChange();
        runMainThreadTurns();
        rig->clock->advance(100ms);
    }
    rig->clock->advance(1800ms); // 1.9 s after the last call
    runMainThreadTurns();
    EXPECT_EQ(rig->library->queryFetches().size(), fetchesBefore);
    rig->clock->advance(100ms);
    ASSERT_TRUE(pumpUntil([this] { return rig->coordinator().observationTask->isFinished(); }));

    // One query for ten calls. The fetches are counted as a difference because the launch has
    // already made some of its own.
    EXPECT_EQ(rig->library->queryFetches().size(), fetchesBefore + 1);
    EXPECT_EQ(logMessages().count(QStringLiteral("No changes found in Photos library")), 1);
}

TEST_F(PhotosLibraryTest, AChangeCheckOfAnOldSessionAppliesNothing) {
    rig->addToLibrary(QStringLiteral("first"), 1);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    const ScreenshotSource arrived = rig->addToLibrary(QStringLiteral("arrived"), 0);
    // The id is taken before the invalidation and handed straight to the check, as if the check
    // had been under way when the session ended. Calling it directly leaves out the 2 s wait.
    const quint64 oldSession = rig->coordinator().fetchSessionID;
    screenshotLibrary().invalidatePhotosFetchSession();

    blockingWait(screenshotLibrary().applyPhotosLibraryChanges(oldSession));

    EXPECT_TRUE(logged(QStringLiteral("Photos library change ignored after session invalidation")));
    EXPECT_FALSE(rig->assetIds().contains(arrived.id()));
}

TEST_F(PhotosLibraryTest, ScreenshotsDeletedInTheAppLeaveTheListAndThePhotosCache) {
    const ScreenshotSource photo = rig->addToLibrary(QStringLiteral("photo"), 1);
    const ScreenshotSource other = rig->addToLibrary(QStringLiteral("other"), 2);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(rig->cachedIdentifiers(), (QStringList{QStringLiteral("other"), QStringLiteral("photo")}));

    // The second id was never listed and must be ignored without disturbing the removal of the
    // first.
    screenshotLibrary().removeDeletedAssets({photo.id(), QStringLiteral("/tmp/not-listed.png")});

    EXPECT_EQ(rig->assetIds(), QStringList{other.id()});
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 1);
    EXPECT_EQ(screenshotLibrary().knownPhotosAssetIds(), QSet<QString>{other.id()});
    EXPECT_TRUE(rig->machine().workLedger().skippedAssets->contains(photo.id()));
    // The list changes before the call returns, but the cached row is deleted later, so it is
    // waited for and not asserted at once.
    ASSERT_TRUE(pumpUntil([this] { return rig->cachedIdentifiers() == QStringList{QStringLiteral("other")}; }));
}

TEST_F(PhotosLibraryTest, TheStatusRefreshReadsTheSettingsAndAccessAndForgetsTheFirstLoadWithoutBoth) {
    using platform::PhotoAuthorizationStatus;
    const struct {
        bool enabled;
        PhotoAuthorizationStatus status;
        bool keepsFirstLoad;
    } cases[] = {
        {true, PhotoAuthorizationStatus::authorized, true},   {true, PhotoAuthorizationStatus::limited, true},
        {false, PhotoAuthorizationStatus::authorized, false}, {true, PhotoAuthorizationStatus::denied, false},
        {true, PhotoAuthorizationStatus::restricted, false},  {true, PhotoAuthorizationStatus::notDetermined, false},
    };
    // Both values are stored before the library refreshes, and the refresh has to take them up in
    // every case, even with Photos off or access refused. What depends on both conditions is the
    // memory of a completed first load.
    rig->settings->setInt(sources::PhotosProviderLibraryService::loadedDaysKey, 90);
    rig->photos->setHasLoadedAll(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", status " << int(c.status));
        rig->photos->setEnabled(c.enabled);
        rig->library->setAuthorizationStatus(c.status);
        // Set again for each case, because a case that forgets the first load would otherwise
        // leave the following one nothing to keep.
        screenshotLibrary().setPhotosLoadingState(sources::PhotosLoadingChange::of(
            sources::PhotosLoadingChange::Kind::completeFirstLoad));

        screenshotLibrary().checkPhotosLibraryStatus();

        EXPECT_EQ(screenshotLibrary().isPhotosLibraryEnabled(), c.enabled);
        EXPECT_EQ(screenshotLibrary().photosAuthorizationStatus(), c.status);
        EXPECT_EQ(screenshotLibrary().hasCompletedFirstPhotosLoad(), c.keepsFirstLoad);
        EXPECT_EQ(screenshotLibrary().photosLoadedDays(), 90);
        EXPECT_TRUE(screenshotLibrary().hasLoadedAllPhotos());
        EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    }
}

TEST_F(PhotosLibraryTest, InvalidatingTheLargestSessionIdWrapsToZeroAndUnlocksSearch) {
    rig->switchPhotosOn();
    // The id is unsigned, so adding one to the largest value gives 0 by definition and is no
    // overflow error. Sessions must therefore be compared for equality: with an ordering, session
    // 0 would look older than the one it replaced.
    rig->coordinator().fetchSessionID = std::numeric_limits<quint64>::max();
    rig->machine().lockStartupSearch();
    ASSERT_TRUE(screenshotLibrary().isPhotosFetchSessionCurrent(std::numeric_limits<quint64>::max()));

    screenshotLibrary().invalidatePhotosFetchSession();

    EXPECT_EQ(rig->coordinator().fetchSessionID, 0u);
    EXPECT_FALSE(screenshotLibrary().isPhotosFetchSessionCurrent(std::numeric_limits<quint64>::max()));
    EXPECT_TRUE(screenshotLibrary().isPhotosFetchSessionCurrent(0));
    EXPECT_FALSE(rig->machine().isStartupSearchBatchPending());
    // A cancelled task is out of every session.
    CancellationSource cancelled;
    cancelled.cancel();
    // Session 0 is current, as the line before the cancellation shows, so the refusal comes from
    // the token alone.
    EXPECT_FALSE(screenshotLibrary().isPhotosFetchSessionCurrent(0, cancelled.token()));
}

TEST_F(PhotosLibraryTest, AStaleLoadedAllMarkIsRepairedBeforeTheFetchWhichThenKeepsToTwoYears) {
    rig->addToLibrary(QStringLiteral("recent"), 1);
    const ScreenshotSource ancient = rig->addToLibrary(QStringLiteral("ancient"), 1000);
    // The two marks contradict each other: everything is said to be loaded, yet only 60 days are,
    // while the library reaches back 1000. The earliest screenshot decides, and the loaded-all
    // mark gives way.
    rig->settings->setInt(sources::PhotosProviderLibraryService::loadedDaysKey, 60);
    rig->photos->setHasLoadedAll(true);
    rig->photos->setPendingLoadAll(true);
    rig->switchPhotosOn();
    // Makes sure that the library has taken up the stale mark before the launch; otherwise the
    // checks after it would pass without any repair.
    ASSERT_TRUE(screenshotLibrary().hasLoadedAllPhotos());

    ASSERT_TRUE(rig->launchPhotos());

    EXPECT_TRUE(logged(QStringLiteral("Repairing stale iCloud pagination state: loaded-all was true with only 60 loaded day(s), "
                                      "but earliest screenshot is ") +
                       sources::logDate(*ancient.creationDate())));
    EXPECT_FALSE(rig->photos->hasLoadedAll());
    // The pending mark goes with the other one. Left in place, it would start a load all right
    // after the fetch, which would then not keep to 730 days.
    EXPECT_FALSE(rig->photos->pendingLoadAll());
    EXPECT_FALSE(screenshotLibrary().hasLoadedAllPhotos());
    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosLibraryScreenshots: Starting progressive fetch up to 730 days (hasLoadedAll=false)")));
    EXPECT_FALSE(logged(QStringLiteral("fetchPhotosIfEnabled: Resuming pending Load All after startup fetch")));
}

TEST_F(PhotosLibraryTest, AConsistentLoadedAllMarkFetchesWithoutADayLimitAndIsWrittenAgain) {
    rig->addToLibrary(QStringLiteral("recent"), 1);
    rig->addToLibrary(QStringLiteral("older"), 40);
    // With 2000 days loaded and the oldest screenshot 40 days old, the loaded-all mark is
    // believable and must survive the check that repairs a stale one.
    rig->settings->setInt(sources::PhotosProviderLibraryService::loadedDaysKey, 2000);
    rig->photos->setHasLoadedAll(true);
    rig->switchPhotosOn();
    std::optional<bool> firstLoadCompleteAtFirstBatch;
    watchAssets([&](const QStringList&) {
        // Records the first change only. By then the first load must already count as complete:
        // with everything loaded before, the list does not wait for the whole walk to be called
        // loaded.
        if (!firstLoadCompleteAtFirstBatch) firstLoadCompleteAtFirstBatch = screenshotLibrary().hasCompletedFirstPhotosLoad();
    });

    ASSERT_TRUE(rig->launchPhotos());

    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Repairing stale iCloud pagination state")));
    EXPECT_TRUE(logged(QStringLiteral("fetchPhotosLibraryScreenshots: Starting progressive fetch up to 2147483647 days "
                                      "(hasLoadedAll=true)")));
    EXPECT_EQ(firstLoadCompleteAtFirstBatch, std::optional(true));
    EXPECT_TRUE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 2);
}

TEST_F(PhotosLibraryTest, LoadAllOverAnEmptyLibraryCompletesAtOnce) {
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    bool fullHistoryMarked = false;
    // The full-history mark is up only during the run, so it is caught as it passes and kept;
    // reading the state after the run would show it lowered again.
    QObject::connect(&rig->machine(), &processing::ScreenshotStateMachine::sourceLoadingStateChanged, &rig->machine(),
                     [&] { fullHistoryMarked = fullHistoryMarked || rig->machine().sourceLoadingState().fullHistory; });

    blockingWait(screenshotLibrary().loadAllPhotosLibraryScreenshots(rig->coordinator(), nullptr));

    EXPECT_TRUE(logged(QStringLiteral("loadAllPhotosLibraryScreenshots: no screenshots in library, finalizing as complete")));
    EXPECT_TRUE(rig->photos->hasLoadedAll());
    EXPECT_FALSE(rig->photos->pendingLoadAll());
    EXPECT_TRUE(screenshotLibrary().hasLoadedAllPhotos());
    EXPECT_FALSE(screenshotLibrary().canLoadMorePhotos());
    EXPECT_FALSE(screenshotLibrary().isLoadingMorePhotos());
    // Without a state machine given, the library's own was told, and told again at the end.
    EXPECT_TRUE(fullHistoryMarked);
    EXPECT_FALSE(rig->machine().sourceLoadingState().fullHistory);
    EXPECT_FALSE(rig->machine().sourceLoadingState().expectsAnother());
}

// The folder's watch lives exactly as long as the observation.
TEST_F(PhotosLibraryTest, ObservationStartsOnlyWithPhotosOnAndAccessGranted) {
    screenshotLibrary().startObservingPhotosLibrary();
    EXPECT_FALSE(rig->coordinator().isObserving);
    EXPECT_TRUE(logged(QStringLiteral("Cannot observe Photos library: enabled=false, authStatus=0")));
    EXPECT_EQ(rig->photosFolderWatches, 0);

    rig->switchPhotosOn();
    screenshotLibrary().startObservingPhotosLibrary();
    // Starting twice must not make a second watch, and stopping twice must report it once: the
    // count stays at 1 and the log has a single line. A start after a stop does make a new watch,
    // the second.
    screenshotLibrary().startObservingPhotosLibrary();
    EXPECT_TRUE(rig->coordinator().isObserving);
    EXPECT_TRUE(logged(QStringLiteral("Already observing Photos library")));
    EXPECT_EQ(rig->photosFolderWatches, 1);
    EXPECT_FALSE(rig->photosFolderWatch.expired());

    screenshotLibrary().stopObservingPhotosLibrary();
    screenshotLibrary().stopObservingPhotosLibrary();
    EXPECT_FALSE(rig->coordinator().isObserving);
    EXPECT_EQ(logMessages().count(QStringLiteral("Stopped observing Photos library")), 1);
    EXPECT_TRUE(rig->photosFolderWatch.expired());

    screenshotLibrary().startObservingPhotosLibrary();
    EXPECT_EQ(rig->photosFolderWatches, 2);
    // Destroying the library must release the watch without a stop before it. The rig holds no
    // library from here on, so `screenshotLibrary()` must not be called again in this test.
    rig->screenshotLibrary.reset();
    EXPECT_TRUE(rig->photosFolderWatch.expired());
}

TEST_F(PhotosLibraryTest, ACachedRecentScreenshotTheFirstWindowLacksLeavesOnlyWhenTheLibraryNoLongerHasIt) {
    const ScreenshotSource live = rig->addToLibrary(QStringLiteral("live"), 1);
    // Still in the library when the cache is read, so it passes the check that drops cached rows
    // of vanished screenshots, and only the first live window can show that it is gone.
    const ScreenshotSource deletedMeanwhile = rig->addToLibrary(QStringLiteral("deleted-meanwhile"), 2);
    // Still in the library, but no longer selected as a screenshot: the window does not bring it.
    const ScreenshotSource unlisted = rig->photoTakenDaysAgo(QStringLiteral("unlisted"), 3);
    platform::PhotoAsset item;
    item.localIdentifier = QStringLiteral("unlisted");
    item.creationDate = unlisted.creationDate();
    item.mediaSubtypes = 0;
    rig->library->addAsset(item);
    rig->cacheRows({live, deletedMeanwhile, unlisted});
    rig->switchPhotosOn();
    bool hydrated = false;
    watchAssets([&](const QStringList&) {
        // Deleted after the cache was read, before the first window.
        if (!std::exchange(hydrated, true)) rig->library->removeAsset(QStringLiteral("deleted-meanwhile"));
    });

    ASSERT_TRUE(rig->launchPhotos());

    // The first window brings `live` alone, so two cached screenshots are missing from it. Looked
    // up by id, `unlisted` is still found and stays in the list and the cache, while the deleted
    // one leaves both, hence one pruned and one row removed.
    EXPECT_EQ(rig->assetIds(), (QStringList{live.id(), unlisted.id()}));
    EXPECT_FALSE(screenshotLibrary().knownPhotosAssetIds().contains(deletedMeanwhile.id()));
    EXPECT_TRUE(rig->machine().workLedger().skippedAssets->contains(deletedMeanwhile.id()));
    EXPECT_TRUE(logged(QStringLiteral("Pruned 1 stale cached recent Photos asset(s) missing from the first live batch")));
    EXPECT_TRUE(logged(QStringLiteral("Batch 1: Removed 1 stale recent Photos row(s) from photos_cache")));
    EXPECT_EQ(rig->cachedIdentifiers(), (QStringList{QStringLiteral("live"), QStringLiteral("unlisted")}));
    EXPECT_EQ(screenshotLibrary().photosLibraryCount(), 2);
}
