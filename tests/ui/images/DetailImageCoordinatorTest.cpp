/*
 * Checks when the coordinator starts, shares, stops and keeps detail image loads, using a rig
 * whose loads get their results from the test. updateVisibleAssets() asks for speculative loads,
 * which run without the network, while ask() stands for a caller wanting one image, whose own load
 * may use it. load.calls holds the loads in the order they started, so an index names one load and
 * finish() gives it a picture or nothing. Tests then read the callers, cachedImage() and
 * snapshot(). That no further load starts is checked after settle(), because waiting for a count
 * cannot show that nothing follows.
 */
#include "ui/images/DetailImageCoordinator.h"

#include "ui/images/DetailImageRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace glimmerdeck::ui::rigs {
namespace {

using glimmerdeck::test::waitUntil;
using platform::MemoryPressureEvent;

// What one default pictureOf() image adds to retainedBytes; the budget test below checks it with
// eight of them, 8 × 7,884,800 = 63,078,400 bytes. It has to follow any change to the rig's
// default picture or to the way cost is counted.
constexpr std::int64_t estimatedDetailCost = 7'884'800;

// Dereferences the optional without a check, so it suits only sizes that ImageKey::make() accepts.
// A NaN, infinite or out-of-range size gives no key to dereference.
ImageKey keyOf(const ScreenshotSource& asset, QSizeF size = detailSize) { return *ImageKey::make(asset, size); }

// Keeps the order of its input, so the result compares directly with snapshot().desired, where
// order is part of the contract. Duplicates are not removed here; the expected list is passed
// already reduced.
std::vector<ImageKey> keysOf(const std::vector<ScreenshotSource>& assets) {
    std::vector<ImageKey> keys;
    for (const auto& asset : assets) keys.push_back(keyOf(asset));
    return keys;
}

TEST(DetailImageCoordinatorTest, EqualCallersShareOneLoadAndAnotherSizeLoadsAgain) {
    DetailImageRig rig;
    const auto shot = fileAsset(1);
    const auto first = ask(*rig, shot);
    const auto second = ask(*rig, shot);
    ASSERT_TRUE(rig.waitForCalls(1));
    // The wait above is met by the first load alone. Settling gives a second one the chance to
    // show up, which would mean the callers were not joined.
    settle();
    ASSERT_EQ(rig.load.calls.size(), 1u);
    EXPECT_TRUE(rig.load.calls[0]->networkAllowed);
    EXPECT_EQ(rig.load.calls[0]->size, detailSize);
    EXPECT_EQ(rig->snapshot().waiterCount, 2);

    rig.load.calls[0]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    ASSERT_TRUE(first->image && second->image);
    // QImage copies that share their pixels have the same cacheKey(), so equality shows that both
    // callers got one picture and not two equal ones.
    EXPECT_EQ(first->image->cacheKey(), second->image->cacheKey());
    // Not visible: delivered, not kept.
    EXPECT_FALSE(rig->cachedImage(shot, detailSize));

    // Visible and loaded ahead: cached; a smaller size is another key all the same.
    rig->updateVisibleAssets({shot}, detailSize);
    // The first picture was delivered but not kept, so becoming visible needs a load of its own,
    // this time without the network.
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_FALSE(rig.load.calls[1]->networkAllowed);
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(shot, detailSize).has_value(); }));
    const auto cachedCaller = ask(*rig, shot);
    EXPECT_TRUE(cachedCaller->done()) << "a cached image is returned without waiting";
    // The cached image has the 1400 × 1400 key and does not answer for 700 × 700, although it
    // could be scaled down. The caller therefore waits for call 2.
    const auto smaller = ask(*rig, shot, QSizeF(700, 700));
    ASSERT_TRUE(rig.waitForCalls(3));
    EXPECT_EQ(rig.load.calls[2]->size, QSizeF(700, 700));
    EXPECT_FALSE(smaller->done());
    rig.load.calls[2]->finish(pictureOf(704, 700));
    ASSERT_TRUE(waitUntil([&] { return smaller->done(); }));
    EXPECT_EQ(smaller->image->size(), QSize(704, 700));
}

