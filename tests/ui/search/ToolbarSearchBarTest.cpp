/*
 * Checks the toolbar's search bar in two ways: its static functions are asked for layouts, widths
 * and words from plain values, and a live bar in an active window is driven by keys and its clear
 * action. Text runs in two directions: the host's text comes in silently through setText, and the
 * user's actions go out as textEdited and submitted. Numbers are written by the default locale,
 * which the whole process shares, so tests that set it also put it back. Fades follow a virtual
 * clock, which makes their opacity computable.
 */
#include "ui/search/ToolbarSearchBar.h"

#include "core/VirtualClock.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/OpacityFade.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace glimmerdeck::ui {
namespace {

using Scope = ToolbarSearchBar::Scope;
using Status = ToolbarSearchBar::Status;
using Layout = ToolbarSearchBar::Layout;

// Counts the keys that reach the bar's window, so a test sees which ones the field kept.
class ToolbarSearchBarKeyRecorder final : public QWidget {
public:
    // In order of arrival, repeats included.
    QList<int> keys;

protected:
    // Qt offers a key that the focused child ignores to its parent, so a key pressed in the field
    // arrives here only if it was let through.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

class ToolbarSearchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the bar exists, so that numbers are grouped as in "1,234" on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        auto* column = new QVBoxLayout(&window);
        bar = new ToolbarSearchBar(&window);
        column->addWidget(bar);
        // The window keeps the focus until a test puts it in the field.
        window.setFocusPolicy(Qt::StrongFocus);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only while its window is active, so without this wait
        // the focus checks would depend on the window system's timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.setFocus();
        field = bar->searchField();
        // Several tests write the host's text first, and the bar would hold that text back if the
        // field were being edited.
        ASSERT_FALSE(field->hasFocus());
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    void focusField() {
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
    }

