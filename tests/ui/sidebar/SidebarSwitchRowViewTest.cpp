// The Desktop and clipboard switch rows: their texts, how assistive technology reads them, that a
// flip only asks the owner (the painted switch moves when the owner sets the new state), and that a
// busy row is dimmed, ignores input and still shows its state.
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"
#include "ui/sidebar/SidebarDesktopSourceRowView.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace glimmerdeck::ui {
namespace {

// One row kind and the texts expected of it. The factory gives each test a fresh row, so no state
// carries over from one test to another. The visible text and the accessible name are separate
// fields because they differ: "Desktop" is read out as "Use and organize Desktop screenshots".
struct SidebarSwitchRowViewCase {
    const char* label;
    std::function<std::unique_ptr<SidebarSwitchRowView>()> make;
    const char* text;
    const char* name;
    const char* tip;
    const char* description;
};

// The desktop row uses one sentence for both tip and description, while the clipboard row words
// them differently, so a row that merely reused its tip as the description would fail on the
// second entry.
const SidebarSwitchRowViewCase sidebarSwitchRowViewCases[] = {
    {"desktop", [] { return std::make_unique<SidebarDesktopSourceRowView>(); }, "Desktop",
     "Use and organize Desktop screenshots",
     "Include Desktop screenshots and move loose screenshots into Desktop/Screenshots when enabled.",
     "Include Desktop screenshots and move loose screenshots into Desktop/Screenshots when enabled."},
    {"clipboard", [] { return std::make_unique<SidebarClipboardCaptureRowView>(); }, "Clipboard",
     "Save clipboard images", "Save future clipboard images locally. Existing clipboard history is not imported.",
     "Saves new image copies only. Existing clipboard history is not imported."},
};

// The colour of the switch's track beside its knob: left of centre when on, right of it when off.
QColor sidebarSwitchRowViewTrack(SidebarSwitchRowView& row) {
    const QImage image = row.grab().toImage();
    const QRectF track = row.switchRect();
    // Samples half the track's height in from the end opposite the knob, so the knob's own colour
    // is never read. For a track 30 wide and 18 high starting at x = 200, that is 209 when on and
    // 221 when off.
    const double x = row.isOn() ? track.left() + track.height() / 2 : track.right() - track.height() / 2;
    return image.pixelColor(QPointF(x, track.center().y()).toPoint());
}

TEST(SidebarSwitchRowViewTest, EachRowCarriesItsTextsAndIsReadAsACheckBox) {
    for (const auto& c : sidebarSwitchRowViewCases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<SidebarSwitchRowView> row = c.make();
        EXPECT_EQ(row->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(row->toolTip(), QString::fromUtf8(c.tip));
        // Qt owns the returned interface, so it must not be deleted here.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row.get());
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::CheckBox);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(access->text(QAccessible::Description), QString::fromUtf8(c.description));
        // No children: the label and the switch are read as one control.
        EXPECT_EQ(access->childCount(), 0);
        EXPECT_TRUE(access->state().checkable);
        EXPECT_FALSE(access->state().checked);
        row->setOn(true);
        // The interface obtained before setOn() must report the new state, so it has to read the
        // row live.
        EXPECT_TRUE(access->state().checked);
        // The row is reached with Tab, but a click doesn't move the focus to it.
        EXPECT_EQ(row->focusPolicy(), Qt::TabFocus);
    }
}

TEST(SidebarSwitchRowViewTest, AFlipAsksForTheOtherStateAndTheSwitchMovesOnlyWhenTheOwnerSetsIt) {
    for (const auto& c : sidebarSwitchRowViewCases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<SidebarSwitchRowView> row = c.make();
        // A fixed palette keeps the sampled colours independent of the desktop the test runs on.
        row->setPalette(detailGrabs::palette(false));
        row->resize(260, row->sizeHint().height());
        row->show();
        QSignalSpy requests(row.get(), &SidebarSwitchRowView::toggleRequested);
        // Taken before any input, as the baseline that shows the painted switch hasn't moved.
        const QColor offTrack = sidebarSwitchRowViewTrack(*row);

        // The text and the switch both take the click; so do Space, Return and the toggle action.
        QTest::mouseClick(row.get(), Qt::LeftButton, Qt::NoModifier, row->switchRect().center().toPoint());
        QTest::mouseClick(row.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, row->height() / 2));
        QTest::keyClick(row.get(), Qt::Key_Space);
        QTest::keyClick(row.get(), Qt::Key_Return);
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(row.get())->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::toggleAction()});
        actions->doAction(QAccessibleActionInterface::toggleAction());
        ASSERT_EQ(requests.size(), 5);
        // Each request carries the opposite of the current state. As nobody calls setOn(), all
        // five ask for on; a row that flipped itself would alternate between on and off.
        for (const QList<QVariant>& request : requests) EXPECT_TRUE(request.at(0).toBool());
        // The owner kept the state: the switch still shows off.
        EXPECT_FALSE(row->isOn());
        EXPECT_EQ(sidebarSwitchRowViewTrack(*row), offTrack);

        row->setOn(true);
        // Sampled right after setOn(), so the new colour has to be painted without waiting for the
        // event loop.
        const QColor onTrack = sidebarSwitchRowViewTrack(*row);
        EXPECT_EQ(onTrack, labelColors::accent(row->palette()));
        requests.clear();
        QTest::keyClick(row.get(), Qt::Key_Space);
        ASSERT_EQ(requests.size(), 1);
        // Now that the row is on, the same key asks for off, and the row again stays as it is
        // until its owner acts.
        EXPECT_FALSE(requests.at(0).at(0).toBool());
        EXPECT_TRUE(row->isOn());
    }
}

