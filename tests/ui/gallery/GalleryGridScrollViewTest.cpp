#include "ui/gallery/GalleryGridScrollView.h"

#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "ui/gallery/CellDrawBudget.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::drainBackgroundWork;
using glimmerdeck::test::waitUntil;

// Ids are unique within a list, and different prefixes make two lists disjoint, so an id shows
// which list it came from.
QStringList scrollViewIDs(int count, const QString& prefix = QStringLiteral("item")) {
    QStringList ids;
    for (int i = 0; i < count; ++i) ids << QStringLiteral("%1-%2").arg(prefix).arg(i);
    return ids;
}

// Screen shapes of a mixed library: wide, tall, square, extreme and unknown.
std::vector<double> scrollViewRatios(int count) {
    const double shapes[] = {16.0 / 10, 9.0 / 19.5, 1.0, 4.0 / 3, 0.3, 3.2, 0, 2.0 / 3};
    std::vector<double> ratios;
    // A ratio depends on the index alone, so the list for 96 items equals the first 96 entries of
    // the list for 500. The preview test relies on that.
    for (int i = 0; i < count; ++i) ratios.push_back(shapes[(i * 5 + i / 3) % 8]);
    return ratios;
}

// The reference for what the view should display: the same ratios and width, laid out
// synchronously, give placements that must match exactly.
GalleryGridLayout scrollViewExpectedLayout(std::vector<double> ratios, double width) {
    GalleryGridLayoutInput input;
    input.itemAspectRatios = std::make_shared<const std::vector<double>>(std::move(ratios));
    input.containerWidth = width;
    return galleryWaterfallLayout(input);
}

// Background layouts that wait for the test to let each one through; the layout itself still runs on
// the pool. A run whose token was cancelled finishes when let through, as a late result would.
class GatedLayoutRuns {
public:
    struct Run {
        GalleryGridLayoutInput input;
        CancellationToken token;
        std::shared_ptr<TestGate> gate;
    };

    GalleryGridScrollView::LayoutRunner runner() {
        // Each call is recorded before it suspends, so a test can see a run it has not let
        // through. The gate is also held by the coroutine itself, and input and token are
        // parameters copied into its frame, so growing or clearing the list of runs does not pull
        // them away. The captured this is not used after the first suspension.
        return [this](GalleryGridLayoutInput input, CancellationToken token) -> QCoro::Task<GalleryGridLayout> {
            auto gate = std::make_shared<TestGate>();
            runs.push_back(Run{input, token, gate});
            co_await gate->pass();
            auto job = galleryWaterfallLayoutOnPool(std::move(input), token);
            co_return co_await std::move(job);
        };
    }

    void openAll() {
        for (auto& run : runs) run.gate->open();
    }

    std::vector<Run> runs;
};

// Records what the grid asks of its cells' controllers.
struct ControllerLog {
    int created = 0;
    int binds = 0;
    int unbinds = 0;
    std::set<QString> boundIDs;
};

// Enforces the binding rules while it records: no id is held by two controllers at once, and
// unbind is called on a bound controller. Binding to a new item without an unbind in between is
// allowed.
class RecordingCellController final : public GalleryGridCellController {
public:
    explicit RecordingCellController(ControllerLog& log) : m_log(log) { ++m_log.created; }
    ~RecordingCellController() override {
        if (onDestroy) onDestroy();
    }

    void bind(const GalleryGridCellBinding& binding, std::function<void()> requestRepaint) override {
        ++m_log.binds;
        // Its own old id goes first; otherwise renewing the binding of the same item would look
        // like a second controller on it.
        if (m_id) m_log.boundIDs.erase(*m_id);
        EXPECT_TRUE(m_log.boundIDs.insert(binding.id).second) << "two controllers bound to " << binding.id.toStdString();
        m_id = binding.id;
        lastBinding = binding;
        repaint = std::move(requestRepaint);
    }

    void unbind() override {
        ++m_log.unbinds;
        ASSERT_TRUE(m_id.has_value()) << "unbound while not bound";
        // The last binding is kept after this, so tests must look an id up in the set of bound ids
        // before they trust it.
        m_log.boundIDs.erase(*m_id);
        m_id.reset();
    }

    GalleryGridCellBinding lastBinding;
    std::function<void()> repaint;
    // Called from the destructor's body, while this object's members still exist, so a test can
    // act in the middle of the view's destruction.
    std::function<void()> onDestroy;

private:
    ControllerLog& m_log;
    std::optional<QString> m_id;
};

// The plain painter, counting the cells it paints. A cell in `deferOnce` is deferred at its next paint,
// as a cell whose face the paint's allowance could not draw afresh.
class CountingCellPainter final : public GalleryGridCellPainter {
public:
    void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const override {
        // The paint method is const, which is why the records are mutable. Each call is added, so
        // a cell painted twice appears twice.
        painted.push_back({cell.item.id, cell.frame});
        m_plain.paintCell(painter, cell);
        // Erasing the id makes the deferral happen once: the repaint that follows finds nothing to
        // defer and cannot start an endless chain. A paint without a budget leaves the entry in
        // place.
        if (cell.budget && deferOnce.erase(cell.item.id) > 0) cell.budget->defer(cell.frame);
    }
    QString accessibleName(const GalleryGridRenderedItem& item) const override { return m_plain.accessibleName(item); }

