// The paging spinner's timing on the virtual clock: quick loads never show it, a shown spinner stays
// at least 0.4 s, a load that starts again while it holds carries on without a gap, a flag that flips
// back before its run starts changes nothing, and leaving the screen starts it over.
#include "ui/sidebar/PaginationSpinnerTiming.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;
class PaginationSpinnerTimingTest : public ::testing::Test {
protected:
    using Stage = PaginationSpinnerTiming::Stage;
    using Phase = PaginationSpinnerTiming::Phase;

    PaginationSpinnerTimingTest() { timing.setActive(true); }

    // Runs start on the next turn: waits until the run for the current flag went to sleep or ended.
    void settle(std::size_t sleepers) {
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == sleepers; }));
        // A run that ended without sleeping leaves no sleeper either; its queued start has run by now.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void load(bool loading, std::size_t sleepersAfter) {
        timing.setLoading(loading);
        settle(sleepersAfter);
    }
    std::vector<bool> shown() const {
        std::vector<bool> result;
        for (const QList<QVariant>& change : spy) result.push_back(change.at(0).toBool());
        return result;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    PaginationSpinnerTiming timing{clock};
    QSignalSpy spy{&timing, &PaginationSpinnerTiming::spinnerVisibleChanged};
};

TEST_F(PaginationSpinnerTimingTest, TheTransitionsFollowTheirTables) {
    const Nanoseconds now = 10s;
    const struct {
        const char* label;
        Phase before;
        bool loading;
        Phase after;
    } loadingCases[] = {
        {"hidden, loading", {}, true, {Stage::waiting, now + 300ms}},
        {"hidden, idle", {}, false, {}},
        {"waiting, loading", {Stage::waiting, now + 100ms}, true, {Stage::waiting, now + 100ms}},
        {"waiting, idle", {Stage::waiting, now + 100ms}, false, {}},
        {"visible, loading", {Stage::visible, now - 100ms}, true, {Stage::visible, now - 100ms}},
        {"visible briefly, idle", {Stage::visible, now - 100ms}, false, {Stage::holding, now + 300ms}},
        {"visible just under the minimum", {Stage::visible, now - 400ms + 1ns}, false, {Stage::holding, now + 1ns}},
        {"visible for the minimum, idle", {Stage::visible, now - 400ms}, false, {}},
        {"holding, loading", {Stage::holding, now + 300ms}, true, {Stage::visible, now - 100ms}},
        {"holding, idle", {Stage::holding, now + 300ms}, false, {Stage::holding, now + 300ms}},
    };
    for (const auto& c : loadingCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PaginationSpinnerTiming::afterLoadingChange(c.before, c.loading, now), c.after);
    }
    const struct {
        const char* label;
        Phase before;
        Phase after;
    } tickCases[] = {
        {"waiting, due", {Stage::waiting, now}, {Stage::visible, now}},
        {"waiting, overdue", {Stage::waiting, now - 50ms}, {Stage::visible, now}},
        {"waiting, early", {Stage::waiting, now + 1ns}, {Stage::waiting, now + 1ns}},
        {"holding, due", {Stage::holding, now}, {}},
        {"holding, early", {Stage::holding, now + 1ns}, {Stage::holding, now + 1ns}},
        {"visible", {Stage::visible, now - 1s}, {Stage::visible, now - 1s}},
        {"hidden", {}, {}},
    };
    for (const auto& c : tickCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PaginationSpinnerTiming::afterTick(c.before, now), c.after);
    }
}

TEST_F(PaginationSpinnerTimingTest, ALoadOfTwoTenthsNeverShowsTheSpinner) {
    load(true, 1);
    EXPECT_EQ(timing.phase(), (Phase{Stage::waiting, 300ms}));
    clock->advance(200ms);
    load(false, 0);
    EXPECT_EQ(timing.phase(), Phase{});
    clock->advance(1s);
    EXPECT_TRUE(shown().empty());
    EXPECT_FALSE(timing.isSpinnerVisible());
}