TEST(DetailImageCoordinatorTest, VisibleScreenshotsLoadOneAtATimeInOrderAndLeaveTheCacheWhenScrolledAway) {
    DetailImageRig rig;
    const auto a = fileAsset(1), b = fileAsset(2), c = fileAsset(3), d = fileAsset(4);
    rig->updateVisibleAssets({a, b, a, c}, detailSize);
    // {a, b, a, c} becomes {a, b, c}: the second a neither moves the first nor adds a load.
    EXPECT_EQ(rig->snapshot().desired, keysOf({a, b, c})) << "a repeated screenshot counts once, at its first place";
    ASSERT_TRUE(rig.waitForCalls(1));
    settle();
    ASSERT_EQ(rig.load.calls.size(), 1u) << "one speculative load at a time";
    EXPECT_EQ(rig.load.calls[0]->assetID, a.id());
    EXPECT_FALSE(rig.load.calls[0]->networkAllowed);
    // Finishing a is what lets b start, since speculative loads run one after another in the
    // desired order.
    rig.load.calls[0]->finish(pictureOf());
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_EQ(rig.load.calls[1]->assetID, b.id());
    EXPECT_TRUE(rig->cachedImage(a, detailSize));

    // Scrolled: b and c stay ahead of the new d; a leaves and its image goes; b's running load goes on.
    rig->updateVisibleAssets({c, d, b}, detailSize);
    // The order passed in is c, d, b, but keys that were already desired keep their old order and
    // new ones follow. From {a, b, c} that leaves b, c, and then d is appended.
    EXPECT_EQ(rig->snapshot().desired, keysOf({b, c, d}));
    EXPECT_FALSE(rig->cachedImage(a, detailSize));
    // Read without waiting: updateVisibleAssets() has removed a's image and its bytes by the time
    // it returns.
    EXPECT_EQ(rig->snapshot().retainedBytes, 0);
    EXPECT_FALSE(rig.load.calls[1]->token.isCancelled());
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(rig.waitForCalls(3));
    EXPECT_EQ(rig.load.calls[2]->assetID, c.id());

    // A caller's load for a visible screenshot goes on when the grid goes away; speculation stops.
    const auto caller = ask(*rig, d);
    // Call 2, the speculative load of c, is still running. The caller's load of d starts beside it
    // and does not wait for the speculative turn.
    ASSERT_TRUE(rig.waitForCalls(4));
    rig->updateVisibleAssets({}, detailSize);
    settle();
    const auto snapshot = rig->snapshot();
    EXPECT_TRUE(snapshot.desired.empty());
    EXPECT_TRUE(snapshot.visibleKeys.isEmpty());
    EXPECT_TRUE(snapshot.cachedKeys.isEmpty());
    EXPECT_EQ(snapshot.retainedBytes, 0);
    // Call 2 was wanted only because c was visible, so it is cancelled; call 3 still has a waiting
    // caller and goes on.
    EXPECT_TRUE(rig.load.calls[2]->token.isCancelled());
    EXPECT_FALSE(rig.load.calls[3]->token.isCancelled());
    rig.load.calls[3]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
    EXPECT_TRUE(caller->image);
    // d left the visible set while its load ran, and whether to keep an image is decided by what
    // is visible when the result arrives.
    EXPECT_FALSE(rig->cachedImage(d, detailSize));
}