    mutable std::vector<std::pair<QString, QRectF>> painted;
    mutable std::set<QString> deferOnce;

private:
    GalleryGridPlaceholderCellPainter m_plain;
};

class GalleryGridScrollViewTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The view goes first, taking its controllers along, which leaves the raw pointers
        // dangling until they are cleared. The gates open afterwards so that waiting coroutines
        // can finish with no view left, and the runs are dropped once that work has drained. Some
        // tests call this between cases and gtest calls it again at the end, so it must also work
        // on an empty fixture.
        view.reset();
        made.clear();
        gated.openAll();
        drainBackgroundWork();
        gated.runs.clear();
        // Has to restart together with the list of runs; a leftover count would make
        // landNewestLayout wait for a run that never comes.
        openedRuns = 0;
    }

    // A shown view of `size` with the gated layout runner, the counting painter and recording controllers.
    void makeView(QSize size = {1000, 600}) {
        GalleryGridScrollView::Dependencies dependencies;
        // The painter is shared with the fixture, so its records can still be read after the view
        // has gone.
        dependencies.painter = painter;
        dependencies.makeController = [this] {
            auto controller = std::make_unique<RecordingCellController>(controllers);
            made.push_back(controller.get());
            return controller;
        };
        dependencies.layoutOnPool = gated.runner();
        view = std::make_unique<GalleryGridScrollView>(std::move(dependencies));
        view->resize(size);
        view->show();
    }

    // Lets the newest background layout through and waits until it is stored.
    void landNewestLayout() {
        // A run can be overtaken by a new list or width before it is let through. Opening a
        // cancelled one would store nothing, so this waits for a run that is newer than the last
        // one opened, not cancelled and made for the current width. A failing ASSERT here leaves
        // this helper but not the calling test.
        ASSERT_TRUE(waitUntil([&] {
            return gated.runs.size() > openedRuns && !gated.runs.back().token.isCancelled() &&
                   gated.runs.back().input.containerWidth == view->containerWidth();
        }));
        const auto* before = view->storedSnapshot();
        gated.runs.back().gate->open();
        openedRuns = gated.runs.size();
        // Storing is recognised by the change of pointer, which covers both the first layout, when
        // it was null, and a replacement.
        ASSERT_TRUE(waitUntil([&] { return view->storedSnapshot() != before; }));
    }

    void scrollTo(int y) { view->verticalScrollBar()->setValue(y); }
    int scrollValue() const { return view->verticalScrollBar()->value(); }

    std::set<QString> renderedIDs() const {
        std::set<QString> ids;
        for (const auto& item : view->renderedItems()) ids.insert(item.id);
        return ids;
    }

    GatedLayoutRuns gated;
    std::size_t openedRuns = 0;
    ControllerLog controllers;
    // Holds both bound and spare controllers in order of creation. The pointers die with the view,
    // so clear the list before or right after resetting it.
    std::vector<RecordingCellController*> made; // owned by the view
    std::shared_ptr<CountingCellPainter> painter = std::make_shared<CountingCellPainter>();
    // Declared last and so destroyed first, while the log that the controllers refer to still
    // exists.
    std::unique_ptr<GalleryGridScrollView> view;
};

TEST_F(GalleryGridScrollViewTest, ShowsThePreviewOfTheFirst96ItemsUntilThePoolLayoutLands) {
    // Default dependencies: this test uses the view's own background layout instead of the gated
    // one.
    GalleryGridScrollView real;
    const QStringList ids = scrollViewIDs(500);
    real.setItems(ids, scrollViewRatios(500), 1);
    real.resize(1000, 600);
    real.show();
    QSignalSpy stored(&real, &GalleryGridScrollView::layoutStored);

    // No event has run yet, so the background layout has not even started.
    const double width = real.containerWidth();
    ASSERT_EQ(width, real.viewport()->width());
    EXPECT_EQ(real.storedSnapshot(), nullptr);
    // Without a stored layout the view lays out the first 96 items itself, so something is on
    // screen at once.
    EXPECT_EQ(real.displayedSnapshot().itemIDs, ids.mid(0, 96));
    const std::vector<double> firstRatios(scrollViewRatios(96));
    EXPECT_TRUE(real.displayedSnapshot().layout.placements == scrollViewExpectedLayout(firstRatios, width).placements);
    ASSERT_FALSE(real.renderedItems().empty());
    for (const auto& item : real.renderedItems()) EXPECT_LT(item.currentIndex, 96);

    ASSERT_TRUE(waitUntil([&] { return real.storedSnapshot() != nullptr; }));
    EXPECT_EQ(stored.count(), 1);
    EXPECT_EQ(real.displayedSnapshot().itemIDs, ids);
    const GalleryGridLayout expected = scrollViewExpectedLayout(scrollViewRatios(500), width);
    EXPECT_EQ(real.displayedSnapshot().layout.itemCount, 500);
    EXPECT_TRUE(real.displayedSnapshot().layout.placements == expected.placements);
    // The window beyond the viewport is published for prefetching as soon as the layout lands.
    const int last = expected.visibleRange(real.viewportRect()).second;
    // The window is the 24 items after the visible range. If the range ended at 40, it would be 40
    // up to but not including 64.
    EXPECT_EQ(real.prefetchRange(), GalleryGridScrollView::Range(last, last + 24));
    // The scroll range covers the paddings and the grid.
    EXPECT_EQ(real.verticalScrollBar()->maximum(), std::ceil(12 + expected.contentHeight + 12) - real.viewport()->height());
}