    ToolbarSearchBarKeyRecorder window;
    // The window is its parent and deletes it, and the field lives inside the bar, so neither
    // pointer is deleted here.
    ToolbarSearchBar* bar = nullptr;
    QLineEdit* field = nullptr;
};

// The pieces are 6 apart and the field takes the rest: at 400 with a chip of 124 it gets 400 - 124
// - 6 = 270, and at 800 with a chip of 200 and a status of 112 it gets 800 - 200 - 112 - 12 = 476.
// At 420 the rest would be 200, so the least width of 240 applies and the pieces exceed the offer.
TEST(ToolbarSearchBarLayoutTest, PiecesAndWidthsFollowTheOfferedWidth) {
    const Scope folder{QStringLiteral("Shots"), QStringLiteral("folder"), 120};
    const struct {
        double width;
        std::optional<Scope> scope;
        Status status;
        bool textIsEmpty;
        // Its values are, in order: chip shown, chip width, chip shift, status shown, status
        // width, status words shown, field width.
        Layout expected;
    } cases[] = {
        // No chip below 400; the field takes what the status leaves.
        {399, folder, Status::idle(), true, {false, 0, 0, false, 0, false, 399}},
        {400, folder, Status::idle(), true, {true, 124, 4, false, 0, false, 270}},
        // The narrow status area and its words from 560 on.
        {559, std::nullopt, Status::pending(), true, {false, 0, 0, true, 84, false, 469}},
        {560, std::nullopt, Status::pending(), true, {false, 0, 0, true, 112, true, 442}},
        // An idle status reserves its area only while there is text.
        {800, std::nullopt, Status::idle(), true, {false, 0, 0, false, 0, true, 800}},
        {800, std::nullopt, Status::idle(), false, {false, 0, 0, true, 112, true, 682}},
        // The chip's frame: content + 4 up to 200, shifted by what is left over, at most 6.
        {800, Scope{QStringLiteral("a"), QStringLiteral("folder"), 198}, Status::results(3), false,
         {true, 200, 2, true, 112, true, 476}},
        {800, Scope{QStringLiteral("a"), QStringLiteral("folder"), 250}, Status::results(3), false,
         {true, 200, 0, true, 112, true, 476}},
        {800, Scope{QStringLiteral("a"), QStringLiteral("folder"), 120.5}, Status::idle(), true,
         {true, 124.5, 4, false, 0, true, 669.5}},
        // The field never gets narrower than 240.
        {420, folder, Status::empty(), true, {true, 124, 4, true, 84, false, 240}},
        {100, std::nullopt, Status::idle(), true, {false, 0, 0, false, 0, false, 240}},
    };
    for (const auto& c : cases) {
        // A chip width of -1 in the trace means that the case has no scope.
        SCOPED_TRACE(testing::Message() << "width " << c.width << " chip " << (c.scope ? c.scope->chipContentWidth : -1));
        const Layout layout = ToolbarSearchBar::layout(c.width, c.scope, c.status, c.textIsEmpty);
        EXPECT_EQ(layout.showsScopeChip, c.expected.showsScopeChip);
        EXPECT_DOUBLE_EQ(layout.chipWidth, c.expected.chipWidth);
        EXPECT_DOUBLE_EQ(layout.chipShift, c.expected.chipShift);
        EXPECT_EQ(layout.showsStatus, c.expected.showsStatus);
        EXPECT_DOUBLE_EQ(layout.statusWidth, c.expected.statusWidth);
        EXPECT_EQ(layout.showsStatusText, c.expected.showsStatusText);
        EXPECT_DOUBLE_EQ(layout.searchFieldWidth, c.expected.searchFieldWidth);
    }
}

// The expected widths fit 0.44 * (content - 260), held between 460 and 760. At 1305 that gives
// 459.8 and is raised to 460, at 1500 it gives 545.6, and at 2000 it gives 765.6 and is cut to
// 760.
TEST(ToolbarSearchBarLayoutTest, TheToolbarOffersASearchWidthFromTheContentWidth) {
    const std::pair<double, double> cases[] = {
        {800, 460}, {1305, 460}, {1305.5, 460.02}, {1500, 545.6}, {1987, 759.88}, {2000, 760}, {4000, 760},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        // The factor has no exact binary form, so the comparison leaves a tiny margin.
        EXPECT_NEAR(ToolbarSearchBar::preferredWidth(content), expected, 1e-9);
    }
}

// The visible words depend on the width, the spoken ones do not: below 560 an empty or refining
// status shows no words but is still spoken. A count is worded even at 400, and a pending search
// is spoken at no width.
TEST(ToolbarSearchBarLayoutTest, StatusWordsAndWhatAssistiveTechnologyHears) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const struct {
        Status status;
        double width;
        const char* text;
        const char* spoken;
    } cases[] = {
        {Status::idle(), 800, "", ""},
        {Status::pending(), 559, "", ""},
        {Status::pending(), 560, "Searching", ""},
        {Status::refining(), 559, "", "Improving visual search results"},
        {Status::refining(), 560, "Improving", "Improving visual search results"},
        {Status::empty(), 559, "", "No search results"},
        {Status::empty(), 560, "No matches", "No search results"},
        {Status::results(1), 400, "1 result", "1 search results"},
        {Status::results(0), 800, "0 results", "0 search results"},
        {Status::results(12), 800, "12 results", "12 search results"},
        {Status::results(1234), 800, "1,234 results", "1,234 search results"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ToolbarSearchBar::statusText(c.status, c.width), QString::fromUtf8(c.text));
        EXPECT_EQ(ToolbarSearchBar::statusAccessibleName(c.status), QString::fromUtf8(c.spoken));
    }
    // The locale decides the separator in the number only; the word after it stays English.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ToolbarSearchBar::statusText(Status::results(1234), 800), QStringLiteral("1.234 results"));
    // There is no fixture here to restore the default, and later tests would otherwise see German
    // numbers.
    QLocale::setDefault(QLocale::system());
    // Statuses are equal by case, and results also by count.
    EXPECT_EQ(Status::results(3), Status::results(3));
    EXPECT_NE(Status::results(3), Status::results(4));
    EXPECT_EQ(Status::pending(), (Status{Status::Kind::pending, 7}));
}

