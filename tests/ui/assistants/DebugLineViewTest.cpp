// A line of the server's status text: which colour each kind of line takes (the rules' order
// included), that an empty line keeps its height and shows nothing, and the band behind odd rows.
#include "ui/assistants/DebugLineView.h"

#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"

#include <QFontDatabase>
#include <QLabel>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Names expected colours by role and resolves them against the palette in use, so one table of
// lines serves the light and the dark palette. A line's colour is checked both in the static rule
// and on the label of a built view. The other tests measure size hints and sample a painted pixel,
// for what the colour rule can't show: the height of an empty line and the band behind a row.
enum class DebugLineTone { clear, green, tertiary, primary, secondary };

QColor debugLineTestExpected(const QPalette& palette, DebugLineTone tone) {
    switch (tone) {
    case DebugLineTone::clear: return Qt::transparent;
    case DebugLineTone::green: return labelColors::green(palette);
    case DebugLineTone::tertiary: return labelColors::tertiary(palette);
    case DebugLineTone::primary: return labelColors::primary(palette);
    case DebugLineTone::secondary: return labelColors::secondary(palette);
    }
    // Each enumerator has returned by now; this only gives the function a value on its last path.
    return {};
}

TEST(DebugLineViewTest, EachLineTakesTheColourOfTheFirstRuleThatApplies) {
    // Near pairs pin the rules down: 10 active connections expect the tertiary colour and 2 the
    // primary one, and the lower-case "status: running" is secondary where "Server Status:
    // Running" is green.
    const struct {
        const char* line;
        DebugLineTone tone;
    } cases[] = {
        {"Server Status: Running", DebugLineTone::green},
        {"Server Status: Stopped", DebugLineTone::primary},
        {"Active Connections: 10", DebugLineTone::tertiary},
        {"Active Connections: 2", DebugLineTone::primary},
        {"Trusted Clients: none", DebugLineTone::tertiary},
        {"Visible Clients: 3", DebugLineTone::primary},
        {" - Claude Desktop", DebugLineTone::secondary},
        {"Pending Connection: Codex", DebugLineTone::secondary},
        {"status: running", DebugLineTone::secondary},
        {"", DebugLineTone::clear},
    };
    for (const bool dark : {false, true}) {
        const QPalette palette = detailGrabs::palette(dark);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line);
            const QString line = QString::fromUtf8(c.line);
            EXPECT_EQ(DebugLineView::lineColor(palette, line), debugLineTestExpected(palette, c.tone));
            DebugLineView view(line, true);
            // The palette arrives after the view is built, so the label's colours have to follow a
            // later palette change and not only the one seen by the constructor.
            view.setPalette(palette);
            EXPECT_EQ(view.label()->palette().color(QPalette::WindowText), debugLineTestExpected(palette, c.tone));
            // The selectable label draws its text with this role.
            EXPECT_EQ(view.label()->palette().color(QPalette::Text), debugLineTestExpected(palette, c.tone));
        }
    }
}

TEST(DebugLineViewTest, AnEmptyLineKeepsTheHeightOfATextLineAndShowsNothing) {
    DebugLineView empty(QString(), true);
    DebugLineView text(QStringLiteral("Server Status: Running"), true);
    EXPECT_EQ(empty.sizeHint().height(), text.sizeHint().height());
    // The paddings alone would give exactly twice verticalPadding, so anything above that is room
    // for text.
    EXPECT_GT(empty.sizeHint().height(), 2 * DebugLineView::verticalPadding);
    // The label holds one space in place of the empty text: it draws nothing, yet it has the
    // height of a line.
    EXPECT_EQ(empty.label()->text(), QStringLiteral(" "));
    EXPECT_TRUE(text.label()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(text.label()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST(DebugLineViewTest, OddRowsLieOnAFaintBandAndEvenRowsOnTheWindow) {
    for (const bool dark : {false, true}) {
        const QPalette palette = detailGrabs::palette(dark);
        const QColor window = palette.color(QPalette::Window);
        for (const bool even : {true, false}) {
            SCOPED_TRACE(even ? "even" : "odd");
            DebugLineView view(QString(), even);
            view.setPalette(palette);
            view.resize(200, view.sizeHint().height());
            // An empty line draws no glyphs, so the pixel in the middle is pure background.
            const QColor painted = view.grab().toImage().pixelColor(100, view.height() / 2);
            if (even) {
                EXPECT_EQ(painted.rgb(), window.rgb());
            } else {
                EXPECT_NE(painted.rgb(), window.rgb());
                // The band has to differ from the window but stay faint: on QColor's lightness
                // scale of 0 to 255 the two must be less than 20 apart.
                EXPECT_LT(std::abs(painted.lightness() - window.lightness()), 20);
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