TEST_F(GalleryGridScrollViewTest, ALayoutForAnOlderRevisionNeverLands) {
    makeView();
    view->setItems(scrollViewIDs(200, QStringLiteral("old")), scrollViewRatios(200), 1);
    ASSERT_TRUE(waitUntil([&] { return gated.runs.size() == 1; }));
    const QStringList current = scrollViewIDs(150, QStringLiteral("new"));
    view->setItems(current, std::vector<double>(150, 1.0), 2);
    // The new revision cancels the token, yet the gated run is still let through below: a result
    // that arrives late must be dropped even though the run was able to end.
    EXPECT_TRUE(gated.runs[0].token.isCancelled());

    gated.runs[0].gate->open();
    ASSERT_TRUE(waitUntil([&] { return gated.runs.size() == 2; }));
    // Gives the old run every chance to deliver before the check that nothing was stored.
    drainBackgroundWork();
    EXPECT_EQ(view->storedSnapshot(), nullptr);
    EXPECT_EQ(view->displayedSnapshot().itemIDs, current.mid(0, 96));

    landNewestLayout();
    EXPECT_EQ(gated.runs[1].input.itemAspectRatios->size(), 150u);
    EXPECT_EQ(view->displayedSnapshot().itemIDs, current);
}

TEST_F(GalleryGridScrollViewTest, ResizingLaysOutAgainForANewWholePointWidthOnly) {
    makeView({1000, 600});
    view->setItems(scrollViewIDs(120), scrollViewRatios(120), 1);
    landNewestLayout();
    const int wideColumns = view->displayedSnapshot().layout.columnCount;
    const std::size_t runs = gated.runs.size();

    view->resize(1000, 400); // height only: same key
    QCoreApplication::processEvents();
    // The check is that nothing happens, so events and pool work must be exhausted first; a run
    // that started late would otherwise go unnoticed.
    drainBackgroundWork();
    EXPECT_EQ(gated.runs.size(), runs);

    const int rangeBefore = view->verticalScrollBar()->maximum();
    view->resize(500, 400);
    ASSERT_TRUE(waitUntil([&] { return gated.runs.size() == runs + 1; }));
    EXPECT_EQ(gated.runs.back().input.containerWidth, view->viewport()->width());
    // While the new width is laid out, the cells down to the viewport show where that layout puts them;
    // the scroll range waits for it.
    const GalleryGridLayout whole = scrollViewExpectedLayout(scrollViewRatios(120), view->containerWidth());
    const GalleryGridLayout& leading = view->displayedSnapshot().layout;
    EXPECT_EQ(leading.columnCount, 2);
    // Having fewer placements than the whole proves that this is the interim result and not the
    // finished layout.
    ASSERT_LT(leading.placements.size(), whole.placements.size());
    EXPECT_TRUE(std::equal(leading.placements.begin(), leading.placements.end(), whole.placements.begin()));
    EXPECT_EQ(leading.visibleRange(view->viewportRect()), whole.visibleRange(view->viewportRect()));
    // The full height is unknown until every item is placed. A range taken from the leading cells
    // would shrink and grow again, and could move the scroll position on the way.
    EXPECT_EQ(view->verticalScrollBar()->maximum(), rangeBefore);
    landNewestLayout();
    EXPECT_EQ(view->displayedSnapshot().layout.placements.size(), whole.placements.size());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), std::ceil(12 + whole.contentHeight + 12) - view->viewport()->height());
    EXPECT_EQ(view->displayedSnapshot().layout.columnCount, 2);
    EXPECT_LT(view->displayedSnapshot().layout.columnCount, wideColumns);
    for (const auto& item : view->renderedItems()) {
        // The right padding of 24 points stays free of cells; the small allowance is for rounding
        // in the column positions.
        EXPECT_LE(view->cellFrame(item).right(), view->viewport()->width() - 24 + 1e-9);
    }
}

TEST(GalleryGridScrollViewWidth, IsFlooredToAWholePoint) {
    // Floored, not rounded: 1000.7 gives 1000 and 0.5 gives 0. Widths that differ by a fraction of
    // a point therefore share one layout.
    const std::pair<double, double> cases[] = {{1000.2, 1000}, {1000.7, 1000}, {1000, 1000}, {999.999, 999}, {0.5, 0}};
    for (const auto& [width, measured] : cases) EXPECT_EQ(GalleryGridScrollView::measuredWidth(width), measured) << width;
}

// How a stored layout of 60 items is displayed after the list changes under it, scrolled to the top.
struct StaleSnapshotCase {
    const char* name;
    std::function<QStringList(const QStringList&, const std::set<QString>& rendered)> change;
    // Whether the view goes on displaying the very snapshot it had stored, or falls back to a
    // preview of the new list.
    bool keepsStoredLayout;
};