TEST(ToolbarSearchBarLayoutTest, ChipWidthsAreMeasuredOnceAndTheFullCacheIsEmptiedWhole) {
    const auto expected = [](const QString& title) {
        // Works the width out separately from the bar, in the same font. Only the text is rounded
        // up and the fixed parts are added afterwards: a text 130.2 wide gives 131 + 39 = 170.
        const QFont chip = scaledFont(QApplication::font(), 12, QFont::DemiBold);
        return std::ceil(QFontMetricsF(chip).horizontalAdvance(title)) + 16 + 5 + 18;
    };
    const QString title = QStringLiteral("Screenshots of March");
    EXPECT_DOUBLE_EQ(ToolbarSearchBar::measureChipContentWidth(title), expected(title));
    // Wider text, wider chip.
    EXPECT_GT(ToolbarSearchBar::measureChipContentWidth(title + title), expected(title));

    // Fill the process-wide cache to its bound with titles no other run has used.
    const QString filler = QUuid::createUuid().toString() + QStringLiteral(" %1");
    int filled = 0;
    // Other tests may have left titles in the cache. Title 0 is held afterwards in either case:
    // with room left it is simply added, and a full cache is emptied before it goes in.
    do {
        ToolbarSearchBar::measureChipContentWidth(filler.arg(filled++));
    } while (ToolbarSearchBar::chipWidthCacheSize() < ToolbarSearchBar::chipWidthCacheCapacity);
    ASSERT_EQ(ToolbarSearchBar::chipWidthCacheSize(), 128);
    // A title already held is answered from the cache.
    ToolbarSearchBar::measureChipContentWidth(filler.arg(0));
    // Still full: a title that is found neither adds an entry nor triggers the emptying.
    EXPECT_EQ(ToolbarSearchBar::chipWidthCacheSize(), 128);
    // The 129th distinct title empties it before it is stored.
    const QString another = QStringLiteral("Screenshots of ") + QUuid::createUuid().toString();
    EXPECT_DOUBLE_EQ(ToolbarSearchBar::measureChipContentWidth(another), expected(another));
    // Only the newcomer is left. Emptying after storing would have lost it and given 0.
    EXPECT_EQ(ToolbarSearchBar::chipWidthCacheSize(), 1);
}

// A host that answers an edit by writing the text back would start a loop if its own writes were
// reported as edits.
TEST_F(ToolbarSearchBarTest, HostWritesNeverComeBackAsEdits) {
    QSignalSpy edits(bar, &ToolbarSearchBar::textEdited);
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    bar->setText(QStringLiteral("invoice"));
    EXPECT_EQ(field->text(), QStringLiteral("invoice"));
    bar->setText(QString());
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(submits.count(), 0);
}

TEST_F(ToolbarSearchBarTest, TypingReportsEachEditAndSubmitsNothing) {
    QSignalSpy edits(bar, &ToolbarSearchBar::textEdited);
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    focusField();
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    // One report for each key: "a", "ab", "a" and the empty text.
    ASSERT_EQ(edits.count(), 4);
    EXPECT_EQ(edits.at(1).at(0).toString(), QStringLiteral("ab"));
    // A clearing by typing only updates the text.
    EXPECT_EQ(edits.at(3).at(0).toString(), QString());
    // Emptying the field with Backspace does not end a search, unlike the clear button and Escape,
    // which submit the empty text.
    EXPECT_EQ(submits.count(), 0);
    EXPECT_EQ(bar->text(), QString());
}

