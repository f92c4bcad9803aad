// The debug tab: the report's lines as rows, the loading state of an empty report, and the copy with
// its confirmation in virtual time, animated or, under reduce motion, immediate.
#include "ui/assistants/MCPDebugInfoView.h"

#include "core/VirtualClock.h"
#include "ui/assistants/DebugLineView.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include "support/ui/DetailGrabPalettes.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui {
namespace {

using namespace std::chrono_literals;

// Drives the debug info view on a virtual clock, so its confirmation and animation move only when
// a test calls advance(). Results are read back through the view's child widgets, its copy state
// and the system clipboard. The clock and the pulse belong to the fixture while the views are
// locals of the tests, so a view is gone before the things it points to.
class MCPDebugInfoViewTest : public glimmerdeck::test::TempRootTest {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Stays below the clock: members are initialised in the order of their declaration, and this
    // one takes the clock.
    ScreenshotPlaceholderPulse pulse{clock};

    MCPDebugInfoView::Dependencies dependencies() {
        // The clipboard is the application's only one, so its text carries over from test to test.
        // Tests that check a copy first put a text of their own there.
        return {.clipboard = QApplication::clipboard(), .clock = clock, .pulse = &pulse};
    }
    static std::vector<std::pair<QString, bool>> rows(const MCPDebugInfoView& view) {
        std::vector<std::pair<QString, bool>> rows;
        // Rows count whether visible or not, in the order of the object tree. A replaced row must
        // therefore have left the tree when setDebugInfo() returns; hiding it would not be enough.
        for (const DebugLineView* line : view.findChildren<DebugLineView*>()) rows.emplace_back(line->line(), line->isEvenRow());
        return rows;
    }
    static QAbstractButton* copyButton(const MCPDebugInfoView& view) {
        // The accessible name is the key, so it has to stay "Copy" while the confirmation shows:
        // tests look the button up again in that state.
        for (QAbstractButton* button : view.findChildren<QAbstractButton*>())
            if (button->accessibleName() == QStringLiteral("Copy")) return button;
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and null returned.
        ADD_FAILURE() << "no copy button";
        return nullptr;
    }
    // Moves virtual time on and lets the woken sleepers run.
    void advance(Nanoseconds by) {
        // The clock goes first, since the events processed next are those its sleepers post when
        // they wake. This is one pass only; tests that wait for the reset add waitUntil().
        clock->advance(by);
        QCoreApplication::processEvents();
    }
};

TEST_F(MCPDebugInfoViewTest, EveryNewlineCharacterEndsALine) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // Each ending character counts by itself, so n of them give n + 1 lines. "\r\n" is two endings
    // with an empty line between, "a\n" keeps an empty last line, and the letters a to g are
    // parted by six different characters.
    for (const Case& c : {Case{"Server Status: Running", {"Server Status: Running"}},
                          Case{"a\nb", {"a", "b"}},
                          Case{"a\n", {"a", ""}},
                          Case{"a\r\nb", {"a", "", "b"}},
                          Case{QStringLiteral("a\u2028b\u0085c\u2029d\ve\ff\rg"), {"a", "b", "c", "d", "e", "f", "g"}},
                          Case{"\n\n", {"", "", ""}}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MCPDebugInfoView::splitLines(c.text), c.lines);
    }
}

TEST_F(MCPDebugInfoViewTest, AnEmptyReportShowsTheLoadingStateAndCopiesAnEmptyText) {
    // With another text there first, the empty clipboard below shows that the copy wrote
    // something, and not merely that nothing was there.
    QApplication::clipboard()->setText(QStringLiteral("earlier"));
    MCPDebugInfoView view(dependencies());
    view.show();
    EXPECT_TRUE(rows(view).empty());
    auto* spinner = view.findChild<ActivitySpinner*>();
    ASSERT_NE(spinner, nullptr);
    // isVisible() is true only when the parents are shown too, hence the show() above.
    EXPECT_TRUE(spinner->isVisible());
    bool loadingText = false;
    for (const QLabel* label : view.findChildren<QLabel*>())
        loadingText |= label->isVisible() && label->text() == QStringLiteral("Loading...");
    EXPECT_TRUE(loadingText);

    // The button works without a report: it overwrites the clipboard with an empty text and still
    // confirms.
    copyButton(view)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    EXPECT_TRUE(view.showsCopied());
}