TEST(DetailImageCoordinatorTest, AFileThatChangesIsLoadedUnderANewKeyAndItsOldImageGoesWithTheOldKey) {
    DetailImageRig rig;
    const auto before = fileAsset(1, 4096);
    const auto rewritten = fileAsset(1, 5000);
    rig->updateVisibleAssets({before}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    rig.load.calls[0]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(before, detailSize).has_value(); }));
    // The cache is looked up by key, and the key includes the file's revision, so the rewritten
    // file misses although the old picture is still held.
    EXPECT_FALSE(rig->cachedImage(rewritten, detailSize));

    rig->updateVisibleAssets({rewritten}, detailSize);
    // The old key is no longer among the visible ones, so its image and bytes go before the new
    // load has produced anything.
    EXPECT_FALSE(rig->cachedImage(before, detailSize));
    EXPECT_EQ(rig->snapshot().retainedBytes, 0);
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_EQ(rig.load.calls[1]->assetID, rewritten.id());
}

TEST(DetailImageCoordinatorTest, AFailedSpeculativeLoadIsRetriedWithTheNetworkOnlyForCallers) {
    DetailImageRig rig;
    const auto a = fileAsset(1), b = fileAsset(2);
    rig->updateVisibleAssets({a}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    // std::nullopt stands for a load that ended without an image.
    rig.load.calls[0]->finish(std::nullopt);
    settle();
    EXPECT_EQ(rig.load.calls.size(), 1u) << "a failed speculative load is not tried again while visible";
    // Passing the same visible set again does not forget the failure. Without that rule, repeated
    // updates would load a file that cannot be read over and over.
    rig->updateVisibleAssets({a}, detailSize);
    settle();
    EXPECT_EQ(rig.load.calls.size(), 1u);

    // The remembered failure holds back speculation only. A caller still gets a load, and this one
    // may use the network, so it can succeed where the first could not.
    const auto explicitCaller = ask(*rig, a);
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_TRUE(rig.load.calls[1]->networkAllowed);
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return explicitCaller->done(); }));
    EXPECT_TRUE(explicitCaller->image);

    // A caller that joins a speculative load which then fails gets a second load, with the network.
    rig->updateVisibleAssets({a, b}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(3));
    // The next speculative load is for b: a has had its picture by now and is not loaded again.
    EXPECT_EQ(rig.load.calls[2]->assetID, b.id());
    const auto joined = ask(*rig, b);
    settle();
    EXPECT_EQ(rig.load.calls.size(), 3u) << "the caller joins the running load";
    rig.load.calls[2]->finish(std::nullopt);
    ASSERT_TRUE(rig.waitForCalls(4));
    EXPECT_EQ(rig.load.calls[3]->assetID, b.id());
    EXPECT_TRUE(rig.load.calls[3]->networkAllowed);
    // The failure of the load it joined must not reach the caller; it stays waiting until the load
    // with the network answers.
    EXPECT_FALSE(joined->done());
    rig.load.calls[3]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return joined->done(); }));
    EXPECT_TRUE(joined->image);

    // Leaving and coming back makes a failed screenshot eligible again.
    rig->updateVisibleAssets({}, detailSize);
    rig->updateVisibleAssets({a}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(5));
    EXPECT_EQ(rig.load.calls[4]->assetID, a.id());
    EXPECT_FALSE(rig.load.calls[4]->networkAllowed);
}

