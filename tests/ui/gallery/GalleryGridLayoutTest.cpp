/*
 * Checks the waterfall layout that packs items of given aspect ratios into equal columns, and the
 * visibleRange lookup that turns a viewport into a half-open range of item indices. Worked
 * examples pin the arithmetic, and seeded random lists check the rules that hold for every input.
 * The partial, cancellable and thread pool forms are all measured against the plain synchronous
 * call, which serves as the reference. Most comparisons of doubles are exact, so a change in the
 * order of additions can fail a test although the picture looks the same.
 */
#include "ui/gallery/GalleryGridLayout.h"

#include "core/AsyncKit.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>

namespace glimmerdeck::ui::test {
namespace {

constexpr double kGalleryNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGalleryInfinity = std::numeric_limits<double>::infinity();

GalleryGridLayoutInput galleryInput(std::vector<double> ratios, double containerWidth) {
    GalleryGridLayoutInput input;
    input.itemAspectRatios = std::make_shared<const std::vector<double>>(std::move(ratios));
    input.containerWidth = containerWidth;
    return input;
}

// Ratios as a library gives them: mostly screen shapes, some extreme, some unknown.
std::vector<double> randomGalleryRatios(std::mt19937& random, int count) {
    // The range reaches past both clamp limits, 0.5 and 2, so random lists exercise clamping as
    // well as plain ratios.
    std::uniform_real_distribution<double> shape(0.2, 4.0);
    std::uniform_int_distribution<int> kind(0, 19);
    const double odd[] = {0, -1, kGalleryNaN, kGalleryInfinity, -kGalleryInfinity, 1e-300, 1e300};
    std::vector<double> ratios;
    ratios.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int k = kind(random);
        // Seven of the twenty equally likely kinds pick an odd value, so about 35 percent of a
        // list is unusable or absurdly extreme.
        ratios.push_back(k < 7 ? odd[k] : shape(random));
    }
    return ratios;
}

// Compares doubles exactly: the same input must give the same bits on whichever thread or path it
// was computed. A difference in the placements is reported without naming the item.
void expectSameGalleryLayout(const GalleryGridLayout& actual, const GalleryGridLayout& expected) {
    EXPECT_EQ(actual.itemCount, expected.itemCount);
    EXPECT_EQ(actual.columnCount, expected.columnCount);
    EXPECT_EQ(actual.itemWidth, expected.itemWidth);
    EXPECT_EQ(actual.spacing, expected.spacing);
    EXPECT_EQ(actual.topInset, expected.topInset);
    EXPECT_EQ(actual.contentWidth, expected.contentWidth);
    EXPECT_EQ(actual.contentHeight, expected.contentHeight);
    EXPECT_EQ(actual.maximumItemHeight, expected.maximumItemHeight);
    EXPECT_TRUE(actual.placements == expected.placements);
}

// A layout whose placements stand at the given minY values, built by hand to reach edges that
// computed layouts only reach by chance.
GalleryGridLayout handMadeGalleryLayout(const std::vector<double>& minYs, double contentHeight) {
    GalleryGridLayout layout;
    layout.itemCount = static_cast<int>(minYs.size());
    layout.itemWidth = 100;
    layout.spacing = 10;
    layout.topInset = 0;
    // With the spacing of 10 this gives an overscan of 200 + 2 × 10 = 220 points on either side of
    // a viewport.
    layout.maximumItemHeight = 200;
    layout.contentHeight = contentHeight;
    for (std::size_t i = 0; i < minYs.size(); ++i) {
        layout.placements.push_back({static_cast<int>(i), QRectF(0, minYs[i], 100, 100)});
    }
    return layout;
}

// Of 1000 points 952 remain after the side paddings. Four columns of at least 200 with three gaps
// of 12 fit and a fifth does not, so each is (952 - 36) / 4 = 229 wide. Item 6, of ratio 3, is
// clamped to 2 and is 114.5 high; item 7, of ratio 0, takes the fallback and is 343.5 high.
TEST(GalleryGridLayout, TheWorkedExampleFillsFourColumnsOfTwoHundredTwentyNine) {
    const auto layout = galleryWaterfallLayout(galleryInput({1.6, 0.5, 1.0, 2.0 / 3.0, 1.6, 1.6, 3.0, 0}, 1000));

    EXPECT_EQ(layout.itemCount, 8);
    EXPECT_EQ(layout.columnCount, 4);
    EXPECT_EQ(layout.itemWidth, 229);
    EXPECT_EQ(layout.spacing, 12);
    EXPECT_EQ(layout.topInset, 12);
    EXPECT_EQ(layout.contentWidth, 952);
    EXPECT_DOUBLE_EQ(layout.contentHeight, 699);
    EXPECT_EQ(layout.maximumItemHeight, 458);

    struct Expected {
        double x, y, height;
    };
    // The first four items fill the columns, then each goes under the shortest. Item 4 lands in
    // column 0 at 143.125 + 12 = 155.125, and item 5 in column 2 at 229 + 12 = 241. Item 7 finds
    // column 3 shortest at 355.5 and ends at 699, the content height.
    const Expected expected[] = {{0, 0, 143.125},       {241, 0, 458},         {482, 0, 229},
                                 {723, 0, 343.5},       {0, 155.125, 143.125}, {482, 241, 143.125},
                                 {0, 310.25, 114.5},    {723, 355.5, 343.5}};
    ASSERT_EQ(layout.placements.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto& placement = layout.placements[i];
        EXPECT_EQ(placement.index, static_cast<int>(i));
        EXPECT_EQ(placement.frame.x(), expected[i].x);
        EXPECT_DOUBLE_EQ(placement.frame.y(), expected[i].y);
        EXPECT_EQ(placement.frame.width(), 229);
        EXPECT_DOUBLE_EQ(placement.frame.height(), expected[i].height);
    }
}

TEST(GalleryGridLayout, TheWorkedExampleKeepsTheItemsNearTheViewport) {
    const auto layout = galleryWaterfallLayout(galleryInput({1.6, 0.5, 1.0, 2.0 / 3.0, 1.6, 1.6, 3.0, 0}, 1000));

    // top 588, overscan 482: low 106 leaves out the four items at y 0, high 1170 takes the rest.
    EXPECT_EQ(layout.visibleRange(QRectF(0, 600, 1000, 100)), std::make_pair(4, 8));
    // Above the top inset the top counts as 0.
    EXPECT_EQ(layout.visibleRange(QRectF(0, 0, 1000, 100)), std::make_pair(0, 8));
}

TEST(GalleryGridLayout, TheContainerWidthSetsColumnsItemWidthAndCentring) {
    struct Case {
        double containerWidth;
        int columns;
        double itemWidth;
        double leadingOffset;
    };
    // Width 1300 leaves 1252 points. Five columns would be 240.8 wide, so the cap of 240 applies;
    // the block measures 5 × 240 + 4 × 12 = 1248 and the spare 4 points are split into an offset
    // of 2. Widths at or below the paddings still give a content width of 1, so there is no column
    // of zero width.
    const Case cases[] = {
        {1300, 5, 240, 2},  // capped at the maximum width, so the block is centred
        {300, 1, 240, 6},
        {500, 2, 220, 0},
        {0, 1, 1, 0},       // before the width is measured: one column of 1-point items
        {-50, 1, 1, 0},
        {884, 4, 200, 0},   // available 836 = 4 × 200 + 3 × 12: exactly four fit
        {883.5, 3, 240, 45.75},  // one point short of the fourth column
        {460, 2, 200, 0},   // available 412 = 2 × 200 + 12
        {459, 1, 240, 85.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.containerWidth);
        // As many square items as columns: each next one finds the remaining columns tied at 0 and
        // takes the leftmost, which makes the x positions readable from the index.
        const auto layout = galleryWaterfallLayout(galleryInput(std::vector<double>(c.columns, 1.0), c.containerWidth));
        EXPECT_EQ(layout.columnCount, c.columns);
        EXPECT_EQ(layout.itemWidth, c.itemWidth);
        EXPECT_EQ(layout.contentWidth, std::max(c.containerWidth - 48, 1.0));
        ASSERT_EQ(layout.placements.size(), static_cast<std::size_t>(c.columns));
        // Equal heights: one item per column, left to right.
        for (int column = 0; column < c.columns; ++column) {
            EXPECT_EQ(layout.placements[column].frame.x(), c.leadingOffset + column * (c.itemWidth + 12));
            EXPECT_EQ(layout.placements[column].frame.y(), 0);
        }
    }
}

// Columns and item width follow from the container alone, so they are known before any item is.
// The range of an empty layout is (0, 0) even for a viewport far below it, whereas a layout with
// items yields at least one.
TEST(GalleryGridLayout, NoItemsGiveAnEmptyLayoutThatStillCountsColumns) {
    const auto layout = galleryWaterfallLayout(galleryInput({}, 1000));

    EXPECT_EQ(layout.itemCount, 0);
    EXPECT_TRUE(layout.placements.empty());
    EXPECT_EQ(layout.contentHeight, 0);
    EXPECT_EQ(layout.columnCount, 4);
    EXPECT_EQ(layout.itemWidth, 229);
    EXPECT_EQ(layout.visibleRange(QRectF(0, 0, 1000, 800)), std::make_pair(0, 0));
    EXPECT_EQ(layout.visibleRange(QRectF(0, 5000, 1000, 0)), std::make_pair(0, 0));
}

TEST(GalleryGridLayout, UnusableAspectRatiosTakeTheFallback) {
    // Infinity counts as unknown and is not clamped to the widest shape: it gets the fallback
    // height of 360, where a huge finite ratio such as 1e300 is clamped to 2 and gets 120.
    const double unusable[] = {0, -1, -0.0, kGalleryNaN, kGalleryInfinity, -kGalleryInfinity};
    for (const double ratio : unusable) {
        SCOPED_TRACE(ratio);
        const auto layout = galleryWaterfallLayout(galleryInput({ratio}, 300));
        ASSERT_EQ(layout.placements.size(), 1u);
        EXPECT_DOUBLE_EQ(layout.placements[0].frame.height(), 240 * 1.5);
        EXPECT_DOUBLE_EQ(layout.contentHeight, 240 * 1.5);
    }
}

TEST(GalleryGridLayout, TheFallbackIsClampedAndAnUnusableOneCountsAsSquare) {
    struct Case {
        double fallback;
        double effective;
    };
    // The fallback passes through the same limits as an item's own ratio: 5 becomes 2 and gives
    // 240 / 2 = 120. One that is zero, negative or not finite cannot be clamped to a meaningful
    // shape and counts as 1.
    const Case cases[] = {{0, 1},     {-2, 1},        {kGalleryNaN, 1},      {kGalleryInfinity, 1}, {-kGalleryInfinity, 1},
                          {5, 2},     {2, 2},         {0.25, 0.5},    {0.5, 0.5},     {1.25, 1.25},
                          {1e-300, 0.5}, {1e300, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fallback);
        auto input = galleryInput({0, 1.0}, 300);
        input.fallbackAspectRatio = c.fallback;
        const auto layout = galleryWaterfallLayout(input);
        ASSERT_EQ(layout.placements.size(), 2u);
        EXPECT_EQ(layout.placements[0].frame.height(), 240 / c.effective);
        EXPECT_EQ(layout.placements[1].frame.height(), 240) << "a usable ratio ignores the fallback";
    }
}

TEST(GalleryGridLayout, AspectRatiosAreClampedBetweenHalfAndTwo) {
    struct Case {
        double ratio;
        double height;
    };
    // A container of 300 gives one column of 240, so heights run from 240 / 2 = 120 to 240 / 0.5 =
    // 480. The values just outside a limit must give exactly the height of the limit.
    const Case cases[] = {{3.0, 120},   {2.0001, 120}, {2.0, 120},   {1.6, 150},     {0.5, 480},
                          {0.4999, 480}, {0.1, 480},   {1e300, 120}, {1e-300, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        const auto layout = galleryWaterfallLayout(galleryInput({c.ratio}, 300));
        ASSERT_EQ(layout.placements.size(), 1u);
        EXPECT_DOUBLE_EQ(layout.placements[0].frame.height(), c.height);
    }
}

TEST(GalleryGridLayout, RandomListsKeepTheInvariantsAndGoUnderTheShortestColumn) {
    std::mt19937 random(20261219);
    const double widths[] = {0, 300, 737, 1000, 1300, 1920, 3840.5};
    for (const double width : widths) {
        SCOPED_TRACE(width);
        const auto ratios = randomGalleryRatios(random, 3000);
        const auto layout = galleryWaterfallLayout(galleryInput(ratios, width));
        ASSERT_EQ(layout.placements.size(), ratios.size());
        ASSERT_GE(layout.columnCount, 1);
        const double w = layout.itemWidth;
        // The first item always stands in column 0, so its x is the centring offset of the whole
        // block.
        const double leading = layout.placements[0].frame.x();
        std::vector<double> columnBottoms(static_cast<std::size_t>(layout.columnCount), 0);
        double previousMinY = 0;
        for (std::size_t i = 0; i < layout.placements.size(); ++i) {
            const auto& p = layout.placements[i];
            ASSERT_EQ(p.index, static_cast<int>(i));
            ASSERT_EQ(p.frame.width(), w);
            ASSERT_GE(p.frame.height(), w / 2);
            ASSERT_LE(p.frame.height(), layout.maximumItemHeight);
            // Recovers the column from x. Rounding absorbs the error of the division, and the
            // check after it recomputes x from the column, so an item standing between two columns
            // still fails.
            const double step = (p.frame.x() - leading) / (w + layout.spacing);
            const auto column = static_cast<std::size_t>(std::lround(step));
            ASSERT_EQ(p.frame.x(), leading + static_cast<double>(column) * (w + layout.spacing));
            ASSERT_LT(column, columnBottoms.size());
            // Each top is the lowest of the column bottoms, and bottoms only grow, so tops cannot
            // go back up. This order lets a single pair of indices describe what lies near a
            // viewport.
            ASSERT_GE(p.frame.y(), previousMinY) << "minY never decreases";
            ASSERT_EQ(p.frame.y(), columnBottoms[column]) << "an item sits right under its column's last one";
            for (const double bottom : columnBottoms) ASSERT_LE(p.frame.y(), bottom) << "its column is the shortest";
            previousMinY = p.frame.y();
            // Holds the top of the column's next item, gap included. The grouping of the additions
            // matters: another order can round differently and break the exact comparison of y
            // above. The gap under the last item is why the content height subtracts one spacing
            // at the end.
            columnBottoms[column] = (layout.spacing + p.frame.height()) + columnBottoms[column];
        }
        EXPECT_DOUBLE_EQ(layout.contentHeight,
                         *std::max_element(columnBottoms.begin(), columnBottoms.end()) - layout.spacing);
    }
}

// A seeded table of list lengths, container widths and depths: the leading cells laid out down to a depth are
// the whole layout's first placements, hold every item starting at or above it, and find the same cells
// for any viewport whose reach stays above it.
TEST(GalleryGridLayout, TheLeadingCellsDownToADepthAreThoseOfTheWholeLayout) {
    std::mt19937 random(20261228);
    struct Case {
        int count;
        double width;
    };
    const Case cases[] = {{0, 1000}, {1, 300}, {7, 1440}, {96, 737}, {500, 1300}, {3000, 1920}, {3000, 800.5}, {20000, 3840}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.count << " items at " << testCase.width);
        const auto input = galleryInput(randomGalleryRatios(random, testCase.count), testCase.width);
        const GalleryGridLayout whole = galleryWaterfallLayout(input);
        std::uniform_real_distribution<double> depth(-50, whole.contentHeight + 500);
        for (int draw = 0; draw < 12; ++draw) {
            // The first draw lays out down to 0, where just the top row is needed. The others
            // range from above the content to well below it, so both nearly empty and complete
            // results occur.
            const double bottom = draw == 0 ? 0 : depth(random);
            SCOPED_TRACE(bottom);
            const GalleryGridLayout leading = galleryWaterfallLayoutDownTo(input, bottom);
            EXPECT_EQ(leading.itemCount, whole.itemCount);
            EXPECT_EQ(leading.columnCount, whole.columnCount);
            EXPECT_EQ(leading.itemWidth, whole.itemWidth);
            EXPECT_EQ(leading.contentWidth, whole.contentWidth);
            EXPECT_EQ(leading.maximumItemHeight, whole.maximumItemHeight);
            ASSERT_LE(leading.placements.size(), whole.placements.size());
            EXPECT_TRUE(std::equal(leading.placements.begin(), leading.placements.end(), whole.placements.begin()));
            for (std::size_t i = leading.placements.size(); i < whole.placements.size(); ++i) {
                // Strictly greater: an item that starts exactly at the depth belongs to the
                // leading cells.
                ASSERT_GT(whole.placements[i].frame.top(), bottom) << "item " << i << " starts above the depth";
            }
            // The content height is compared just when every item was placed, since a partial
            // layout does not know how far the rest would reach.
            if (leading.placements.size() == whole.placements.size()) expectSameGalleryLayout(leading, whole);
            // Viewports whose reach (height and the overscan of one maximal item and two spacings) stays above it.
            const double overscan = whole.maximumItemHeight + 2 * whole.spacing;
            for (const double height : {1.0, 400.0, 900.0}) {
                // Solves for the viewport whose reach ends exactly at the depth. With an inset of
                // 12, an overscan of 504, a height of 400 and a depth of 2000 the top is 1108: at
                // layout y 1096 it reaches 1096 + 400 + 504 = 2000.
                const double top = bottom - overscan - height + whole.topInset;
                // A negative top would be clamped to 0, which moves the reach below the depth,
                // where the leading cells need not match.
                if (top < 0) continue;
                const QRectF viewport(0, top, testCase.width, height);
                EXPECT_EQ(leading.visibleRange(viewport), whole.visibleRange(viewport)) << "height " << height;
            }
        }
    }
}

TEST(GalleryGridLayout, ACancelledTokenStopsBeforeTheFirstItem) {
    CancellationSource source;
    source.cancel();
    const auto layout = galleryWaterfallLayout(galleryInput({1.0, 1.0, 1.0}, 1000), source.token());

    // The count is that of the input, not of the items placed, so comparing it with the number of
    // placements tells a stopped layout from a finished one.
    EXPECT_EQ(layout.itemCount, 3);
    EXPECT_TRUE(layout.placements.empty());
    EXPECT_EQ(layout.contentHeight, 0);
    EXPECT_EQ(layout.columnCount, 4);
}

// The processor time `thread` has used so far; none once it can no longer be read.
std::optional<std::chrono::nanoseconds> galleryLayoutThreadCpuTime(pthread_t thread) {
    clockid_t clock{};
    timespec spent{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0) return std::nullopt;
    return std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec);
}

