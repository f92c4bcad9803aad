// The Photos paging menu: its items and their requests, the whole menu disabled while a request
// runs, and the spinner at its trailing edge following the paging timing on the virtual clock, from
// hidden again after the control left the screen. Grabbed in a light and a dark palette (also into
// $GLIMMERDECK_GRAB_DIR when set).
#include "ui/sidebar/PhotosPaginationControl.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/sidebar/PaginationSpinnerTiming.h"
#include "ui/widgets/ActivitySpinner.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;

class PhotosPaginationControlTest : public glimmerdeck::test::TempRootTest {
protected:
    // An action that is hidden stays in the menu's list, so the filter on visibility is what makes
    // this match what a user would see.
    QStringList visibleItems() const {
        QStringList items;
        for (QAction* action : control.menuButton()->menu()->actions())
            if (action->isVisible()) items.append(action->text());
        return items;
    }
    ActivitySpinner* spinner() const { return control.findChild<ActivitySpinner*>(); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Built from the clock, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    PhotosPaginationControl control{clock};
};

TEST_F(PhotosPaginationControlTest, TheMenuOffersItsItemsAndEachAsksForItsLoad) {
    QToolButton* button = control.menuButton();
    EXPECT_EQ(button->text(), QStringLiteral("Load Older…"));
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(visibleItems(), (QStringList{QStringLiteral("Load 30 More Days"), QStringLiteral("Load All Older Screenshots")}));
    QSignalSpy more(&control, &PhotosPaginationControl::loadMoreRequested);
    QSignalSpy all(&control, &PhotosPaginationControl::loadAllRequested);
    // Triggering the actions directly avoids opening the popup. Both spies are checked after each
    // trigger, so a request sent to the wrong signal is noticed.
    control.loadMoreAction()->trigger();
    EXPECT_EQ(more.size(), 1);
    EXPECT_EQ(all.size(), 0);
    control.loadAllAction()->trigger();
    EXPECT_EQ(more.size(), 1);
    EXPECT_EQ(all.size(), 1);

    control.setCanLoadMore(false);
    EXPECT_EQ(visibleItems(), QStringList{QStringLiteral("Load All Older Screenshots")});
    control.setCanLoadMore(true);
    EXPECT_EQ(visibleItems().size(), 2);
}

TEST_F(PhotosPaginationControlTest, WhileLoadingTheWholeMenuIsDisabledAndSaysSo) {
    // The menu must be disabled whether or not the first item is on offer. Each pass ends with
    // loading off, so the next one starts from an enabled button.
    for (const bool canLoadMore : {true, false}) {
        SCOPED_TRACE(canLoadMore);
        control.setCanLoadMore(canLoadMore);
        control.setLoading(true);
        EXPECT_FALSE(control.menuButton()->isEnabled());
        EXPECT_EQ(control.menuButton()->accessibleDescription(), QStringLiteral("Loading older screenshots"));
        control.setLoading(false);
        EXPECT_TRUE(control.menuButton()->isEnabled());
        EXPECT_TRUE(control.menuButton()->accessibleDescription().isEmpty());
    }
}

TEST_F(PhotosPaginationControlTest, TheSpinnerShowsByTheTimingAtTheTrailingEdgeWithoutMovingTheMenu) {
    control.show();
    const QRect menuBefore = control.menuButton()->geometry();
    control.setLoading(true);
    // The timing starts its run on a later turn of the event loop. Advancing the clock before that
    // run sleeps would wake nothing, so the sleeper is awaited first.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    clock->advance(200ms);
    EXPECT_FALSE(spinner()->isVisible());
    // Together with the 200 ms before, this reaches exactly the 300 ms after which the spinner
    // comes up.
    clock->advance(100ms);
    EXPECT_TRUE(control.isSpinnerVisible());
    EXPECT_TRUE(spinner()->isVisible());
    EXPECT_EQ(spinner()->geometry().right(), control.rect().right());
    // QRect::right() is the last pixel inside, hence the 1: a menu ending at pixel 99 and a
    // spinner starting at 106 leave a gap of 106 - 99 - 1 = 6.
    EXPECT_EQ(spinner()->geometry().left() - control.menuButton()->geometry().right() - 1,
              PhotosPaginationControl::trailingInset - ActivitySpinner::smallSize);
    EXPECT_EQ(control.menuButton()->geometry(), menuBefore);
    EXPECT_TRUE(spinner()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Leaving the screen while it shows: it comes back only after another 0.3 s of loading.
    control.hide();
    EXPECT_FALSE(control.isSpinnerVisible());
    control.show();
    // Loading was never switched off, so showing the control again is enough to start a new wait
    // of the full 300 ms.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    EXPECT_FALSE(spinner()->isVisible());
    clock->advance(300ms);
    EXPECT_TRUE(spinner()->isVisible());
    control.setLoading(false);
    // The spinner has just come up, so none of its 400 ms minimum has passed. The sleeper awaited
    // here is the one holding it on screen.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
    EXPECT_TRUE(spinner()->isVisible()); // holding
    clock->advance(400ms);
    EXPECT_FALSE(spinner()->isVisible());
    EXPECT_EQ(control.menuButton()->geometry(), menuBefore);
}

TEST_F(PhotosPaginationControlTest, ItReadsInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        // It shares the clock with the fixture's own control, which is idle in this test, so the
        // single sleeper awaited below belongs to this one.
        PhotosPaginationControl grabbed(clock);
        grabbed.setPalette(detailGrabs::palette(dark));
        // Fills the background with the palette's window colour, which the contrast below is
        // measured against.
        grabbed.setAutoFillBackground(true);
        grabbed.show();
        grabbed.setLoading(true);
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
        clock->advance(300ms);
        ASSERT_TRUE(grabbed.isSpinnerVisible());
        const QImage loading = grabbed.grab().toImage();
        grabbed.setLoading(false);
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));
        clock->advance(1s);
        ASSERT_FALSE(grabbed.isSpinnerVisible());
        const QImage idle = grabbed.grab().toImage();
        detailGrabs::save(loading, root(), QStringLiteral("photos-pagination-loading-%1.png").arg(detailGrabs::paletteName(dark)));
        detailGrabs::save(idle, root(), QStringLiteral("photos-pagination-%1.png").arg(detailGrabs::paletteName(dark)));

        // The title's ink stands apart from the window in both palettes.
        const QColor window = grabbed.palette().color(QPalette::Window);
        const QRect title = grabbed.menuButton()->geometry();
        // The largest difference counts rather than an average, as letters cover few of the
        // pixels. The idle image is used because the button is disabled while loading, which may
        // dim its title.
        double contrast = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x)
                contrast = std::max(contrast, std::abs(detailGrabs::luminance(idle.pixelColor(x, y)) -
                                                       detailGrabs::luminance(window)));
        EXPECT_GT(contrast, 0.5);
    }
}

} // namespace
} // namespace glimmerdeck::ui