TEST(DetailImageCoordinatorTest, CancelledCallersGetNothingAtOnceAndOnlyUnneededLoadsStop) {
    DetailImageRig rig;
    const auto a = fileAsset(1), b = fileAsset(2), x = fileAsset(9);

    CancellationSource early;
    early.cancel();
    const auto before = ask(*rig, x, detailSize, early.token());
    // Checked without a wait: a token that is cancelled beforehand ends the request inside the
    // call, and no load is started for it.
    EXPECT_TRUE(before->done());
    EXPECT_FALSE(before->image);
    settle();
    EXPECT_TRUE(rig.load.calls.empty());

    // Not visible: the load stops with its last caller.
    CancellationSource leaving;
    const auto hidden = ask(*rig, x, detailSize, leaving.token());
    ASSERT_TRUE(rig.waitForCalls(1));
    leaving.cancel();
    ASSERT_TRUE(waitUntil([&] { return hidden->done(); }));
    EXPECT_FALSE(hidden->image);
    EXPECT_TRUE(rig.load.calls[0]->token.isCancelled());
    // Cancelling the token only asks the load to stop. The worker is counted until the load has
    // returned, so the count is waited for and not read at once.
    ASSERT_TRUE(waitUntil([&] { return rig->snapshot().workerCount == 0; }));
    EXPECT_EQ(rig->snapshot().requestCount, 0);

    // Visible, loading without the network: the load goes on as a speculative one.
    rig->updateVisibleAssets({a}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(2));
    CancellationSource joining;
    // Joins call 1, the speculative load of a, and starts none of its own.
    const auto joined = ask(*rig, a, detailSize, joining.token());
    settle();
    joining.cancel();
    ASSERT_TRUE(waitUntil([&] { return joined->done(); }));
    EXPECT_FALSE(joined->image);
    // Visibility alone is reason enough for this load, so losing the caller changes nothing for it
    // and its result is cached below.
    EXPECT_FALSE(rig.load.calls[1]->token.isCancelled());
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(a, detailSize).has_value(); }));

    // Visible, loading with the network for a caller: that load stops and a speculative one replaces it.
    CancellationSource explicitToken;
    const auto explicitCaller = ask(*rig, b, detailSize, explicitToken.token());
    ASSERT_TRUE(rig.waitForCalls(3));
    EXPECT_TRUE(rig.load.calls[2]->networkAllowed);
    // b becomes visible while its load with the network is running for the caller. Two reasons now
    // exist for the same key, and the cancellation below removes one of them.
    rig->updateVisibleAssets({a, b}, detailSize);
    explicitToken.cancel();
    ASSERT_TRUE(rig.waitForCalls(4));
    ASSERT_TRUE(waitUntil([&] { return explicitCaller->done(); }));
    EXPECT_FALSE(explicitCaller->image);
    EXPECT_TRUE(rig.load.calls[2]->token.isCancelled());
    EXPECT_EQ(rig.load.calls[3]->assetID, b.id());
    // The load with the network is not carried on for speculation. The visible b gets a fresh load
    // without it, as if no caller had asked.
    EXPECT_FALSE(rig.load.calls[3]->networkAllowed);
}

TEST(DetailImageCoordinatorTest, EightEstimatedImagesFitTheBudgetAndTheNinthWaitsForRoom) {
    DetailImageRig rig;
    std::vector<ScreenshotSource> shots;
    for (int n = 1; n <= 9; ++n) shots.push_back(fileAsset(n));
    rig->updateVisibleAssets(shots, detailSize);
    // Each load is finished before the next is awaited, because speculation runs one at a time;
    // waiting for all eight first would never succeed.
    for (std::size_t n = 0; n < 8; ++n) {
        ASSERT_TRUE(rig.waitForCalls(n + 1)) << n;
        EXPECT_EQ(rig.load.calls[n]->assetID, shots[n].id());
        rig.load.calls[n]->finish(pictureOf());
    }
    ASSERT_TRUE(waitUntil([&] { return rig->snapshot().cachedKeys.size() == 8; }));
    settle();
    EXPECT_EQ(rig->snapshot().retainedBytes, 8 * estimatedDetailCost);
    EXPECT_EQ(rig.load.calls.size(), 8u) << "the ninth estimate does not fit behind eight cached images";
    // The ninth screenshot stays as a waiting request. It is not dropped or marked as failed, so
    // it can start by itself once there is room.
    EXPECT_EQ(rig->snapshot().requestCount, 1);

    // One screenshot scrolls away: its bytes go and the ninth starts.
    rig->updateVisibleAssets(std::vector<ScreenshotSource>(shots.begin() + 1, shots.end()), detailSize);
    ASSERT_TRUE(rig.waitForCalls(9));
    EXPECT_EQ(rig.load.calls[8]->assetID, shots[8].id());
    rig.load.calls[8]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->snapshot().cachedKeys.size() == 8; }));
    EXPECT_EQ(rig->snapshot().retainedBytes, 8 * estimatedDetailCost);
}