TEST_F(GalleryGridScrollViewTest, AStaleLayoutStaysWhileItStillHoldsItemsUnderTheViewport) {
    const StaleSnapshotCase cases[] = {
        {"items appended", [](const QStringList& ids, const std::set<QString>&) { return ids + scrollViewIDs(5, QStringLiteral("added")); },
         true},
        {"some visible items removed",
         [](const QStringList& ids, const std::set<QString>&) {
             QStringList kept = ids;
             // The higher index goes first; removing item 0 before would shift the list and take
             // out item 4 instead.
             kept.removeAt(3);
             kept.removeAt(0);
             return kept;
         },
         true},
        {"every visible item removed",
         [](const QStringList& ids, const std::set<QString>& rendered) {
             QStringList kept;
             for (const auto& id : ids) {
                 if (!rendered.contains(id)) kept << id;
             }
             return kept;
         },
         false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        makeView();
        const QStringList ids = scrollViewIDs(60);
        view->setItems(ids, scrollViewRatios(60), 1);
        landNewestLayout();
        const auto* stored = view->storedSnapshot();
        const std::vector<GalleryGridRenderedItem> before = view->renderedItems();
        ASSERT_LT(before.size(), 60u);

        const QStringList changed = testCase.change(ids, renderedIDs());
        view->setItems(changed, std::vector<double>(static_cast<std::size_t>(changed.size()), 1.0), 2);
        // Compares addresses: keeping the layout means the same snapshot object, not an equal
        // copy.
        EXPECT_EQ(&view->displayedSnapshot() == stored, testCase.keepsStoredLayout);
        if (testCase.keepsStoredLayout) {
            // Survivors stay where they were, with their index in the new list; the rest leave gaps.
            std::size_t survivors = 0;
            for (const auto& item : view->renderedItems()) {
                const auto old = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.id == item.id; });
                ASSERT_NE(old, before.end()) << item.id.toStdString();
                EXPECT_EQ(item.placement, old->placement);
                // Placement and index part ways here. With items 0 and 3 removed, the old item 4
                // stays in its frame but now has index 2 in the list, which is the number clicks
                // and bindings must carry.
                EXPECT_EQ(changed.indexOf(item.id), item.currentIndex);
                ++survivors;
            }
            // Counts the survivors from the other side, so that a cell wrongly dropped is noticed
            // as well as one wrongly kept.
            EXPECT_EQ(survivors, static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [&](const auto& b) {
                          return changed.contains(b.id);
                      })));
        } else {
            EXPECT_EQ(view->displayedSnapshot().itemIDs, changed.mid(0, 96));
        }
        landNewestLayout();
        EXPECT_EQ(view->displayedSnapshot().itemIDs, changed);
        // A set drops duplicates, so equal sizes mean that no item is rendered twice.
        EXPECT_EQ(renderedIDs().size(), view->renderedItems().size());
        for (const auto& item : view->renderedItems()) EXPECT_EQ(changed.indexOf(item.id), item.currentIndex);
        TearDown();
        // The log outlives the view, so the next case would otherwise add to the counts of this
        // one.
        controllers = {};
    }
}

TEST_F(GalleryGridScrollViewTest, OnlyCellsNearTheViewportAreBoundAndPaintedAndControllersAreRecycled) {
    makeView();
    view->setItems(scrollViewIDs(500), scrollViewRatios(500), 1);
    landNewestLayout();
    const GalleryGridLayout& layout = view->displayedSnapshot().layout;
    const double overscan = layout.maximumItemHeight + 2 * layout.spacing;

    const auto checkNearViewport = [&] {
        // Exact equality: a cell without a controller fails, and so does a controller left on a
        // cell that has gone.
        EXPECT_EQ(controllers.boundIDs, renderedIDs());
        const QRectF visible = view->viewportRect();
        for (const auto& item : view->renderedItems()) {
            const QRectF frame = item.placement.frame.translated(0, layout.topInset);
            EXPECT_GE(frame.top(), visible.top() - overscan - layout.topInset - 1e-9) << item.id.toStdString();
            EXPECT_LE(frame.top(), visible.bottom() + overscan) << item.id.toStdString();
        }
        painter->painted.clear();
        // Grabbing paints the viewport synchronously, so the records below belong to this scroll
        // position alone.
        view->viewport()->grab();
        ASSERT_FALSE(painter->painted.empty());
        for (const auto& [id, frame] : painter->painted) {
            EXPECT_TRUE(renderedIDs().contains(id));
            // Cells in the overscan are bound but not painted, so the painted ones must be
            // rendered and also touch the viewport.
            EXPECT_TRUE(frame.intersects(QRectF(view->viewport()->rect()))) << id.toStdString();
        }
    };

    checkNearViewport();
    const std::size_t firstCount = view->renderedItems().size();
    EXPECT_LT(firstCount, 60u);
    EXPECT_EQ(controllers.created, static_cast<int>(firstCount));
    EXPECT_EQ(controllers.unbinds, 0);

    std::size_t peak = firstCount;
    // The list is evaluated once before the first step, so all four positions derive from the
    // starting state: a short overlapping scroll, two long jumps and the way back to the top.
    for (const int y : {scrollValue() + 300, view->verticalScrollBar()->maximum() / 2, view->verticalScrollBar()->maximum(), 0}) {
        scrollTo(y);
        peak = std::max(peak, view->renderedItems().size());
        checkNearViewport();
    }
    // Scrolling far away and back reused the controllers of the cells that left.
    EXPECT_GT(controllers.unbinds, 0);
    // The limit is two windows' worth of cells, far below one controller per item passed. Fewer
    // creations than binds shows that controllers were bound more than once.
    EXPECT_LE(controllers.created, static_cast<int>(peak) + static_cast<int>(firstCount));
    EXPECT_LT(controllers.created, controllers.binds);
}