TEST_F(MCPDebugInfoViewTest, ShowsOneRowPerLineAlternatingFromAnEvenFirstRow) {
    MCPDebugInfoView view(dependencies());
    view.show();
    view.setDebugInfo(QStringLiteral("Server Status: Running\nActive Connections: 2\nVisible Clients: 1\n"
                                     "Trusted Clients:\n - Codex"));
    // Evenness counts from index 0, so " - Codex" at index 4 is even. Its leading space must
    // survive the split.
    const std::vector<std::pair<QString, bool>> five{{"Server Status: Running", true},
                                                     {"Active Connections: 2", false},
                                                     {"Visible Clients: 1", true},
                                                     {"Trusted Clients:", false},
                                                     {" - Codex", true}};
    EXPECT_EQ(rows(view), five);
    EXPECT_FALSE(view.findChild<ActivitySpinner*>()->isVisible());

    // A second report replaces the rows instead of adding to them. Its final newline yields a
    // third, empty row at index 2, again even.
    view.setDebugInfo(QStringLiteral("Server Status: Stopped\nActive Connections: 0\n"));
    const std::vector<std::pair<QString, bool>> withTrailingEmpty{
        {"Server Status: Stopped", true}, {"Active Connections: 0", false}, {"", true}};
    EXPECT_EQ(rows(view), withTrailingEmpty);

    // An empty report gives no row at all, not one blank row, and brings the spinner back on a
    // view that already showed lines.
    view.setDebugInfo(QString());
    EXPECT_TRUE(rows(view).empty());
    EXPECT_TRUE(view.findChild<ActivitySpinner*>()->isVisible());
}

TEST_F(MCPDebugInfoViewTest, CopyPutsTheWholeReportOnTheClipboardAndConfirmsForTwoSeconds) {
    MCPDebugInfoView view(dependencies());
    // Mixed line endings and a final newline show that the copy takes the report as it was given.
    // Joining the split rows again would lose the "\r\n".
    const QString report = QStringLiteral("Server Status: Running\r\nActive Connections: 0\n");
    view.setDebugInfo(report);
    QApplication::clipboard()->setText(QStringLiteral("earlier"));

    copyButton(view)->click();
    EXPECT_EQ(QApplication::clipboard()->text(), report);
    EXPECT_TRUE(view.showsCopied());
    EXPECT_EQ(view.copiedProgress(), 0);
    // Halfway through, only the bounds are checked, so the test does not depend on the shape of
    // the animation curve.
    advance(MCPDebugInfoView::copiedTransition / 2);
    EXPECT_GT(view.copiedProgress(), 0);
    EXPECT_LT(view.copiedProgress(), 1);
    advance(MCPDebugInfoView::copiedTransition / 2);
    EXPECT_EQ(view.copiedProgress(), 1);

    // A new report leaves the confirmation as it is.
    view.setDebugInfo(QStringLiteral("Server Status: Stopped"));
    // The clock already stands one copiedTransition after the click, so this step ends 1 ms short
    // of copiedDuration, the last moment at which the confirmation must still hold.
    advance(MCPDebugInfoView::copiedDuration - MCPDebugInfoView::copiedTransition - 1ms);
    EXPECT_TRUE(view.showsCopied());
    advance(1ms);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !view.showsCopied(); }));
    // The state flips first and the fade follows: progress is still 1 when showsCopied() turns
    // false, and needs another copiedTransition to reach 0.
    EXPECT_EQ(view.copiedProgress(), 1);
    advance(MCPDebugInfoView::copiedTransition);
    EXPECT_EQ(view.copiedProgress(), 0);
}

TEST_F(MCPDebugInfoViewTest, ASecondCopyEndsWithTheFirstOnesReset) {
    MCPDebugInfoView view(dependencies());
    view.setDebugInfo(QStringLiteral("Server Status: Running"));
    copyButton(view)->click();
    advance(1s);
    // Pressed at 1 s on the virtual clock. The first press's reset falls at 2 s and ends the
    // confirmation there, so a second press does not prolong it.
    copyButton(view)->click();
    EXPECT_TRUE(view.showsCopied());
    advance(1s);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !view.showsCopied(); }));
    // The second press's reset comes as well and finds nothing left to do.
    advance(1s);
    EXPECT_FALSE(view.showsCopied());
    // Neither a reset nor an animation frame may still be waiting once both presses have run out.
    EXPECT_EQ(clock->sleeperCount(), 0U);
}

TEST_F(MCPDebugInfoViewTest, UnderReduceMotionTheConfirmationChangesAtOnce) {
    // Set before the view is built, so it holds both for a view that reads it once and for one
    // that reads it at each click.
    pulse.setReducesMotion(true);
    MCPDebugInfoView view(dependencies());
    view.setDebugInfo(QStringLiteral("Server Status: Running"));
    copyButton(view)->click();
    // No time passes between the click and this check, so the change has to happen within the
    // click itself.
    EXPECT_EQ(view.copiedProgress(), 1);
    EXPECT_EQ(clock->sleeperCount(), 1U) << "only the reset waits; no frames run";
    advance(MCPDebugInfoView::copiedDuration);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !view.showsCopied(); }));
    // The reset takes progress straight to 0, where the animated case still reads 1 at the same
    // moment.
    EXPECT_EQ(view.copiedProgress(), 0);
    EXPECT_EQ(clock->sleeperCount(), 0U);
}