TEST(DetailImageCoordinatorTest, AnImageThatDoesNotFitIsDeliveredAndWaitsForRoomToBeKept) {
    // Room for one default picture but not two: 10,000,000 − 7,884,800 leaves 2,115,200 bytes.
    DetailImageRig rig({.byteLimit = 10'000'000});
    const auto a = fileAsset(1), b = fileAsset(2);
    rig->updateVisibleAssets({a, b}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    rig.load.calls[0]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(a, detailSize).has_value(); }));
    settle();
    EXPECT_EQ(rig.load.calls.size(), 1u) << "b's estimate does not fit the rest of the budget";

    // The budget holds back speculation only. A caller's load starts even though its result cannot
    // be kept.
    const auto caller = ask(*rig, b);
    ASSERT_TRUE(rig.waitForCalls(2));
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
    EXPECT_TRUE(caller->image);
    // b is visible, but its image does not fit beside a's, and a visible image is not thrown out
    // to make room.
    EXPECT_FALSE(rig->cachedImage(b, detailSize));
    settle();
    EXPECT_EQ(rig.load.calls.size(), 2u);
    // Since b was delivered and not kept, it is still wanted for the cache. The request remains,
    // but settling shows that it does not load again in a loop.
    EXPECT_EQ(rig->snapshot().requestCount, 1) << "a speculative request waits for room";

    // a leaves and frees its bytes, so the waiting request for b can start without a new call from
    // anyone.
    rig->updateVisibleAssets({b}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(3));
    EXPECT_EQ(rig.load.calls[2]->assetID, b.id());
    rig.load.calls[2]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(b, detailSize).has_value(); }));

    // Larger than the whole budget: delivered, never kept.
    const auto oversized = fileAsset(3);
    rig->updateVisibleAssets({b, oversized}, detailSize);
    const auto big = ask(*rig, oversized);
    ASSERT_TRUE(rig.waitForCalls(4));
    // At four bytes a pixel, 2000 × 2000 comes to 16,000,000 bytes, more than the 10,000,000
    // allowed even with an empty cache.
    rig.load.calls[3]->finish(pictureOf(2000, 2000));
    ASSERT_TRUE(waitUntil([&] { return big->done(); }));
    EXPECT_EQ(big->image->size(), QSize(2000, 2000));
    EXPECT_FALSE(rig->cachedImage(oversized, detailSize));
    EXPECT_LE(rig->snapshot().retainedBytes, 10'000'000);
}

// Pausing speculation by memory pressure or by hiding the main window, and resuming it.
struct PauseCase {
    // Shown by SCOPED_TRACE, so a failing check tells which case it belongs to.
    const char* name;
    // Both actions take the rig as an argument because the loop builds a new one for each case; a
    // captured rig would not be the one under test.
    std::function<void(DetailImageRig&)> pause;
    std::function<void(DetailImageRig&)> resume;
};

