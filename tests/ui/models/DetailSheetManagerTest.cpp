/*
 * These tests drive a DetailSheetManager on a virtual clock and check which screenshot it shows,
 * queues or ignores. A typical test presents one screenshot, moves the clock, makes a second
 * request, then compares the presentation state, the image, the signal counts and the new log
 * lines. The fixture shares one clock between test and manager, so time limits are checked to the
 * millisecond without real waiting. The hand-over task runs on the event loop, so a test normally
 * waits for it to sleep on the clock before advancing time.
 */
#include "core/VirtualClock.h"
#include "library/PhotosAsset.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "ui/models/DetailSheetManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui::test {
namespace {

using namespace std::chrono_literals;
using library::ScreenshotSource;
using SheetState = DetailSheetManager::PresentationState;

ScreenshotSource sheetPhoto(const QString& localIdentifier) {
    return ScreenshotSource(library::PhotosAsset{localIdentifier, std::nullopt, 40, 30});
}

// The constructor leaves the pixels uninitialised, so the fill gives the image defined content.
// Copies of a QImage share its cacheKey until one is modified, which lets the tests tell by key
// which image the manager holds.
QImage sheetImage(Qt::GlobalColor color) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class DetailSheetManagerTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    // The manager goes first, so that a hand-over still waiting is ended before the background
    // work is drained and the base class tears down. Resetting is harmless when a test has already
    // destroyed the manager.
    void TearDown() override {
        manager.reset();
        glimmerdeck::test::drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    // The hand-over task starts on a later turn of the event loop; a test moves the clock once it sleeps.
    void waitForHandOverTimer() {
        // The count must be exactly one, so a sleeper left over from an earlier loop round would
        // make this wait fail. A failed ASSERT here returns from this helper only; the calling
        // test carries on with the failure recorded.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    }
    // Moves the clock, then lets any task it woke finish its turn.
    void advance(Nanoseconds by) {
        // Advancing the clock alone is not enough: a woken task continues through the event loop,
        // so its effects show up after events are processed.
        clock->advance(by);
        QCoreApplication::processEvents();
    }
    // The state and the isPresenting flag are checked together, so a mismatch between the two
    // fails the test.
    bool isShowing(const ScreenshotSource& asset) const {
        return manager->presentationState() == SheetState::presenting(asset) && manager->isPresenting();
    }
    bool isPendingWith(const ScreenshotSource& asset) const {
        const SheetState& state = manager->presentationState();
        // A pending state must also carry a timer, and the sheet must count as not presenting
        // while it waits.
        return state.kind() == SheetState::Case::pending && state.asset() == asset && state.timer() &&
               !manager->isPresenting();
    }
    // Taking the log size before an action and passing it here leaves just the lines logged since;
    // with nothing new the list is empty.
    QStringList linesFrom(qsizetype start) const { return logMessages().mid(start); }

    // The clock is declared before the manager because members are initialised in declaration
    // order and the manager's initialiser uses it.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<DetailSheetManager> manager = std::make_unique<DetailSheetManager>(clock);
    const ScreenshotSource a = sheetPhoto(QStringLiteral("A"));
    const ScreenshotSource b = sheetPhoto(QStringLiteral("B"));
    const ScreenshotSource c = sheetPhoto(QStringLiteral("C"));
    // Each image has its own cacheKey, so a request can pass a different image from the one shown
    // and reveal whether it was taken over.
    const QImage imageA = sheetImage(Qt::red);
    const QImage imageB = sheetImage(Qt::green);
    const QImage imageC = sheetImage(Qt::blue);
};

const QString duplicateLine = QStringLiteral("Ignoring duplicate request for same asset within 2 seconds");
const QString alreadyLine = QStringLiteral("Already presenting this asset, ignoring");

TEST_F(DetailSheetManagerTest, StartsClosedAndPresentsTheFirstRequestAtOnceWithItsImage) {
    EXPECT_EQ(manager->presentationState(), SheetState::closed());
    EXPECT_FALSE(manager->isPresenting());
    EXPECT_FALSE(manager->currentImage());
    EXPECT_EQ(manager->lastPresentedAssetId(), QString());
    EXPECT_EQ(manager->lastPresentationTime(), DetailSheetManager::distantPast());
    QSignalSpy state(manager.get(), &DetailSheetManager::presentationStateChanged);
    QSignalSpy presenting(manager.get(), &DetailSheetManager::isPresentingChanged);
    // The spies are created after the initial checks and before the request, so each count covers
    // this one presentation.
    QSignalSpy image(manager.get(), &DetailSheetManager::currentImageChanged);

    const qsizetype start = logMessages().size();
    manager->present(a, imageA);

    EXPECT_TRUE(isShowing(a));
    ASSERT_TRUE(manager->currentImage());
    EXPECT_EQ(manager->currentImage()->cacheKey(), imageA.cacheKey());
    EXPECT_EQ(manager->lastPresentedAssetId(), QStringLiteral("photos://A"));
    EXPECT_EQ(manager->lastPresentationTime(), clock->wallNow());
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(presenting.count(), 1);
    EXPECT_EQ(image.count(), 1);
    // Ids are redacted by the logger.
    EXPECT_EQ(linesFrom(start), (QStringList{QStringLiteral("Request to present [ASSET_ID]"),
                                             QStringLiteral("Presenting detail for [ASSET_ID]")}));
}

// A repeat of the last presented screenshot is a duplicate strictly within 2 s of its presentation;
// afterwards it meets the shown sheet and is ignored for that reason instead.
struct RepeatCase {
    const char* name;
    std::chrono::milliseconds after;
    bool duplicate;
};
// The rows at 1999 ms and 2000 ms pin the boundary: the first is still a duplicate, the second no
// longer is.
const RepeatCase repeatCases[] = {
    {"1.5 s", 1500ms, true},
    {"just under 2 s", 1999ms, true},
    {"exactly 2 s", 2000ms, false},
    {"2.5 s", 2500ms, false},
};

TEST_F(DetailSheetManagerTest, ARepeatOfTheShownScreenshotIsADuplicateOnlyWithinTwoSeconds) {
    for (const RepeatCase& repeat : repeatCases) {
        SCOPED_TRACE(repeat.name);
        // Each row starts from a closed sheet with no last presentation; otherwise the next
        // request for A would be judged against the previous row's.
        manager->resetPresentation();
        manager->present(a, imageA);
        const QDateTime presentedAt = clock->wallNow();
        advance(repeat.after);
        QSignalSpy state(manager.get(), &DetailSheetManager::presentationStateChanged);
        const qsizetype start = logMessages().size();

        // The repeat brings another image on purpose: if it were not ignored, the key check below
        // would find imageB instead of imageA.
        manager->present(a, imageB);

        const QString reason = repeat.duplicate ? duplicateLine : alreadyLine;
        EXPECT_EQ(linesFrom(start), (QStringList{QStringLiteral("Request to present [ASSET_ID]"), reason}));
        EXPECT_TRUE(isShowing(a));
        EXPECT_EQ(manager->currentImage()->cacheKey(), imageA.cacheKey());
        EXPECT_EQ(manager->lastPresentationTime(), presentedAt);
        EXPECT_EQ(state.count(), 0);
    }
}

// The duplicate test also guards a pending hand-over: within 2 s of A's presentation a request for A
// is dropped and the queued B still comes; from 2 s on it replaces B and shows A at once.
TEST_F(DetailSheetManagerTest, ARepeatWhileAnotherIsQueuedDropsOrReplacesTheQueuedOneAtTheTwoSecondBoundary) {
    for (const RepeatCase& repeat : repeatCases) {
        SCOPED_TRACE(repeat.name);
        manager->resetPresentation();
        manager->present(a, imageA);
        // B is queued 100 ms before the repeat, so that the repeat lands exactly at the row's
        // offset. For 1999 ms, B is queued at 1899 ms and A is requested again at 1999 ms, with
        // 400 ms of B's half second left.
        advance(repeat.after - 100ms);
        manager->present(b, imageB);
        waitForHandOverTimer();
        advance(100ms);
        const qsizetype start = logMessages().size();

        manager->present(a, imageC);

        if (repeat.duplicate) {
            EXPECT_EQ(linesFrom(start), (QStringList{QStringLiteral("Request to present [ASSET_ID]"), duplicateLine}));
            EXPECT_TRUE(isPendingWith(b));
            // 100 ms of the wait have already passed, so the remainder brings B up exactly on
            // time, which shows that the dropped repeat did not restart the timer.
            advance(DetailSheetManager::handOverDelay - 100ms);
            EXPECT_TRUE(isShowing(b));
            EXPECT_FALSE(manager->currentImage());
        } else {
            EXPECT_TRUE(isShowing(a));
            EXPECT_EQ(manager->currentImage()->cacheKey(), imageC.cacheKey());
            // One second is well beyond the 400 ms B had left, so a timer still alive would have
            // replaced A by now.
            advance(1s);
            EXPECT_TRUE(isShowing(a)) << "B's timer was invalidated";
        }
        // No sleeper may remain, since the next row waits for a count of exactly one.
        EXPECT_EQ(clock->sleeperCount(), 0u);
    }
}

TEST_F(DetailSheetManagerTest, AnotherScreenshotClosesTheSheetAtOnceAndIsShownHalfASecondLaterWithoutItsImage) {
    manager->present(a, imageA);
    const QDateTime presentedAt = clock->wallNow();
    advance(300ms);
    QSignalSpy state(manager.get(), &DetailSheetManager::presentationStateChanged);
    QSignalSpy presenting(manager.get(), &DetailSheetManager::isPresentingChanged);
    QSignalSpy image(manager.get(), &DetailSheetManager::currentImageChanged);
    const qsizetype start = logMessages().size();

    manager->present(b, imageB);

    EXPECT_TRUE(isPendingWith(b));
    EXPECT_FALSE(manager->currentImage());
    EXPECT_EQ(state.count(), 2) << "closed, then pending";
    // Closed and pending both count as not presenting, so two state changes give a single change
    // of this flag.
    EXPECT_EQ(presenting.count(), 1);
    EXPECT_EQ(image.count(), 1);
    // The last presentation stays A's until B is shown.
    EXPECT_EQ(manager->lastPresentedAssetId(), QStringLiteral("photos://A"));
    EXPECT_EQ(manager->lastPresentationTime(), presentedAt);
    EXPECT_EQ(linesFrom(start), (QStringList{QStringLiteral("Request to present [ASSET_ID]"),
                                             QStringLiteral("Currently presenting another asset, queueing [ASSET_ID]"),
                                             QStringLiteral("Dismissing current detail"),
                                             QStringLiteral("Will present pending asset [ASSET_ID] in 0.5s")}));

    waitForHandOverTimer();
    // Stopping 1 ms short and then adding it proves that the hand-over comes neither early nor
    // late.
    advance(DetailSheetManager::handOverDelay - 1ms);
    EXPECT_TRUE(isPendingWith(b));
    advance(1ms);

    EXPECT_TRUE(isShowing(b));
    EXPECT_FALSE(manager->currentImage()) << "the sheet loads a queued screenshot's image itself";
    EXPECT_EQ(manager->lastPresentedAssetId(), QStringLiteral("photos://B"));
    EXPECT_EQ(manager->lastPresentationTime(), clock->wallNow());
    EXPECT_EQ(presenting.count(), 2);
    // The image was already cleared when A closed, so showing B without one emits no further
    // change.
    EXPECT_EQ(image.count(), 1);
    // The first four lines belong to the request itself. The hand-over then logs a request line of
    // its own before presenting.
    EXPECT_EQ(linesFrom(start).mid(4), (QStringList{QStringLiteral("Request to present [ASSET_ID]"),
                                                    QStringLiteral("Presenting detail for [ASSET_ID]")}));
}

TEST_F(DetailSheetManagerTest, TheHandOverIsTimedFromTheRequestEvenWhenItsTaskStartsLate) {
    manager->present(a, imageA);
    manager->present(b);
    // The clock moves before the event loop has run the hand-over task.
    clock->advance(DetailSheetManager::handOverDelay);
    EXPECT_TRUE(isPendingWith(b));

    // The deadline has passed before the task first runs, so B appears without another advance. A
    // delay counted from the task's start would sleep on a clock that nobody moves, and this wait
    // would fail.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return isShowing(b); }));
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

// Anything that reaches a pending state replaces it: the queued screenshot's timer is invalidated
// and the newer request is shown at once, with its image.
TEST_F(DetailSheetManagerTest, ANewRequestWithinTheWaitIsShownAtOnceAndTheQueuedOneNever) {
    // All offsets lie inside the half-second wait; at 499 ms B is just 1 ms from being shown.
    const std::chrono::milliseconds offsets[] = {0ms, 250ms, 499ms};
    for (const auto offset : offsets) {
        SCOPED_TRACE(offset.count());
        manager->resetPresentation();
        manager->present(a, imageA);
        manager->present(b, imageB);
        waitForHandOverTimer();
        advance(offset);

        manager->present(c, imageC);

        EXPECT_TRUE(isShowing(c));
        EXPECT_EQ(manager->currentImage()->cacheKey(), imageC.cacheKey());
        EXPECT_EQ(manager->lastPresentedAssetId(), QStringLiteral("photos://C"));
        // This passes B's original deadline for every offset, so C staying up shows that B's timer
        // no longer acts.
        advance(1s);
        EXPECT_TRUE(isShowing(c));
        EXPECT_EQ(clock->sleeperCount(), 0u);
    }
}

TEST_F(DetailSheetManagerTest, AResetDuringTheWaitDropsTheQueuedScreenshot) {
    const std::chrono::milliseconds offsets[] = {0ms, 499ms};
    for (const auto offset : offsets) {
        SCOPED_TRACE(offset.count());
        manager->resetPresentation();
        manager->present(a, imageA);
        manager->present(b, imageB);
        waitForHandOverTimer();
        advance(offset);
        const qsizetype start = logMessages().size();

        manager->resetPresentation();

        EXPECT_EQ(manager->presentationState(), SheetState::closed());
        EXPECT_EQ(manager->lastPresentedAssetId(), QString());
        EXPECT_EQ(manager->lastPresentationTime(), DetailSheetManager::distantPast());
        advance(1s);
        EXPECT_EQ(manager->presentationState(), SheetState::closed());
        // Neither the reset nor the expired wait logs anything; a late hand-over would have left
        // its request line here.
        EXPECT_TRUE(linesFrom(start).isEmpty());
        EXPECT_EQ(clock->sleeperCount(), 0u);
    }
}

TEST_F(DetailSheetManagerTest, AfterAResetTheScreenshotJustShownCanBePresentedAgainAtOnce) {
    manager->present(a, imageA);
    advance(100ms);
    // Only 100 ms have passed, so without the reset the next request for A would fall within the
    // two seconds and be dropped as a duplicate.
    manager->resetPresentation();
    EXPECT_FALSE(manager->currentImage());
    EXPECT_FALSE(manager->isPresenting());

    manager->present(a, imageB);

    EXPECT_TRUE(isShowing(a));
    EXPECT_EQ(manager->currentImage()->cacheKey(), imageB.cacheKey());
    EXPECT_EQ(manager->lastPresentationTime(), clock->wallNow());
}

TEST_F(DetailSheetManagerTest, AResetOfAClosedSheetChangesNothingObservable) {
    QSignalSpy state(manager.get(), &DetailSheetManager::presentationStateChanged);
    QSignalSpy image(manager.get(), &DetailSheetManager::currentImageChanged);
    QSignalSpy id(manager.get(), &DetailSheetManager::lastPresentedAssetIdChanged);
    QSignalSpy time(manager.get(), &DetailSheetManager::lastPresentationTimeChanged);
    QSignalSpy presenting(manager.get(), &DetailSheetManager::isPresentingChanged);

    manager->resetPresentation();

    // Counts cannot be negative, so a sum of zero means that none of the five signals was emitted.
    EXPECT_EQ(state.count() + image.count() + id.count() + time.count() + presenting.count(), 0);
}

TEST_F(DetailSheetManagerTest, AManagerDestroyedDuringTheWaitEndsItsTimer) {
    manager->present(a, imageA);
    manager->present(b, imageB);
    waitForHandOverTimer();

    manager.reset();

    // The sleeping task may need further turns of the event loop to end, hence the wait instead of
    // an immediate check. The fixture still holds the clock, so it can be queried after the
    // manager is gone.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 0; }));
}

} // namespace
} // namespace glimmerdeck::ui::test