TEST(SidebarSwitchRowViewTest, ABusyRowIsDimmedIgnoresInputAndStillShowsItsState) {
    for (const auto& c : sidebarSwitchRowViewCases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<SidebarSwitchRowView> row = c.make();
        row->setPalette(detailGrabs::palette(false));
        row->setBackgroundRole(QPalette::Window);
        // The row fills itself with the Window colour, which the blend check below takes as what
        // lies behind the dimmed track.
        row->setAutoFillBackground(true);
        row->resize(260, row->sizeHint().height());
        row->setOn(true);
        row->show();
        const QColor idle = sidebarSwitchRowViewTrack(*row);
        QSignalSpy requests(row.get(), &SidebarSwitchRowView::toggleRequested);

        row->setBusy(true);
        // Being busy disables the widget, and Qt doesn't deliver mouse or key input to a disabled
        // widget.
        EXPECT_FALSE(row->isEnabled());
        EXPECT_TRUE(row->isOn());
        QTest::mouseClick(row.get(), Qt::LeftButton, Qt::NoModifier, row->switchRect().center().toPoint());
        QTest::keyClick(row.get(), Qt::Key_Space);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(row.get());
        // The accessibility action is a direct call that bypasses Qt's input delivery, so it needs
        // its own check that a busy row ignores it.
        access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(requests.size(), 0);
        EXPECT_TRUE(access->state().checked);
        EXPECT_TRUE(access->state().disabled);
        // Dimmed: the on track is half way between the accent and the window.
        const QColor busy = sidebarSwitchRowViewTrack(*row);
        const QColor window = row->palette().color(QPalette::Window);
        // With an idle value of 0.10 and a window value of 0.90, the middle is 0.50 and anything
        // from 0.47 to 0.53 passes. The margin leaves room for rounding to 8-bit colour.
        EXPECT_NEAR(busy.blueF(), (idle.blueF() + window.blueF()) / 2, 0.03);
        EXPECT_NEAR(busy.redF(), (idle.redF() + window.redF()) / 2, 0.03);

        row->setBusy(false);
        QTest::keyClick(row.get(), Qt::Key_Space);
        // Exactly one request in total: input made while busy is dropped, not held back and
        // replayed once the row is enabled again.
        EXPECT_EQ(requests.size(), 1);
        // The key press only asked for a change, so the switch is still on and regains its full
        // colour.
        EXPECT_EQ(sidebarSwitchRowViewTrack(*row), idle);
    }
}

TEST(SidebarSwitchRowViewTest, TheSpecificSettersDriveTheSwitchAndTheBusyState) {
    SidebarDesktopSourceRowView desktop;
    desktop.setDesktopEnabled(true);
    desktop.setRequestingAccess(true);
    EXPECT_TRUE(desktop.isOn());
    EXPECT_TRUE(desktop.isBusy());
    SidebarClipboardCaptureRowView clipboard;
    clipboard.setCaptureEnabled(true);
    clipboard.setChanging(true);
    // The state can change while the row is busy: the switch goes off at once, but the row stays
    // disabled until setChanging(false). Neither setter may touch what the other controls.
    clipboard.setCaptureEnabled(false);
    EXPECT_FALSE(clipboard.isOn());
    EXPECT_FALSE(clipboard.isEnabled());
    clipboard.setChanging(false);
    EXPECT_TRUE(clipboard.isEnabled());
}

TEST(SidebarSwitchRowViewTest, ANarrowRowShortensItsTextAndKeepsTheSwitchWhole) {
    SidebarDesktopSourceRowView row;
    // At its minimum width the row has no room for the full label, so the text has to give way
    // while the switch keeps its fixed width.
    row.resize(row.minimumSizeHint().width(), row.sizeHint().height());
    // U+2026 is the ellipsis that marks shortened text.
    EXPECT_TRUE(row.shownText().endsWith(QChar(0x2026))) << row.shownText().toStdString();
    EXPECT_DOUBLE_EQ(row.switchRect().width(), SidebarSwitchRowView::switchWidth);
    EXPECT_LE(row.switchRect().right(), row.width() - SidebarSwitchRowView::insets.right());
    // The preferred size must have room for the whole label, and widening the row has to bring the
    // full text back.
    row.resize(row.sizeHint());
    EXPECT_EQ(row.shownText(), QStringLiteral("Desktop"));
}

} // namespace
} // namespace glimmerdeck::ui