// The bar keeps two texts apart: the host's, which text returns at once, and the one in the field.
// Writing "dog" straight into the field would wipe out what the user is typing.
TEST_F(ToolbarSearchBarTest, WhileTheUserEditsTheHostsTextWaitsUntilTheFieldLosesFocus) {
    focusField();
    QTest::keyClicks(field, QStringLiteral("cat"));
    bar->setText(QStringLiteral("dog"));
    EXPECT_EQ(field->text(), QStringLiteral("cat"));
    EXPECT_EQ(bar->text(), QStringLiteral("dog"));
    // Losing the focus ends the editing, and the host's waiting text then replaces "cat".
    field->clearFocus();
    ASSERT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("dog"));
}

TEST_F(ToolbarSearchBarTest, ReturnSubmitsTheFieldsTextAndKeepsTheKey) {
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    focusField();
    QTest::keyClicks(field, QStringLiteral("receipt"));
    QTest::keyClick(field, Qt::Key_Return);
    // Enter on the number pad is a key code of its own and must submit like Return.
    QTest::keyClick(field, Qt::Key_Enter);
    ASSERT_EQ(submits.count(), 2);
    EXPECT_EQ(submits.at(0).at(0).toString(), QStringLiteral("receipt"));
    EXPECT_EQ(submits.at(1).at(0).toString(), QStringLiteral("receipt"));
    // An empty field submits the empty text.
    bar->setText(QString());
    // The field still has the focus, so the host's empty text waits and "receipt" would stay. The
    // field itself has to be emptied.
    field->clear();
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(submits.count(), 3);
    EXPECT_EQ(submits.at(2).at(0).toString(), QString());
    // A key that travelled on to the window could set off a second action there.
    EXPECT_FALSE(window.keys.contains(Qt::Key_Return));
    EXPECT_FALSE(window.keys.contains(Qt::Key_Enter));
}

TEST_F(ToolbarSearchBarTest, TheClearButtonClearsAndEndsAShowingSearchOnce) {
    QSignalSpy edits(bar, &ToolbarSearchBar::textEdited);
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    // The button depends on text being in the field, and there is none yet.
    EXPECT_FALSE(bar->showsClearButton());
    bar->setText(QStringLiteral("invoice"));
    bar->setHasActiveSubmittedSearch(true);
    ASSERT_TRUE(bar->showsClearButton());
    bar->clearAction()->trigger();
    EXPECT_EQ(field->text(), QString());
    EXPECT_FALSE(bar->showsClearButton());
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).toString(), QString());
    // Clearing changes the text and also ends the search, yet the host must hear of the end once,
    // not once for each.
    ASSERT_EQ(submits.count(), 1);
    EXPECT_EQ(submits.at(0).at(0).toString(), QString());
    // The bar drops the flag itself and does not wait for the host to do so; otherwise another
    // clearing could end the same search again.
    EXPECT_FALSE(bar->hasActiveSubmittedSearch());

    // While the user edits, the host may already have emptied its text: the clearing then ends a
    // search only when one is still showing.
    const struct {
        bool active;
        int submits;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        focusField();
        QTest::keyClicks(field, QStringLiteral("cat"));
        // The host's text is now empty while the field shows "cat". The host's text therefore
        // cannot tell whether a search is showing, and the flag set next decides.
        bar->setText(QString());
        bar->setHasActiveSubmittedSearch(c.active);
        // A new spy for each case, so that it counts this clearing alone.
        QSignalSpy more(bar, &ToolbarSearchBar::submitted);
        ASSERT_TRUE(bar->showsClearButton());
        bar->clearAction()->trigger();
        EXPECT_EQ(field->text(), QString());
        EXPECT_EQ(more.count(), c.submits);
    }
}

// The same key has two meanings. With text in the field it clears, submits the empty text and goes
// no further; with an empty field it is left to the window, which may have its own use for it.
TEST_F(ToolbarSearchBarTest, EscapeClearsAFieldWithTextAndPassesOnAnEmptyOne) {
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    focusField();
    QTest::keyClicks(field, QStringLiteral("dog"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), QString());
    ASSERT_EQ(submits.count(), 1);
    EXPECT_EQ(submits.at(0).at(0).toString(), QString());
    EXPECT_FALSE(window.keys.contains(Qt::Key_Escape));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(submits.count(), 1);
    // The whole list is compared, so it also proves that the typed letters and the first Escape
    // stayed in the field.
    EXPECT_EQ(window.keys, QList<int>{Qt::Key_Escape});
}