// A new shape for one item lays the grid out again; the cells on screen before it keep their frames and
// are not painted again, while those that moved are.
TEST_F(GalleryGridScrollViewTest, ANewLayoutRepaintsOnlyTheCellsThatMoved) {
    makeView();
    const QStringList ids = scrollViewIDs(500);
    std::vector<double> ratios = scrollViewRatios(500);
    view->setItems(ids, ratios, 1);
    landNewestLayout();
    view->viewport()->grab();
    // Pending paints must be over before the records are cleared further down, or they would count
    // as repaints caused by the new layout.
    QCoreApplication::processEvents();
    const std::vector<GalleryGridRenderedItem> before = view->renderedItems();
    ASSERT_GT(before.size(), 12u);
    const int changed = before[before.size() / 2].currentIndex;
    // Moves the item to a shape that differs from its old one: a square becomes 2.0 and anything
    // else becomes 1.0. Same ids with a new revision leave the ratio as the sole change.
    ratios[std::size_t(changed)] = ratios[std::size_t(changed)] == 1.0 ? 2.0 : 1.0;
    painter->painted.clear();
    view->setItems(ids, ratios, 2);
    landNewestLayout();
    ASSERT_TRUE(waitUntil([&] { return !painter->painted.empty(); }));

    std::map<QString, QRectF> framesBefore;
    for (const auto& item : before) framesBefore.emplace(item.id, item.placement.frame);
    std::set<QString> painted;
    for (const auto& [id, frame] : painter->painted) painted.insert(id);
    for (const auto& item : view->renderedItems()) {
        const auto old = framesBefore.find(item.id);
        // A cell whose origin stays but whose height changes counts as moved too, as does one that
        // was not rendered before.
        const bool moved = old == framesBefore.end() || old->second != item.placement.frame;
        // Cells bound beyond the viewport are not painted at all.
        if (view->cellFrame(item).intersects(QRectF(view->viewport()->rect()))) {
            EXPECT_EQ(painted.contains(item.id), moved) << item.id.toStdString();
        }
        // Items are placed in list order, so a changed ratio cannot affect any item before it.
        if (item.currentIndex < changed) {
            EXPECT_FALSE(moved) << item.id.toStdString();
        }
    }
    EXPECT_TRUE(painted.contains(ids[changed]));
}

// A cell that showed an earlier face because the paint's allowance ran out is painted again on a later
// turn of the loop by itself, without the cells away from it, and only once.
TEST_F(GalleryGridScrollViewTest, ACellDeferredByASpentAllowanceIsPaintedAgainOnALaterTurn) {
    makeView();
    view->setItems(scrollViewIDs(500), scrollViewRatios(500), 1);
    landNewestLayout();
    view->viewport()->repaint();
    // Lets repaints left over from the first paint run out, so that later ones can be put down to
    // the deferral.
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    const QRectF visible(view->viewport()->rect());
    const auto target = std::find_if(view->renderedItems().begin(), view->renderedItems().end(),
                                     [&](const GalleryGridRenderedItem& item) { return visible.contains(view->cellFrame(item)); });
    ASSERT_NE(target, view->renderedItems().end());
    const QString id = target->id;
    const QRectF frame = view->cellFrame(*target);

    painter->deferOnce = {id};
    painter->painted.clear();
    view->viewport()->repaint();
    ASSERT_GT(painter->painted.size(), 4u);
    // An empty set shows that the chosen cell was painted and did hand its frame to the budget;
    // without that the wait below would test nothing.
    EXPECT_TRUE(painter->deferOnce.empty());

    // The repaint above was synchronous, so whatever is recorded from here on was painted on a
    // later turn.
    painter->painted.clear();
    ASSERT_TRUE(waitUntil([&] { return !painter->painted.empty(); }));
    std::set<QString> again;
    for (const auto& [paintedID, paintedFrame] : painter->painted) {
        again.insert(paintedID);
        // The margin of 3 points tolerates a slightly enlarged update region and is well inside
        // the 12 points between cells, so repainting a neighbour fails.
        EXPECT_TRUE(paintedFrame.intersects(frame.adjusted(-3, -3, 3, 3))) << paintedID.toStdString();
    }
    EXPECT_TRUE(again.contains(id));

    painter->painted.clear();
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(painter->painted.empty());
}