TEST(DetailImageCoordinatorTest, PressureAndHidingDropTheCacheAndPauseOnlySpeculation) {
    // Warning and critical are expected to behave alike, and one normal event ends either.
    const std::vector<PauseCase> cases{
        {"warning", [](DetailImageRig& rig) { rig.deliverPressure(MemoryPressureEvent::warning); },
         [](DetailImageRig& rig) { rig.deliverPressure(MemoryPressureEvent::normal); }},
        {"critical", [](DetailImageRig& rig) { rig.deliverPressure(MemoryPressureEvent::critical); },
         [](DetailImageRig& rig) { rig.deliverPressure(MemoryPressureEvent::normal); }},
        {"hidden", [](DetailImageRig& rig) { rig.setHidden(true); }, [](DetailImageRig& rig) { rig.setHidden(false); }},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.name);
        DetailImageRig rig;
        const auto a = fileAsset(1), b = fileAsset(2), x = fileAsset(9);
        rig->updateVisibleAssets({a, b}, detailSize);
        // Three states are set up before the pause: a is cached, b is loading speculatively as
        // call 1, and x is loading for a caller as call 2. Each should react differently.
        ASSERT_TRUE(rig.waitForCalls(1));
        rig.load.calls[0]->finish(pictureOf());
        ASSERT_TRUE(rig.waitForCalls(2));
        const auto caller = ask(*rig, x);
        ASSERT_TRUE(rig.waitForCalls(3));
        ASSERT_TRUE(rig->cachedImage(a, detailSize));

        c.pause(rig);
        // Taken straight after the pause, without waiting: dropping the cache and cancelling
        // speculation happen before the pausing call returns. The desired list survives, since
        // resuming starts from it.
        auto snapshot = rig->snapshot();
        EXPECT_TRUE(snapshot.cachedKeys.isEmpty());
        EXPECT_EQ(snapshot.retainedBytes, 0);
        EXPECT_EQ(snapshot.desired, keysOf({a, b}));
        EXPECT_TRUE(rig.load.calls[1]->token.isCancelled()) << "speculative load stops";
        EXPECT_FALSE(rig.load.calls[2]->token.isCancelled()) << "a caller's load goes on";
        // The visible set may change during a pause. It is recorded, but the new screenshot must
        // not start a load.
        rig->updateVisibleAssets({a, b, fileAsset(3)}, detailSize);
        settle();
        EXPECT_EQ(rig.load.calls.size(), 3u) << "nothing is loaded ahead while paused";
        rig.load.calls[2]->finish(pictureOf());
        ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
        EXPECT_TRUE(caller->image);

        c.resume(rig);
        ASSERT_TRUE(rig.waitForCalls(4));
        // Loading begins again with a, the first desired key, because its image was dropped at the
        // pause.
        EXPECT_EQ(rig.load.calls[3]->assetID, a.id());
        EXPECT_FALSE(rig.load.calls[3]->networkAllowed);
    }
}

TEST(DetailImageCoordinatorTest, AChangedPhotosItemIsDroppedAndLoadedAgain) {
    DetailImageRig rig;
    const auto item = photosItem(QStringLiteral("P-1"));
    const auto other = photosItem(QStringLiteral("P-2"));
    // Both items are in the library before they are tracked, so a later change can be compared
    // with a known state.
    rig.putInLibrary(item);
    rig.putInLibrary(other);
    const ScreenshotSource shot(item), otherShot(other);
    rig->updateVisibleAssets({shot}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    rig.load.calls[0]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(shot, detailSize).has_value(); }));

    // A change elsewhere in the library touches nothing.
    rig.putInLibrary(photosItem(QStringLiteral("P-3")));
    // The announcement does not say which item changed. The new P-3 is not tracked, so the image
    // of P-1 must stay and no load may start.
    rig.announceLibraryChange();
    EXPECT_TRUE(rig->cachedImage(shot, detailSize));
    EXPECT_EQ(rig.load.calls.size(), 1u);

    // The visible item is edited: its image goes and is loaded again.
    rig.putInLibrary(photosItem(QStringLiteral("P-1"), 1920, 1080));
    rig.announceLibraryChange();
    // The lookup still uses the shot made before the edit. Its image has to be dropped by the
    // library change itself, not by a new key as with files.
    EXPECT_FALSE(rig->cachedImage(shot, detailSize));
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_EQ(rig.load.calls[1]->assetID, shot.id());
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return rig->cachedImage(shot, detailSize).has_value(); }));

    // A change during a caller's load restarts it; the first load's late result is dropped.
    const auto caller = ask(*rig, otherShot);
    ASSERT_TRUE(rig.waitForCalls(3));
    // Removal counts as a change just like an edit. The caller is not turned away; its load is
    // started again with the network.
    rig.removeFromLibrary(QStringLiteral("P-2"));
    rig.announceLibraryChange();
    EXPECT_TRUE(rig.load.calls[2]->token.isCancelled());
    ASSERT_TRUE(rig.waitForCalls(4));
    EXPECT_EQ(rig.load.calls[3]->assetID, otherShot.id());
    EXPECT_TRUE(rig.load.calls[3]->networkAllowed);
    EXPECT_FALSE(caller->done());
    // The odd size marks this result, so the check below proves that the caller got the picture of
    // the second load.
    rig.load.calls[3]->finish(pictureOf(100, 100));
    ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
    EXPECT_EQ(caller->image->size(), QSize(100, 100));
}

