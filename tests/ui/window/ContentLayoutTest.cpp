// The window's width reader, the detail panel's placement and what the content column derives from
// the scene, over the cases that fix their rules.
#include "ui/detail/DetailModalLayout.h"
#include "ui/window/ContentViewState.h"
#include "ui/window/ContentWidthReader.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

// A reader over a widget 100 wide, whose first width has been reported.
struct WidthReaderRig {
    QWidget widget;
    std::vector<double> reports;
    ContentWidthReader* reader = nullptr;

    WidthReaderRig() {
        widget.resize(100, 10);
        // The callback captures this, so a rig must stay where it was built and not be copied or
        // moved. The 1 is the change in width that has to be exceeded before a new report.
        reader = new ContentWidthReader(&widget, 1, [this](double width) { reports.push_back(width); });
        // Reports are delivered from the event loop, so this turn brings the initial 100 that each
        // test finds at the front of the list.
        QCoreApplication::processEvents();
    }

    void note(double width) {
        reader->noteWidth(width);
        QCoreApplication::processEvents();
    }
};

TEST(ContentWidthReaderTest, ReportsOnlyChangesAboveTheMinimum) {
    WidthReaderRig rig;
    EXPECT_EQ(rig.reports, std::vector<double>{100});
    // Zero, negative, infinite and NaN widths are dropped without a report.
    for (const double unusable : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) rig.note(unusable);
    // Each width is compared with the last one reported, not the last one noted. After 800, 800.5
    // is too close and 801 differs by exactly 1, which is not above the minimum; 801.5 is 1.5 away
    // and is reported, and its repeat is not.
    for (const double width : {800.0, 800.5, 801.0, 801.5, 801.5}) rig.note(width);
    EXPECT_EQ(rig.reports, (std::vector<double>{100, 800, 801.5}));
}

TEST(ContentWidthReaderTest, WidthsNotedInOneTurnGiveOneReportWithTheLast) {
    WidthReaderRig rig;
    rig.reader->noteWidth(800);
    rig.reader->noteWidth(820);
    rig.reader->noteWidth(840);
    // Noting a width only schedules a report, so nothing new may be here until the loop turns.
    EXPECT_EQ(rig.reports, std::vector<double>{100});
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.reports, (std::vector<double>{100, 840}));
    // A real resize of the shown widget is noted too.
    rig.widget.show();
    rig.widget.resize(1200, 300);
    QCoreApplication::processEvents();
    // Only the last report is checked, because showing and resizing the widget may report other
    // widths on the way.
    EXPECT_EQ(rig.reports.back(), 1200);
}

TEST(DetailModalLayoutTest, PlacesThePanelByItsRules) {
    // The panel height here is 860, 40 less than the window's. For a ratio of 0.5 the width
    // follows the same sum as the fallback rows: 0.5 * 764 + 48 = 430.
    const QRectF window(0, 0, 1440, 900);
    const struct {
        const char* name;
        DetailModalLayout layout;
        QRectF bounds;
        // When empty, the layout's own ratio counts. A given value replaces it even if unusable:
        // -1.0 does not go back to the layout's 1.6 but to 0.72, which gives a width of 0.72 * 764
        // + 48 = 598.08.
        std::optional<double> shown;
        QSizeF panel;
    } cases[] = {
        {"wide, inspector closed", {1.6, 0, false}, window, {}, {900, 860}},
        {"wide, inspector open", {1.6, 340, false}, window, {}, {1240, 628.5}},
        {"portrait", {0.5, 0, false}, window, {}, {430, 860}},
        {"page with inspector", {3, 340, true}, window, {}, {1240, 860}},
        {"the shown ratio wins", {1.6, 0, false}, window, 0.5, {430, 860}},
        {"no usable ratio is 0.72", {0, 0, false}, window, {}, {0.72 * 764 + 48, 860}},
        {"a negative shown ratio is 0.72", {1.6, 0, false}, window, -1.0, {0.72 * 764 + 48, 860}},
        {"narrow window", {1.6, 0, false}, QRectF(0, 0, 30, 900), {}, {0, 860}},
        {"low window", {1.6, 0, false}, QRectF(0, 0, 1440, 30), {}, {360, 0}},
    };
    for (const auto& c : cases) {
        // Sizes never go negative: bounds 30 wide or 30 high give a panel of 0 in that direction,
        // while the other one keeps its size.
        const QRectF frame = c.layout.panelFrame(c.bounds, c.shown);
        EXPECT_NEAR(frame.width(), c.panel.width(), 1e-9) << c.name;
        EXPECT_NEAR(frame.height(), c.panel.height(), 1e-9) << c.name;
        // The panel stays centred in its bounds, also when one of its sides is 0.
        EXPECT_NEAR(frame.center().x(), c.bounds.center().x(), 1e-9) << c.name;
        EXPECT_NEAR(frame.center().y(), c.bounds.center().y(), 1e-9) << c.name;
    }
}