// A thumbnail controller waits for its load to end as it goes, running the event loop meanwhile: the
// paints and layouts that land then, while the view itself goes, find no cells and make none.
TEST_F(GalleryGridScrollViewTest, ControllersThatRunTheEventLoopAsTheyGoFindTheViewWithoutCells) {
    makeView();
    view->setItems(scrollViewIDs(500), scrollViewRatios(500), 1);
    landNewestLayout();
    scrollTo(400); // some controllers spare, the rest bound
    const int created = controllers.created;
    ASSERT_GT(created, 0);
    int paintsWhileGoing = 0;
    for (auto* controller : made) {
        // The tracked pointer turns null once the viewport is destroyed, and controllers that go
        // after that return early. The forced repaint and the event loop turn strike while the
        // view is half gone.
        controller->onDestroy = [&, viewport = QPointer<QWidget>(view->viewport())] {
            if (!viewport) return;
            painter->painted.clear();
            viewport->repaint();
            paintsWhileGoing += 1;
            QCoreApplication::processEvents();
        };
    }
    made.clear();
    view.reset();
    // Guards the test itself: if every controller died after the viewport, nothing would have been
    // exercised.
    EXPECT_GT(paintsWhileGoing, 0);
    EXPECT_EQ(controllers.created, created);
}

TEST_F(GalleryGridScrollViewTest, ABindingCarriesTheCellsFrameAndIsRenewedOnlyWhenItChanges) {
    makeView();
    const QStringList ids = scrollViewIDs(40);
    view->setItems(ids, scrollViewRatios(40), 1);
    landNewestLayout();
    ASSERT_EQ(made.size(), view->renderedItems().size());
    for (const auto* controller : made) {
        const GalleryGridCellBinding& binding = controller->lastBinding;
        const auto item = std::find_if(view->renderedItems().begin(), view->renderedItems().end(),
                                       [&](const auto& rendered) { return rendered.id == binding.id; });
        ASSERT_NE(item, view->renderedItems().end());
        EXPECT_EQ(binding.currentIndex, ids.indexOf(binding.id));
        EXPECT_EQ(binding.size, item->placement.frame.size());
        // This is the shape of the cell, not of the item: a ratio of 3.2 arrives here as 2.0,
        // because the layout clamped it.
        EXPECT_EQ(binding.aspectRatio, item->placement.frame.width() / item->placement.frame.height());
        EXPECT_GE(binding.aspectRatio, 0.5);
        EXPECT_LE(binding.aspectRatio, 2.0);
        EXPECT_EQ(binding.devicePixelRatio, view->devicePixelRatioF());
    }
    const int binds = controllers.binds;
    // An evaluation that changes no cell binds nothing again; a new index for the same id does.
    view->setSelectedItemID(ids[0]);
    EXPECT_EQ(controllers.binds, binds);
    QStringList shifted = ids;
    // Every index moves up by one while the ids stay, so item-0 goes from 0 to 1 and its binding
    // is out of date although the cell shows the same item.
    shifted.prepend(QStringLiteral("first"));
    view->setItems(shifted, std::vector<double>(41, 1.0), 2);
    EXPECT_GT(controllers.binds, binds);
    for (const auto* controller : made) {
        // Controllers released by the change still hold their old binding, so they are left out.
        if (controllers.boundIDs.contains(controller->lastBinding.id)) {
            EXPECT_EQ(controller->lastBinding.currentIndex, shifted.indexOf(controller->lastBinding.id));
        }
    }
}

TEST_F(GalleryGridScrollViewTest, PublishesTheItemsBeyondTheViewportInTheDirectionOfScrolling) {
    makeView();
    view->setItems(scrollViewIDs(500), scrollViewRatios(500), 1);
    landNewestLayout();
    // Attached after the layout landed, so the window published then is not counted.
    QSignalSpy published(view.get(), &GalleryGridScrollView::prefetchRangeChanged);
    const GalleryGridLayout& layout = view->displayedSnapshot().layout;

    scrollTo(3000);
    const auto down = layout.visibleRange(view->viewportRect());
    EXPECT_EQ(view->prefetchRange(), GalleryGridScrollView::Range(down.second, down.second + 24));

    scrollTo(2000);
    const auto up = layout.visibleRange(view->viewportRect());
    // Going up, the window lies before the visible range and stops at the start of the list: a
    // first item of 50 gives 26 to 50, and one of 10 gives 0 to 10.
    EXPECT_EQ(view->prefetchRange(), GalleryGridScrollView::Range(std::max(up.first - 24, 0), up.first));
    // One signal for each of the two scrolls.
    ASSERT_EQ(published.count(), 2);
    EXPECT_EQ(published.last().at(0).toInt(), std::max(up.first - 24, 0));

    // At the end the window is cut at the item count; near the top going up it starts at 0.
    view->scrollToLast();
    EXPECT_EQ(view->prefetchRange().second, 500);
    scrollTo(5);
    EXPECT_EQ(view->prefetchRange().first, 0);
}

TEST_F(GalleryGridScrollViewTest, AnEmptyListHasNoCellsAndScrollsOnlyItsPaddingsAndFooter) {
    makeView();
    // A window left from before must be replaced by (0, 0); starting from the default could hide
    // that it was not touched.
    view->setPrefetchRange({8, 32});
    auto* footer = new QLabel(QStringLiteral("Footer"));
    footer->setFixedHeight(900);
    view->setFooter(footer);
    view->setItems({}, std::vector<double>{}, 1);
    landNewestLayout();
    EXPECT_TRUE(view->renderedItems().empty());
    EXPECT_EQ(view->displayedSnapshot().layout.contentHeight, 0);
    EXPECT_EQ(view->prefetchRange(), GalleryGridScrollView::Range(0, 0));
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 12 + 12 + 900 - view->viewport()->height());
    // With no rows the two paddings of 12 are all that lies above the footer, which spans the
    // viewport without side paddings.
    EXPECT_EQ(footer->geometry(), QRect(0, 24, view->viewport()->width(), 900));
    view->scrollToLast();
    // QRect::bottom is the last row inside the rectangle, y + height - 1, hence the + 1 to get the
    // edge.
    EXPECT_EQ(footer->geometry().bottom() + 1, view->viewport()->height());
}