TEST(DetailImageCoordinatorTest, ThePhotosObserverIsRegisteredOnceForAPhotosItemWithAccess) {
    // Each status with whether an observer may be registered: limited access is enough, while an
    // undecided one is not.
    const std::vector<std::pair<PhotoAuthorizationStatus, bool>> cases{
        {PhotoAuthorizationStatus::notDetermined, false}, {PhotoAuthorizationStatus::restricted, false},
        {PhotoAuthorizationStatus::denied, false},        {PhotoAuthorizationStatus::authorized, true},
        {PhotoAuthorizationStatus::limited, true},
    };
    for (const auto& [status, registers] : cases) {
        SCOPED_TRACE(int(status));
        DetailImageRig rig;
        // Set before a Photos item is tracked, since that is the moment when registration is
        // decided.
        rig.photosStatus = status;
        rig->updateVisibleAssets({fileAsset(1)}, detailSize);
        EXPECT_EQ(rig.registrations, 0) << "no Photos item tracked yet";
        const ScreenshotSource shot(photosItem(QStringLiteral("P-1")));
        rig->updateVisibleAssets({fileAsset(1), shot}, detailSize);
        // A second update with the same Photos item must not register again; the count stays at
        // one.
        rig->updateVisibleAssets({shot}, detailSize);
        EXPECT_EQ(rig.registrations, registers ? 1 : 0);
        EXPECT_EQ(rig->snapshot().isPhotosObserverRegistered, registers);
        rig.shutDown();
        // Unregistering has to match registering: 1 with access, 0 without. The observation of
        // hiding does not depend on access to Photos and is stopped in each case.
        EXPECT_EQ(rig.unregistrations, registers ? 1 : 0);
        EXPECT_EQ(rig.hideObservationsStopped, 1);
    }

    // Without system events there is no observer, no pressure and no hiding.
    DetailImageRig quiet({.observesSystemEvents = false});
    quiet->updateVisibleAssets({ScreenshotSource(photosItem(QStringLiteral("P-1")))}, detailSize);
    EXPECT_EQ(quiet.registrations, 0);
    // No handler was installed, so the rig has nothing to call when the window is hidden.
    EXPECT_FALSE(quiet.hiddenHandler);
}

