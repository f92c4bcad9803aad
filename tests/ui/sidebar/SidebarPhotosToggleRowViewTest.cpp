// The button that turns the Photos library on: its label, its click, and the spinner that replaces
// its symbol while access is requested, during which it ignores input.
#include "ui/sidebar/SidebarPhotosToggleRowView.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

TEST(SidebarPhotosToggleRowViewTest, ItIsAButtonNamedByItsLabelThatClicksUntilAccessIsRequested) {
    SidebarPhotosToggleRowView row;
    row.setFolder(QStringLiteral("Screenshots"), QStringLiteral("~/Pictures/Screenshots"));
    row.resize(260, row.sizeHint().height());
    row.show();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Use Screenshots Folder"));
    EXPECT_EQ(row.shownTitle(), QStringLiteral("Use Screenshots Folder"));
    EXPECT_EQ(row.toolTip(), QStringLiteral("~/Pictures/Screenshots"));
    EXPECT_FALSE(row.isSpinnerShown());
    EXPECT_FALSE(row.isSelectedLook());

    QSignalSpy clicks(&row, &QAbstractButton::clicked);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, row.markRect().topLeft().toPoint() + QPoint(2, 2));
    QTest::keyClick(&row, Qt::Key_Space);
    EXPECT_EQ(clicks.size(), 2);

    row.setRequesting(true);
    EXPECT_TRUE(row.isSpinnerShown());
    EXPECT_FALSE(row.isEnabled());
    // The spinner stands where the symbol was; the title does not move.
    const sidebarRowStyle::Layout items = row.itemLayout();
    EXPECT_EQ(items.spinner, items.symbol);
    EXPECT_FALSE(items.symbol.isEmpty());
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, row.markRect().center().toPoint());
    QTest::keyClick(&row, Qt::Key_Space);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.size(), 2);

    row.setRequesting(false);
    EXPECT_FALSE(row.isSpinnerShown());
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.size(), 3);
}

} // namespace
} // namespace glimmerdeck::ui