// The cancel lands once the worker has spent a fifth of a full run's processor time, so well inside
// its loop however busy the machine is; a run that still ends first (its canceller descheduled) is
// tried again.
TEST(GalleryGridLayout, CancellingMidwayKeepsThePlacementsMadeSoFar) {
    std::mt19937 random(7);
    const auto input = galleryInput(randomGalleryRatios(random, 400'000), 1300);
    const auto before = galleryLayoutThreadCpuTime(pthread_self());
    const auto full = galleryWaterfallLayout(input);
    const auto after = galleryLayoutThreadCpuTime(pthread_self());
    ASSERT_TRUE(before && after);
    // Processor time, unlike elapsed time, stands still while the worker is descheduled, so the
    // cancel follows work done and not the load of the machine.
    const auto fifthOfARun = (*after - *before) / 5;
    bool caughtMidway = false;
    for (int attempt = 0; attempt < 20 && !caughtMidway; ++attempt) {
        CancellationSource source;
        std::atomic<bool> done{false};
        GalleryGridLayout partial;
        std::thread worker([&] {
            partial = galleryWaterfallLayout(input, source.token());
            done = true;
        });
        while (!done) {
            // The worker has not been joined yet, so its handle still names a thread even if the
            // function has already returned. An unreadable clock ends the wait and the cancel
            // follows at once.
            const auto spent = galleryLayoutThreadCpuTime(worker.native_handle());
            if (!spent || *spent >= fifthOfARun) break;
            std::this_thread::yield();
        }
        source.cancel();
        // Join comes before the first assertion for two reasons: the worker writes the partial
        // result until it ends, and a failing ASSERT returns from the test, where destroying a
        // joinable std::thread would terminate the process.
        worker.join();

        ASSERT_LE(partial.placements.size(), full.placements.size());
        ASSERT_TRUE(std::equal(partial.placements.begin(), partial.placements.end(), full.placements.begin()));
        EXPECT_EQ(partial.itemCount, full.itemCount);
        // A stopped layout's height must cover exactly the items it holds, and is 0 when it holds
        // none.
        double tallest = 0;
        for (const auto& p : partial.placements) tallest = std::max(tallest, p.frame.bottom());
        EXPECT_DOUBLE_EQ(partial.contentHeight, tallest);
        // Being stopped before the first item or after the last proves nothing about the loop, so
        // such an attempt does not count.
        caughtMidway = !partial.placements.empty() && partial.placements.size() < full.placements.size();
    }
    EXPECT_TRUE(caughtMidway);
}

TEST(GalleryGridLayout, ThePoolFormGivesTheSameLayoutAndResumesOnTheCallersThread) {
    std::mt19937 random(11);
    const auto input = galleryInput(randomGalleryRatios(random, 20'000), 1733);
    const auto expected = galleryWaterfallLayout(input);

    QThread* resumedOn = nullptr;
    auto awaiting = [&]() -> QCoro::Task<GalleryGridLayout> {
        auto computing = galleryWaterfallLayoutOnPool(input, {});
        auto layout = co_await std::move(computing);
        // Runs after the await, so it records the thread the coroutine continues on. Without the
        // hop back this would be a pool thread.
        resumedOn = QThread::currentThread();
        co_return layout;
    };
    const auto layout = blockingWait(awaiting());

    expectSameGalleryLayout(layout, expected);
    EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

TEST(GalleryGridLayout, ThePoolFormStopsAtAnEarlierCancel) {
    CancellationSource source;
    source.cancel();
    const auto layout = blockingWait(galleryWaterfallLayoutOnPool(galleryInput({1.0, 0.5}, 1000), source.token()));

    // Same outcome as the synchronous form with a cancelled token: the task completes with a
    // layout that has its item count but no placements, and does not throw.
    EXPECT_EQ(layout.itemCount, 2);
    EXPECT_TRUE(layout.placements.empty());
}

// One column 240 wide of items 480 high: minY 0, 492, 984, … and an overscan of 480 + 24 = 504.
class GalleryGridTallColumn : public ::testing::Test {
protected:
    // Item i starts at 492 × i, so the last one starts at 9348 and the content ends at 9828.
    GalleryGridLayout layout = galleryWaterfallLayout(galleryInput(std::vector<double>(20, 0.5), 300));
    // A viewport whose top lies at layout y `top`.
    static QRectF atLayoutTop(double top, double height) { return QRectF(0, top + 12, 300, height); }
};

TEST_F(GalleryGridTallColumn, LooksBackOneMaximalItemAndTwoSpacings) {
    ASSERT_EQ(layout.maximumItemHeight, 480);
    struct Case {
        double top;
        int start;
    };
    // The range starts at the first item whose top is at or below low, which is top - 504. At
    // 996.5 low is 492.5, so item 1 at 492 drops out and the range starts at 2. Going back a full
    // maximal item is needed because the search sees tops alone: a tall item may start that far up
    // and still show.
    const Case cases[] = {
        {970, 1},    // item 1 (492 to 972) still shows its last 2 points
        {996, 1},    // low = 492: item 1's top lies exactly the overscan above
        {996.5, 2},  // item 1 has been out of sight for 24 points
        {503.5, 0},
        {504.5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        EXPECT_EQ(layout.visibleRange(atLayoutTop(c.top, 400)).first, c.start);
    }
}

TEST_F(GalleryGridTallColumn, ReachesOneOverscanBelowTheViewportAndCountsAFlatOneAsOnePoint) {
    // high = top + height + 504 = 984 exactly reaches item 2, whatever flat height the viewport has.
    EXPECT_EQ(layout.visibleRange(atLayoutTop(479, 1)), std::make_pair(0, 3));
    EXPECT_EQ(layout.visibleRange(atLayoutTop(479, 0)), std::make_pair(0, 3));
    EXPECT_EQ(layout.visibleRange(atLayoutTop(479, 0.5)), std::make_pair(0, 3));
    EXPECT_EQ(layout.visibleRange(atLayoutTop(479, -20)), std::make_pair(0, 3));
    // Half a point less reaches 983.5, short of item 2 at 984, so the end drops from 3 to 2. The
    // upper edge is therefore inclusive.
    EXPECT_EQ(layout.visibleRange(atLayoutTop(478.5, 1)), std::make_pair(0, 2));
}

TEST_F(GalleryGridTallColumn, ClampsViewportsAboveAndBelowTheContent) {
    const int count = static_cast<int>(layout.placements.size());
    EXPECT_EQ(layout.visibleRange(atLayoutTop(-5000, 400)), layout.visibleRange(atLayoutTop(0, 400)));
    EXPECT_EQ(layout.visibleRange(QRectF(0, 0, 300, 400)).first, 0) << "inside the top inset";
    // A top beyond the content is pulled back to 9828 - 400 = 9428. Low is then 8924, which leaves
    // out item 18 at 8856 and keeps item 19 at 9348.
    const auto below = layout.visibleRange(atLayoutTop(1e6, 400));
    EXPECT_EQ(below, layout.visibleRange(atLayoutTop(layout.contentHeight - 400, 400)));
    EXPECT_EQ(below, std::make_pair(count - 1, count)) << "the last item fills the bottom of the content";
}

TEST(GalleryGridLayout, TheRangeHoldsOneItemWhenNoneStartsNearTheViewport) {
    // Nothing starts within [low, high]: the first item below still counts.
    const auto layout = handMadeGalleryLayout({0, 5000}, 6000);
    // Low is 2000 - 220 = 1780 and high is 2000 + 100 + 220 = 2320, so neither top, 0 nor 5000,
    // lies between them. The end is kept at least one past the start.
    EXPECT_EQ(layout.visibleRange(QRectF(0, 2000, 100, 100)), std::make_pair(1, 2));
}

TEST(GalleryGridLayout, StraddlingViewportsCoverEveryItemTheyShow) {
    std::mt19937 random(3);
    const auto layout = galleryWaterfallLayout(galleryInput(randomGalleryRatios(random, 5000), 1100));
    std::uniform_real_distribution<double> top(-200, layout.contentHeight + 400);
    std::uniform_real_distribution<double> height(0, 1500);
    for (int n = 0; n < 300; ++n) {
        const QRectF viewport(0, top(random), 1100, height(random));
        SCOPED_TRACE(testing::Message() << viewport.y() << " " << viewport.height());
        const auto [first, last] = layout.visibleRange(viewport);
        ASSERT_LT(first, last);
        // The viewport as the search sees it: clamped to the content, at least 1 high.
        const double h = std::max(viewport.height(), 1.0);
        const double clampedTop =
            std::clamp(viewport.y() - layout.topInset, 0.0, std::max(layout.contentHeight - h, 0.0));
        for (int i = 0; i < static_cast<int>(layout.placements.size()); ++i) {
            const auto& frame = layout.placements[i].frame;
            // Strict on both sides: an item that merely touches an edge shows nothing and may be
            // left out. The check goes one way, since the overscan puts items in the range that
            // are not on screen.
            const bool shown = frame.bottom() > clampedTop && frame.top() < clampedTop + h;
            if (shown) {
                ASSERT_TRUE(i >= first && i < last) << "item " << i << " is on screen";
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