TEST_F(ToolbarSearchBarTest, ADisabledBarTakesNoInputAndIsFaded) {
    QSignalSpy edits(bar, &ToolbarSearchBar::textEdited);
    QSignalSpy submits(bar, &ToolbarSearchBar::submitted);
    bar->setText(QStringLiteral("kept"));
    bar->setSearchEnabled(false);
    EXPECT_FALSE(field->isEnabled());
    // The fading is done by an effect on the whole bar, so chip, field and status dim together.
    auto* faded = qobject_cast<QGraphicsOpacityEffect*>(bar->graphicsEffect());
    ASSERT_NE(faded, nullptr);
    EXPECT_DOUBLE_EQ(faded->opacity(), 0.78);
    // The keys are addressed to the field itself, so the unchanged text shows that it refuses
    // them.
    QTest::keyClicks(field, QStringLiteral("x"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QStringLiteral("kept"));
    EXPECT_EQ(edits.count(), 0);
    EXPECT_EQ(submits.count(), 0);

    bar->setSearchEnabled(true);
    EXPECT_TRUE(field->isEnabled());
    // The effect is taken off and not merely set to full opacity, because Qt draws a widget with
    // an effect through an intermediate image.
    EXPECT_EQ(bar->graphicsEffect(), nullptr);
}

TEST_F(ToolbarSearchBarTest, ThePiecesSitAtTheirExactWidthsAndSayWhatTheyAre) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Measured and not written as a number, since it depends on the font of the machine.
    const double chipContent = ToolbarSearchBar::measureChipContentWidth(QStringLiteral("Shots"));
    bar->setPreferredWidth(600);
    bar->setScope(Scope{QStringLiteral("Shots"), QStringLiteral("folder"), chipContent});
    bar->setStatus(Status::results(1234));
    // Qt would otherwise apply the new geometry on a later turn of the event loop, and the
    // positions below would be the old ones.
    window.layout()->activate();
    const Layout& layout = bar->currentLayout();
    ASSERT_TRUE(layout.showsScopeChip);
    ASSERT_TRUE(layout.showsStatus);

    // Relies on the chip being the first child the bar finds; a child created before it would have
    // to change this index.
    auto* chip = bar->findChildren<QWidget*>().at(0);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Searching in Shots"));
    EXPECT_EQ(chip->x(), int(layout.chipShift));
    EXPECT_EQ(field->x(), std::lround(layout.chipWidth + 6));
    EXPECT_EQ(field->width(), std::lround(layout.searchFieldWidth));
    // The chip is at most 200 wide, so the field has at least 600 - 200 - 112 - 12 = 276. It stays
    // above its least width, and the pieces add up to the preferred 600.
    EXPECT_EQ(bar->width(), std::lround(layout.chipWidth + 6 + layout.searchFieldWidth + 6 + 112));
    EXPECT_EQ(bar->height(), field->sizeHint().height() + 2);
    // Gathers the names of all children, so the check holds whichever of them speaks the status.
    const QStringList spoken = [&] {
        QStringList names;
        for (const QWidget* child : bar->findChildren<QWidget*>()) names.append(child->accessibleName());
        return names;
    }();
    EXPECT_TRUE(spoken.contains(QStringLiteral("1,234 search results"))) << spoken.join(u'|').toStdString();

    // Narrower than 400 the chip goes and the field takes its room.
    bar->setPreferredWidth(399);
    window.layout()->activate();
    EXPECT_FALSE(chip->isVisible());
    EXPECT_EQ(field->x(), 0);
    QLocale::setDefault(QLocale::system());
}