TEST_F(PaginationSpinnerTimingTest, ALoadOfOneSecondShowsItAfterThreeTenthsUntilItEnds) {
    load(true, 1);
    clock->advance(299ms);
    EXPECT_FALSE(timing.isSpinnerVisible());
    clock->advance(1ms);
    EXPECT_EQ(timing.phase(), (Phase{Stage::visible, 300ms}));
    EXPECT_EQ(clock->sleeperCount(), 0u); // nothing to wait for while it shows
    clock->advance(700ms);
    load(false, 0);
    // Shown for 0.7 s: it goes at once.
    EXPECT_EQ(timing.phase(), Phase{});
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
}

TEST_F(PaginationSpinnerTimingTest, AShownSpinnerHoldsForFourTenthsFromWhenItCameUp) {
    load(true, 1);
    clock->advance(300ms);
    clock->advance(100ms);
    load(false, 1);
    EXPECT_EQ(timing.phase(), (Phase{Stage::holding, 700ms}));
    clock->advance(299ms);
    EXPECT_TRUE(timing.isSpinnerVisible());
    clock->advance(1ms);
    EXPECT_EQ(timing.phase(), Phase{});
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
}

TEST_F(PaginationSpinnerTimingTest, ALoadStartingAgainWhileHoldingCarriesOnTheFirstVisiblePeriod) {
    load(true, 1);
    clock->advance(300ms);
    clock->advance(100ms);
    load(false, 1);
    clock->advance(100ms);
    // The new run ends at once: no sleep while visible.
    load(true, 0);
    EXPECT_EQ(timing.phase(), (Phase{Stage::visible, 300ms}));
    clock->advance(100ms);
    load(false, 1);
    // The minimum still counts from 0.3 s.
    EXPECT_EQ(timing.phase(), (Phase{Stage::holding, 700ms}));
    clock->advance(100ms);
    EXPECT_EQ(timing.phase(), Phase{});
    // It never blinked off in between.
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
}

TEST_F(PaginationSpinnerTimingTest, AFlagThatFlipsBackBeforeItsRunStartsKeepsTheFirstDeadline) {
    load(true, 1);
    clock->advance(100ms);
    timing.setLoading(false);
    timing.setLoading(true);
    settle(1);
    EXPECT_EQ(timing.phase(), (Phase{Stage::waiting, 300ms}));
    clock->advance(200ms);
    EXPECT_EQ(timing.phase(), (Phase{Stage::visible, 300ms}));
}

TEST_F(PaginationSpinnerTimingTest, ADeadlinePassedBeforeTheRunSleepsNotAndTicksAtOnce) {
    load(true, 1);
    timing.setLoading(false);
    timing.setLoading(true);
    // The clock passes the deadline while no run sleeps on it.
    clock->advance(500ms);
    EXPECT_EQ(timing.phase(), (Phase{Stage::waiting, 300ms}));
    settle(0);
    EXPECT_EQ(timing.phase(), (Phase{Stage::visible, 500ms}));
}

TEST_F(PaginationSpinnerTimingTest, LeavingTheScreenHidesItAndComingBackStartsOver) {
    load(true, 1);
    clock->advance(300ms);
    ASSERT_TRUE(timing.isSpinnerVisible());
    timing.setActive(false);
    EXPECT_EQ(timing.phase(), Phase{});
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));
    // Changes off screen start no run.
    timing.setLoading(false);
    timing.setLoading(true);
    settle(0);
    EXPECT_EQ(timing.phase(), Phase{});

    clock->advance(1s);
    timing.setActive(true);
    settle(1);
    EXPECT_EQ(timing.phase(), (Phase{Stage::waiting, 1300ms + 300ms}));
    clock->advance(300ms);
    EXPECT_TRUE(timing.isSpinnerVisible());
}

} // namespace
} // namespace glimmerdeck::ui