TEST(DetailImageCoordinatorTest, ALoadThatNeverEndsFreesItsSlotAfterFifteenSecondsAndItsLateResultIsDropped) {
    DetailImageRig rig({.concurrencyLimit = 1});
    // Makes the load carry on after its token is cancelled, so that only the time limit can free
    // the slot.
    rig.load.ignoreCancellation = true;
    const auto stuck = fileAsset(1), next = fileAsset(2);
    const auto caller = ask(*rig, stuck);
    ASSERT_TRUE(rig.waitForCalls(1));
    const auto waiting = ask(*rig, next);
    settle();
    EXPECT_EQ(rig.load.calls.size(), 1u) << "the only slot is taken";

    // One millisecond short of the limit nothing may happen; the next advance reaches it exactly.
    // The virtual clock makes the edge testable without real waiting.
    rig.clock->advance(DetailImageCoordinator::loadTimeLimit - std::chrono::milliseconds(1));
    settle();
    EXPECT_FALSE(caller->done());
    rig.clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return caller->done(); }));
    EXPECT_FALSE(caller->image);
    EXPECT_TRUE(rig.load.calls[0]->token.isCancelled());
    // The slot is given back although the first load has not returned, otherwise one stuck load
    // would block the queue for good.
    ASSERT_TRUE(rig.waitForCalls(2)) << "the slot is free again";
    EXPECT_EQ(rig.load.calls[1]->assetID, next.id());

    // The stuck load answers at last, for a key that is visible by now: nothing is kept or delivered.
    rig.load.ignoreCancellation = false;
    // Makes the key visible, so the late picture would be kept if results were matched by key
    // alone. The only slot is still held by call 1, so no new load of it interferes.
    rig->updateVisibleAssets({stuck}, detailSize);
    rig.load.calls[0]->finish(pictureOf());
    // Waits until the load has really returned, as the checks below would prove nothing before the
    // late result has arrived.
    ASSERT_TRUE(waitUntil([&] { return rig.load.calls[0]->returned; }));
    settle();
    EXPECT_FALSE(rig->cachedImage(stuck, detailSize));
    // The caller was already resumed with nothing at the time limit and must not be resumed a
    // second time.
    EXPECT_EQ(caller->resumed, 1);
    rig.load.calls[1]->finish(pictureOf());
    ASSERT_TRUE(waitUntil([&] { return waiting->done(); }));
    EXPECT_TRUE(waiting->image);
}

TEST(DetailImageCoordinatorTest, ACancelledSpeculativeLoadHoldsItsPlaceUntilItReturnsOrItsTimeIsUp) {
    DetailImageRig rig;
    rig.load.ignoreCancellation = true;
    const auto a = fileAsset(1), b = fileAsset(2);
    rig->updateVisibleAssets({a}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    rig->updateVisibleAssets({b}, detailSize);
    settle();
    EXPECT_TRUE(rig.load.calls[0]->token.isCancelled());
    // a is no longer wanted, but its load has not returned and still counts as a worker. Starting
    // b now would put two speculative loads side by side.
    EXPECT_EQ(rig->snapshot().workerCount, 1);
    EXPECT_EQ(rig.load.calls.size(), 1u) << "one speculative load at a time, the cancelled one included";

    // At the limit the coordinator stops waiting for the cancelled load and lets b start.
    rig.clock->advance(DetailImageCoordinator::loadTimeLimit);
    ASSERT_TRUE(rig.waitForCalls(2));
    EXPECT_EQ(rig.load.calls[1]->assetID, b.id());
    EXPECT_FALSE(rig.load.calls[0]->returned) << "the stuck load itself never answered";
}

TEST(DetailImageCoordinatorTest, ReleasingTheCoordinatorResumesEveryCallerWithNothing) {
    DetailImageRig rig;
    const auto visible = fileAsset(1);
    // The Photos item is there so that an observer gets registered; the unregistration checked at
    // the end depends on it.
    rig->updateVisibleAssets({visible, ScreenshotSource(photosItem(QStringLiteral("P-1")))}, detailSize);
    ASSERT_TRUE(rig.waitForCalls(1));
    // Joins the speculative load of the visible file, while the next two callers need loads of
    // their own. Release has to reach both kinds.
    const auto first = ask(*rig, visible);
    const auto second = ask(*rig, fileAsset(2));
    const auto third = ask(*rig, fileAsset(3));
    settle();
    // Destroys the coordinator with callers still waiting. They outlive it, so each must be
    // resumed exactly once, with no image.
    rig.coordinator.reset();
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done() && third->done(); }));
    for (const auto& caller : {first, second, third}) {
        EXPECT_EQ(caller->resumed, 1);
        EXPECT_FALSE(caller->image);
    }
    EXPECT_EQ(rig.unregistrations, 1);
    EXPECT_EQ(rig.hideObservationsStopped, 1);
    for (const auto& call : rig.load.calls) EXPECT_TRUE(call->token.isCancelled());
}

} // namespace
} // namespace glimmerdeck::ui::rigs
