// The panels' main button: the large painted button or the compact toolkit one, accent-filled only
// for the primary style, its click, and that it carries no label of its own beyond its title.
#include "ui/assistants/InstallActionButton.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"

#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Builds each style once compact and once large and tells the forms apart by casting the inner
// button: a QPushButton for the compact one, a ControlButton for the large one. Only a compact
// primary button counts as prominent; the large form hands its style on to the painted button
// instead. The click test then treats both forms alike through the same accessors.
TEST(InstallActionButtonTest, CompactButtonsAreToolkitButtonsAndOnlyThePrimaryOneIsProminent) {
    const struct {
        ControlButton::ButtonStyle style;
        bool prominent;
    } cases[] = {{ControlButton::ButtonStyle::primary, true},
                 {ControlButton::ButtonStyle::secondary, false},
                 {ControlButton::ButtonStyle::destructive, false}};
    const QPalette palette = detailGrabs::palette(false);
    for (const auto& c : cases) {
        InstallActionButton compact(QStringLiteral("Install in Codex"), QStringLiteral("square.and.arrow.down"), c.style, true);
        compact.setPalette(palette);
        auto* push = qobject_cast<QPushButton*>(compact.button());
        // This check has to end the test on failure, since the lines below go through the pointer.
        ASSERT_NE(push, nullptr);
        EXPECT_TRUE(compact.isCompact());
        EXPECT_EQ(compact.isProminent(), c.prominent);
        EXPECT_FALSE(push->icon().isNull());
        // A destructive compact button is a plain one, not red.
        EXPECT_EQ(push->palette().color(QPalette::Button),
                  c.prominent ? labelColors::accent(palette) : palette.color(QPalette::Button));

        InstallActionButton large(QStringLiteral("Install in Codex"), QStringLiteral("square.and.arrow.down"), c.style, false);
        auto* painted = qobject_cast<ControlButton*>(large.button());
        ASSERT_NE(painted, nullptr);
        EXPECT_EQ(painted->buttonStyle(), c.style);
        EXPECT_TRUE(painted->isEnabled());
        // This holds for the primary style too: prominence belongs to the compact form alone.
        EXPECT_FALSE(large.isProminent());
    }
}

TEST(InstallActionButtonTest, AClickOfEitherFormIsReportedAndTheOwnerNamesIt) {
    for (const bool compact : {true, false}) {
        InstallActionButton button(QStringLiteral("Reinstall"), QStringLiteral("arrow.clockwise"),
                                   ControlButton::ButtonStyle::secondary, compact);
        QSignalSpy clicks(&button, &InstallActionButton::clicked);
        // The click lands on the inner button while the spy listens to the outer widget, so a
        // count of 1 shows that the signal is passed on, and not twice.
        button.button()->click();
        EXPECT_EQ(clicks.count(), 1);
        // The name stays empty until the owner sets one through setAccessibleLabel.
        EXPECT_EQ(button.button()->accessibleName(), QString());
        EXPECT_EQ(button.title(), QStringLiteral("Reinstall"));
        button.setAccessibleLabel(QStringLiteral("Reinstall Glimmerdeck MCP server in Codex"));
        EXPECT_EQ(button.button()->accessibleName(), QStringLiteral("Reinstall Glimmerdeck MCP server in Codex"));
        button.setTitle(QStringLiteral("Update Path"));
        EXPECT_EQ(button.title(), QStringLiteral("Update Path"));
        // Focus given to the outer widget goes to the inner button.
        EXPECT_EQ(button.focusProxy(), button.button());
    }
}

} // namespace
} // namespace glimmerdeck::ui