TEST_F(GalleryGridScrollViewTest, TheFooterFollowsTheGrid) {
    makeView();
    auto* footer = new QLabel(QStringLiteral("Footer"));
    footer->setFixedHeight(40);
    view->setFooter(footer);
    view->setItems(scrollViewIDs(80), scrollViewRatios(80), 1);
    landNewestLayout();
    const double contentHeight = view->displayedSnapshot().layout.contentHeight;
    // The grid with its paddings is rounded up to a whole point before the footer is added, so the
    // footer starts on a whole row and does not cover a fraction of the last cell.
    EXPECT_EQ(view->scrolledContentHeight(), std::ceil(12 + contentHeight + 12) + 40);
    EXPECT_EQ(view->verticalScrollBar()->maximum(), view->scrolledContentHeight() - view->viewport()->height());
    view->scrollToLast();
    EXPECT_EQ(footer->geometry().bottom() + 1, view->viewport()->height());
    EXPECT_EQ(footer->y(), std::ceil(12 + contentHeight + 12) - scrollValue());

    // A footer that grows gets its room below the grid.
    const int maximum = view->verticalScrollBar()->maximum();
    footer->setFixedHeight(140);
    // The view learns of the footer's new height through the event loop, so the range is awaited
    // rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return view->verticalScrollBar()->maximum() == maximum + 100; }));
    view->scrollToLast();
    EXPECT_EQ(footer->geometry().height(), 140);
    EXPECT_EQ(footer->geometry().bottom() + 1, view->viewport()->height());
}

// Where revealing a selection scrolls, on a view 1000 × `height` of square or tall items.
struct RevealCase {
    const char* name;
    int height;
    double ratio;
    int startScroll; // -1: the end
    int item;
    enum Expect { stays, topAligned, bottomAligned } expect;
};

TEST_F(GalleryGridScrollViewTest, RevealsTheSelectionOnceByTheLeastScroll) {
    // With cells 229 wide and a viewport 600 high, square item 8 spans 494 to 723 and needs a
    // scroll of 723 - 600 = 123. At ratio 0.5 and height 300 item 4 starts at 12 + 470 = 482 and
    // is 458 high; it cannot fit, so its top is aligned. Even item 0 then moves the view from 0 to
    // 12.
    const RevealCase cases[] = {
        {"inside the viewport", 600, 1.0, 0, 0, RevealCase::stays},
        {"partly below and shorter", 600, 1.0, 0, 8, RevealCase::bottomAligned},
        {"far below and shorter", 600, 1.0, 0, 30, RevealCase::bottomAligned},
        {"above", 600, 1.0, -1, 0, RevealCase::topAligned},
        {"taller than the viewport and reaching below it", 300, 0.5, 0, 4, RevealCase::topAligned},
        {"taller than the viewport and starting inside it", 300, 0.5, 0, 0, RevealCase::topAligned},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        makeView({1000, testCase.height});
        const QStringList ids = scrollViewIDs(60);
        view->setItems(ids, std::vector<double>(60, testCase.ratio), 1);
        landNewestLayout();
        const int start = testCase.startScroll < 0 ? view->verticalScrollBar()->maximum() : testCase.startScroll;
        scrollTo(start);
        // Adds the left padding of 24 and the top padding of 12, which turns a layout frame into a
        // position in the scrolled content.
        const QRectF target = view->displayedSnapshot().layout.placements[testCase.item].frame.translated(24, 12);
        const int height = view->viewport()->height();
        // Checks the table's premise with the real sizes: the low viewport must be lower than its
        // target, and the high one must not be.
        ASSERT_EQ(testCase.expect != RevealCase::stays && testCase.height == 300, target.height() > height);

        view->setSelectedItemID(ids[testCase.item]);
        switch (testCase.expect) {
        case RevealCase::stays: EXPECT_EQ(scrollValue(), start); break;
        case RevealCase::topAligned: EXPECT_EQ(scrollValue(), std::floor(target.top())); break;
        case RevealCase::bottomAligned:
            // Scroll values are whole numbers, so a bottom edge is rounded up and a top edge down.
            // Rounding the other way would cut off a fraction of the cell.
            EXPECT_EQ(scrollValue(), std::ceil(target.bottom() - height));
            EXPECT_LE(target.bottom(), scrollValue() + height);
            EXPECT_GT(target.top(), scrollValue());
            break;
        }
        // Once per selection: scrolling away keeps it where the user put it.
        scrollTo(start == 0 ? 200 : 0);
        const int away = scrollValue();
        // Same list and same revision: the view evaluates again with the selection still set, and
        // must not jump back to it.
        view->setItems(ids, std::vector<double>(60, testCase.ratio), 1);
        EXPECT_EQ(scrollValue(), away);
        TearDown();
    }
}

