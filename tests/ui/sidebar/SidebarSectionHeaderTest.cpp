// The caption of a sidebar list section: painted in capitals, read as written.
#include "ui/sidebar/SidebarSectionHeader.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

TEST(SidebarSectionHeaderTest, ItShowsTheTitleInCapitalsAndIsReadAsWritten) {
    SidebarSectionHeader header(QStringLiteral("Library"));
    header.resize(header.sizeHint());
    EXPECT_EQ(header.shownText(), QStringLiteral("LIBRARY"));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&header);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::StaticText);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Library"));
    // The added letter spacing widens the caption beyond the bare capitals.
    QFont plain = header.captionFont();
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    EXPECT_GT(header.sizeHint().width(), QFontMetricsF(plain).horizontalAdvance(QStringLiteral("LIBRARY")) + 3);
    EXPECT_EQ(header.captionFont().weight(), QFont::DemiBold);
    EXPECT_LT(header.captionFont().pointSizeF(), header.font().pointSizeF());

    header.setTitle(QStringLiteral("Folders"));
    header.resize(header.sizeHint());
    EXPECT_EQ(header.shownText(), QStringLiteral("FOLDERS"));
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Folders"));
}

} // namespace
} // namespace glimmerdeck::ui
