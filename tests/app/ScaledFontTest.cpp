/*
 * Checks how a scaled font turns its base size, weight and design into a QFont. The size is the
 * base times a text scale, which is either passed in or, when font() gets no argument, taken from
 * the application font relative to the system's general font.
 */
#include "app/ScaledFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

TEST(ScaledFontTest, TheSizeIsTheBaseAtTheDefaultTextSizeAndFollowsTheUsersPreference) {
    const ScaledFont caption{11, QFont::DemiBold, ScaledFont::Design::standard};
    const std::vector<std::pair<qreal, qreal>> cases{{1.0, 11.0}, {1.5, 16.5}, {0.8, 8.8}};
    for (const auto& [scale, size] : cases) {
        EXPECT_DOUBLE_EQ(caption.scaledSize(scale), size);
        EXPECT_DOUBLE_EQ(caption.font(scale).pointSizeF(), size);
        EXPECT_EQ(caption.font(scale).weight(), QFont::DemiBold);
    }
}

TEST(ScaledFontTest, TheTextScaleComesFromTheApplicationFont) {
    const QFont saved = QApplication::font();
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The expected scale is a ratio to this size, and pointSizeF() is -1 for a font set in pixels.
    ASSERT_GT(system.pointSizeF(), 0);
    QFont larger = saved;
    larger.setPointSizeF(system.pointSizeF() * 1.25);
    QApplication::setFont(larger);
    EXPECT_NEAR(ScaledFont::environmentTextScale(), 1.25, 1e-9);
    // 12 * 1.25 = 15.
    EXPECT_NEAR(ScaledFont{12}.font().pointSizeF(), 15, 1e-9);
    QApplication::setFont(system);
    EXPECT_NEAR(ScaledFont::environmentTextScale(), 1.0, 1e-9);
    // The application font is process-wide state, so later tests need it put back.
    QApplication::setFont(saved);
}

TEST(ScaledFontTest, TheMonospacedDesignTakesTheSystemsFixedFont) {
    const QFont fixed = ScaledFont{12, QFont::Normal, ScaledFont::Design::monospaced}.font(1);
    EXPECT_EQ(fixed.families(), QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    const QFont serif = ScaledFont{12, QFont::Normal, ScaledFont::Design::serif}.font(1);
    EXPECT_EQ(serif.styleHint(), QFont::Serif);
}

} // namespace
} // namespace glimmerdeck::app