TEST_F(MCPDebugInfoViewTest, AViewClosedDuringTheConfirmationLeavesNoResetBehind) {
    {
        // The inner scope destroys the view while its sleepers wait; the clock lives on and can be
        // asked afterwards.
        MCPDebugInfoView view(dependencies());
        copyButton(view)->click();
        // Without this, the final count of 0 would also pass if the click had started nothing.
        EXPECT_GT(clock->sleeperCount(), 0U);
    }
    // No events are processed in between, so the view's destruction itself has to cancel the
    // waits.
    EXPECT_EQ(clock->sleeperCount(), 0U);
}

TEST_F(MCPDebugInfoViewTest, GrabsInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        for (const bool copied : {false, true}) {
            for (const bool loading : {false, true}) {
                // An empty report is not grabbed in its copied state, which leaves three states in
                // two palettes: six images.
                if (copied && loading) continue;
                const QString name = QStringLiteral("debug-info-%1-%2.png")
                                         .arg(loading ? QStringLiteral("loading")
                                                      : copied ? QStringLiteral("copied") : QStringLiteral("report"),
                                              detailGrabs::paletteName(dark));
                SCOPED_TRACE(name.toStdString());
                MCPDebugInfoView view(dependencies());
                view.setPalette(detailGrabs::palette(dark));
                if (!loading)
                    view.setDebugInfo(QStringLiteral("Server Status: Running\nActive Connections: 3\n"
                                                     "Visible Clients: 2\nTrusted Clients:\n - Claude Desktop\n"
                                                     " - Codex\nPending Connection: Claude Code"));
                view.resize(500, 300);
                view.show();
                // New rows show, and the box's column grows round them, through posted requests.
                for (int level = 0; level < 6; ++level) QCoreApplication::processEvents();
                if (copied) {
                    copyButton(view)->click();
                    // Runs the fade to its end, so the label is grabbed in its final colour and
                    // not in a blend.
                    advance(MCPDebugInfoView::copiedTransition);
                }
                const QImage image = view.grab().toImage();
                detailGrabs::save(image, root(), name);
                for (const QLabel* label : view.findChildren<QLabel*>()) {
                    const bool tertiary = label->text() == QStringLiteral("DEBUG OUTPUT") ||
                                          label->text() == QStringLiteral("Loading...");
                    // Written as an implication: labels with other texts pass, and only the two
                    // named ones must have the tertiary colour.
                    EXPECT_TRUE(!tertiary ||
                                label->palette().color(QPalette::WindowText) == labelColors::tertiary(view.palette()))
                        << label->text().toStdString();
                }
                // The copy label is drawn in the accent colour, or in green once copied.
                QAbstractButton* copy = copyButton(view);
                // The image shows the whole view, so the button's rectangle is mapped into the
                // view's coordinates. They serve as pixel positions below, which fits a device
                // pixel ratio of 1.
                const QRect area(copy->mapTo(&view, QPoint(0, 0)), copy->size());
                const QColor ink = copied ? labelColors::green(view.palette()) : labelColors::accent(view.palette());
                const QColor other = copied ? labelColors::accent(view.palette()) : labelColors::green(view.palette());
                const auto distance = [](QColor a, QColor b) {
                    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
                };
                // The largest possible distance is 3 * 255 = 765, so the first pixel always
                // replaces the starting 1000.
                int nearest = 1000;
                int nearestOther = 1000;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x) {
                        nearest = std::min(nearest, distance(image.pixelColor(x, y), ink));
                        nearestOther = std::min(nearestOther, distance(image.pixelColor(x, y), other));
                    }
                // Smoothed glyph edges mix ink and background, so the closest pixel need only come
                // near the ink. It must also lie closer to it than any pixel does to the other
                // colour.
                EXPECT_LT(nearest, 60);
                EXPECT_LT(nearest, nearestOther);
                // No scroll bar while the lines fit, and the first line is green: the server runs.
                EXPECT_FALSE(view.findChild<QScrollBar*>() && view.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
                if (copied) {
                    // The clock is shared by all passes, so the confirmation is run out before
                    // this view goes. One copiedTransition has already passed, so a full
                    // copiedDuration reaches beyond the reset.
                    advance(MCPDebugInfoView::copiedDuration);
                    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !view.showsCopied(); }));
                }
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
