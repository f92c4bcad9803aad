/*
 * Checks that the colours of AppPalette follow the current QApplication palette, with fixed accent
 * colours set by each test. That palette is shared by the whole process, so the one in force
 * beforehand is put back afterwards.
 */
#include "app/AppPalette.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// Sets the application palette for the test's length.
class AppPaletteTest : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(m_saved); }
    // Replaces four roles and keeps the rest of the current palette. The four colours differ, so
    // reading the wrong role fails.
    static void useAccent(const QColor& accent) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Highlight, accent);
        palette.setColor(QPalette::Window, QColor(0x20, 0x21, 0x22));
        palette.setColor(QPalette::Base, QColor(0x10, 0x11, 0x12));
        palette.setColor(QPalette::WindowText, QColor(0xf0, 0xf1, 0xf2));
        QApplication::setPalette(palette);
    }

private:
    QPalette m_saved = QApplication::palette();
};

TEST_F(AppPaletteTest, ColoursComeFromThePaletteAndFollowItsChanges) {
    useAccent(QColor(0x11, 0x66, 0xcc));
    EXPECT_EQ(AppPalette::accent(), QColor(0x11, 0x66, 0xcc));
    EXPECT_EQ(AppPalette::accentTint(), AppPalette::accent());
    EXPECT_EQ(AppPalette::windowBackground(), QColor(0x20, 0x21, 0x22));
    EXPECT_EQ(AppPalette::controlBackground(), QColor(0x10, 0x11, 0x12));
    EXPECT_EQ(AppPalette::primaryText(), QColor(0xf0, 0xf1, 0xf2));

    useAccent(QColor(0xcc, 0x33, 0x11));
    EXPECT_EQ(AppPalette::accent(), QColor(0xcc, 0x33, 0x11));
    // rgb() leaves the alpha out, so only red, green and blue are compared here.
    EXPECT_EQ(AppPalette::selectionFill().rgb(), QColor(0xcc, 0x33, 0x11).rgb());
    EXPECT_EQ(AppPalette::accentFill().rgb(), QColor(0xcc, 0x33, 0x11).rgb());
}

TEST_F(AppPaletteTest, TheSelectionFillIsStrongerThanTheAccentFill) {
    useAccent(QColor(0x11, 0x66, 0xcc));
    // The tolerance leaves room for eight-bit alpha: 0.10 may become 26/255, about 0.102.
    EXPECT_NEAR(AppPalette::accentFill().alphaF(), 0.10, 0.005);
    EXPECT_NEAR(AppPalette::selectionFill().alphaF(), 0.14, 0.005);
    EXPECT_GT(AppPalette::selectionFill().alpha(), AppPalette::accentFill().alpha());
}

} // namespace
} // namespace glimmerdeck::app