// Follows the status area through fade-in, restart and fade-out with the clock stopped between the
// steps, and then checks that reduced motion skips the fade.
TEST_F(ToolbarSearchBarTest, TheChipAndTheStatusAreaFadeOnTheClockUnlessMotionIsReduced) {
    using namespace std::chrono_literals;
    const auto clock = std::make_shared<VirtualClock>();
    ScreenshotPlaceholderPulse pulse(clock);
    bar->setPulse(&pulse);
    const auto advance = [&clock](Nanoseconds by) {
        clock->advance(by);
        // Work that the clock's move has queued needs turns of the event loop to reach the bar
        // before its opacity is read.
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
    };
    const OpacityFade& status = bar->statusFade();
    // The area is reached through the spinner inside it.
    QWidget* area = bar->findChild<ActivitySpinner*>()->parentWidget();
    // Opacity moves only at frames, which fall on the pulse's grid.
    const auto eased = [](Nanoseconds elapsed, bool in) {
        const auto frames = elapsed / ScreenshotPlaceholderPulse::frameInterval;
        const double progress = double((frames * ScreenshotPlaceholderPulse::frameInterval).count()) /
                                double(ToolbarSearchBar::transitionDuration.count());
        const double value = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
        return in ? value : 1 - value;
    };

    // Text reserves the status area, which fades in from nothing, eased, over 0.2 s.
    bar->setText(QStringLiteral("a"));
    EXPECT_TRUE(status.isFading());
    EXPECT_TRUE(area->isVisible());
    EXPECT_DOUBLE_EQ(status.opacity(), 0);
    advance(100ms);
    EXPECT_NEAR(status.opacity(), eased(100ms, true), 1e-9);
    // A lower bound that does not come from the helper, so a mistake shared by both cannot hide a
    // fade that stands still.
    EXPECT_GT(status.opacity(), 0.3);
    advance(50ms);
    EXPECT_NEAR(status.opacity(), eased(150ms, true), 1e-9);
    // 210 ms in all, a little past the end, which gives the last frame room to fall.
    advance(60ms);
    EXPECT_FALSE(status.isFading());
    EXPECT_DOUBLE_EQ(status.opacity(), 1);
    EXPECT_EQ(area->graphicsEffect(), nullptr);
    // A finished fade has to leave the pulse, or an idle bar would go on receiving frames.
    EXPECT_EQ(pulse.subscriberCount(), 0);

    // A new status fades in again; a status area that goes fades out before it hides.
    bar->setStatus(Status::results(4));
    // The area was fully visible, and the new words start again from nothing.
    EXPECT_DOUBLE_EQ(status.opacity(), 0);
    advance(250ms);
    EXPECT_DOUBLE_EQ(status.opacity(), 1);
    bar->setText(QString());
    // Both changes are needed for the area to go: with text in the field even an idle status keeps
    // its place reserved.
    bar->setStatus(Status::idle());
    // The fade already counts as not shown while the area is still visible, since it must stay on
    // screen until it has faded out.
    EXPECT_FALSE(status.isShown());
    EXPECT_TRUE(area->isVisible());
    advance(150ms);
    EXPECT_NEAR(status.opacity(), eased(150ms, false), 1e-9);
    EXPECT_LT(status.opacity(), 0.25);
    advance(60ms);
    EXPECT_FALSE(area->isVisible());

    // With reduce motion on, the chip comes and goes at once.
    pulse.setReducesMotion(true);
    bar->setScope(Scope{QStringLiteral("Shots"), QStringLiteral("folder"), 90});
    EXPECT_FALSE(bar->chipFade().isFading());
    EXPECT_DOUBLE_EQ(bar->chipFade().opacity(), 1);
    bar->setScope(std::nullopt);
    EXPECT_DOUBLE_EQ(bar->chipFade().opacity(), 0);
    // No frames were asked for at all, so the chip was switched directly and not by a very short
    // fade.
    EXPECT_EQ(pulse.subscriberCount(), 0);
}

} // namespace
} // namespace glimmerdeck::ui