TEST_F(GalleryGridScrollViewTest, ClearingTheSelectionLetsTheSameItemBeRevealedAgain) {
    makeView();
    const QStringList ids = scrollViewIDs(60);
    view->setItems(ids, std::vector<double>(60, 1.0), 1);
    landNewestLayout();
    view->setSelectedItemID(ids[40]);
    const int revealed = scrollValue();
    ASSERT_GT(revealed, 0);

    scrollTo(0);
    // Setting the id that is already selected is no new selection. Passing through no selection,
    // as below, makes the view forget that it has revealed the item.
    view->setSelectedItemID(ids[40]);
    EXPECT_EQ(scrollValue(), 0);
    view->setSelectedItemID(std::nullopt);
    view->setSelectedItemID(ids[40]);
    EXPECT_EQ(scrollValue(), revealed);
}

TEST_F(GalleryGridScrollViewTest, ASelectionBeyondThePreviewIsRevealedWhenTheFullLayoutLands) {
    makeView();
    const QStringList ids = scrollViewIDs(500);
    view->setItems(ids, scrollViewRatios(500), 1);
    view->setSelectedItemID(ids[400]);
    // Item 400 has no position in a preview of 96 items. The reveal must stay pending instead of
    // being spent here.
    EXPECT_EQ(scrollValue(), 0);

    landNewestLayout();
    const QRectF target = view->displayedSnapshot().layout.placements[400].frame.translated(24, 12);
    // Item 400 lies far below the start, so it arrives aligned to the bottom edge, with its whole
    // frame in view.
    EXPECT_GT(target.top(), scrollValue());
    EXPECT_LE(target.bottom(), scrollValue() + view->viewport()->height());
    EXPECT_TRUE(renderedIDs().contains(ids[400]));
}

TEST_F(GalleryGridScrollViewTest, OffersScrollingToTheFirstAndLastScreenshotToAssistiveTechnology) {
    makeView();
    view->setItems(scrollViewIDs(200), scrollViewRatios(200), 1);
    landNewestLayout();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view.get());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Screenshots"));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    const QStringList names = actions->actionNames();
    ASSERT_GE(names.size(), 2);
    // Looks at the end of the list, because the widget may offer actions of its own before these
    // two.
    EXPECT_EQ(names.mid(names.size() - 2),
              QStringList({QStringLiteral("Scroll to first screenshot"), QStringLiteral("Scroll to last screenshot")}));

    // Each drawn cell is a named list item after the widget's own children.
    std::vector<QAccessibleInterface*> cells;
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        ASSERT_NE(child, nullptr);
        if (child->role() != QAccessible::ListItem) continue;
        cells.push_back(child);
        // Position and lookup must agree both ways, since assistive technology walks the tree in
        // both directions.
        EXPECT_EQ(accessible->indexOfChild(child), i);
    }
    ASSERT_EQ(cells.size(), view->renderedItems().size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const GalleryGridRenderedItem& item = view->renderedItems()[i];
        // Spoken numbers start at 1: index 0 is Screenshot 1.
        EXPECT_EQ(cells[i]->text(QAccessible::Name), QStringLiteral("Screenshot %1").arg(item.currentIndex + 1));
        // Sizes alone are compared, as accessible rectangles are in screen coordinates and cell
        // frames are relative to the viewport.
        EXPECT_EQ(cells[i]->rect().size(), view->cellFrame(item).toAlignedRect().size());
        EXPECT_TRUE(cells[i]->isValid());
    }
    EXPECT_FALSE(cells.front()->state().offscreen);

    actions->doAction(QStringLiteral("Scroll to last screenshot"));
    EXPECT_EQ(scrollValue(), view->verticalScrollBar()->maximum());
    // A cell the grid no longer draws is gone for assistive technology too.
    EXPECT_FALSE(cells.front()->isValid());
    EXPECT_TRUE(renderedIDs().contains(view->itemIDs().back()));
    actions->doAction(QStringLiteral("Scroll to first screenshot"));
    EXPECT_EQ(scrollValue(), 0);
}

TEST_F(GalleryGridScrollViewTest, AClickOnACellReportsItsItemAndModifiers) {
    makeView();
    view->setItems(scrollViewIDs(60), scrollViewRatios(60), 1);
    landNewestLayout();
    QSignalSpy clicked(view.get(), &GalleryGridScrollView::itemClicked);
    // Taken by value, so the expected id and index do not depend on what the click does to the
    // view's list.
    const GalleryGridRenderedItem item = view->renderedItems().at(2);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->cellFrame(item).center().toPoint());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), item.id);
    EXPECT_EQ(clicked.at(0).at(1).toInt(), item.currentIndex);
    EXPECT_EQ(clicked.at(0).at(2).value<Qt::KeyboardModifiers>(), Qt::ControlModifier);

    // The gap between two cells is no cell.
    const QRectF frame = view->cellFrame(item);
    // Six points past the right edge is the middle of the 12-point gap, at a height where the cell
    // itself would be hit.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(frame.right()) + 6, static_cast<int>(frame.center().y())));
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
} // namespace glimmerdeck::ui::test