TEST(ContentViewStateTest, DerivesSyncAndSearchFlags) {
    using Inputs = ContentViewState::Inputs;
    // Inputs that a row leaves out keep their defaults, so each row shows what its named inputs
    // change. The search models count as ready unless a row says otherwise.
    const struct {
        const char* name;
        Inputs inputs;
        // Sync is pending while the first batch or the counted scope has nothing to show, and the
        // batch's arrival ends it even though search stays disabled. Results may be incomplete
        // only in the row with both a query and running work. For the placeholder, running work
        // goes before missing models.
        bool hasContent, syncPending, mayBeIncomplete, searchEnabled;
        const char* placeholder;
    } cases[] = {
        {"empty library waiting for the first photo batch", {.isStartupPhotosFetchActive = true}, false, true, false, false,
         "Preparing search…"},
        {"the first batch arrived", {.isStartupPhotosFetchActive = true, .hasReceivedStartupPhotosBatch = true}, false, false,
         false, false, "Preparing search…"},
        {"a scope still counting", {.scopeTotal = 3}, false, true, false, false, "Preparing search…"},
        {"a query over no results while work runs",
         {.searchText = QStringLiteral(" cat "), .hasActiveWork = true, .hasProcessedScreenshots = true}, true, false, true,
         true, "Search while setup continues…"},
        {"hidden results are content", {.hiddenAssetCount = 2, .isSourceLoadingInProgress = true}, true, false, false, false,
         "Preparing search…"},
        {"a settled library", {.displayedCount = 12, .hasProcessedScreenshots = true}, true, false, false, true,
         "Search by text, topic, or appearance"},
        {"a settled library without the search models",
         {.displayedCount = 12, .hasProcessedScreenshots = true, .areSearchModelsReady = false}, true, false, false, true,
         "Search by text"},
        {"work running without the search models",
         {.displayedCount = 12, .hasActiveWork = true, .hasProcessedScreenshots = true, .areSearchModelsReady = false}, true,
         false, false, true, "Search while setup continues…"},
    };
    for (const auto& c : cases) {
        const ContentViewState state = ContentViewState::derive(c.inputs);
        EXPECT_EQ(state.hasContent, c.hasContent) << c.name;
        EXPECT_EQ(state.isContentSyncPending, c.syncPending) << c.name;
        EXPECT_EQ(state.searchResultsMayBeIncomplete, c.mayBeIncomplete) << c.name;
        EXPECT_EQ(state.isSearchEnabled, c.searchEnabled) << c.name;
        // The placeholders contain a non-ASCII ellipsis, so they have to be decoded as UTF-8
        // before they are compared.
        EXPECT_EQ(state.searchPlaceholder, QString::fromUtf8(c.placeholder)) << c.name;
    }
    // White space goes from both ends, line breaks included, so the query is what is really
    // searched for.
    EXPECT_EQ(ContentViewState::derive({.searchText = QStringLiteral("  cat\n")}).query, QStringLiteral("cat"));
    EXPECT_TRUE(ContentViewState::derive({.isInitialGridPublishPending = true}).isThumbnailPrefetchPaused);
}

} // namespace
} // namespace glimmerdeck::ui::test
