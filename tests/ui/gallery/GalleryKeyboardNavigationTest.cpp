/*
 * Checks how GalleryKeyboardNavigation turns key presses into selection steps and opened
 * screenshots, and when it moves keyboard focus to the grid. A rig joins a real SelectionViewModel
 * to the navigation and records the ids passed to the open callback, so a test can compare return
 * value, selection and opened items. Key tests seed the selection through clicks and then send
 * keys, either as plain values or as QKeyEvent objects. Focus tests extend the rig with a small
 * window and call applyFocusRequest repeatedly, because its result depends on the request number,
 * the enabled state and earlier calls.
 */
#include "library/PhotosAsset.h"
#include "ui/gallery/GalleryKeyboardNavigation.h"
#include "ui/models/SelectionViewModel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimmerdeck::ui::test {
namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// Photos items K0 … K4, or the first `count` of them.
ScreenshotSourceSet keyboardList(int count = 5) {
    ScreenshotSourceSet list;
    for (int i = 0; i < count; ++i) {
        list.append(ScreenshotSource(library::PhotosAsset{QStringLiteral("K%1").arg(i), std::nullopt, 40, 30}));
    }
    return list;
}

QString keyboardID(int i) { return QStringLiteral("photos://K%1").arg(i); }

// Member order matters: navigation is initialised with selection and a callback that writes to
// opened, so both are declared before it. The callback captures this, so a copied or moved rig
// would still record into the old object.
struct KeyboardRig {
    SelectionViewModel selection;
    std::vector<QString> opened;
    GalleryKeyboardNavigation navigation{selection, [this](const ScreenshotSource& s) { opened.push_back(s.id()); }};

    explicit KeyboardRig(int count = 5) {
        navigation.setAssets(keyboardList(count));
        navigation.setEnabled(true);
    }
    // Selects the given positions of the full list, the last one as the anchor.
    void select(const std::vector<int>& positions) {
        // Uses the five-item list whatever count the rig was built with. That lets a rig of three
        // items have K4 selected, an item its navigation was not given.
        const ScreenshotSourceSet full = keyboardList();
        for (int position : positions) {
            // The Control modifier lets successive clicks build up a selection, so {1, 3} leaves
            // both K1 and K3 selected.
            selection.handleClick(full[std::size_t(position)], position, full, Qt::ControlModifier);
        }
    }
    QSet<QString> selected() const { return selection.selectedItems(); }
};

struct KeyboardKeyCase {
    const char* name;
    int listLength;
    // Positions here, in selectedAfter and in opened refer to the five-item list, even when
    // listLength is shorter.
    std::vector<int> selectedBefore;
    int key;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    // The expected return of handleKey: true when the navigation used the key, false when it
    // leaves the key for others.
    bool handled;
    std::vector<int> selectedAfter;
    // Empty means the open callback must not run at all.
    std::optional<int> opened;
};

// With several items selected, stepping starts from the anchor, the last one clicked: {1, 3} and
// Right gives 3 + 1 = 4, not 2. Steps stop at both ends, yet the key still counts as handled. A
// Return that opens an item also clears the selection, hence the empty selectedAfter in those
// rows.
TEST(GalleryKeyboardNavigationTest, KeysStepAndOpenOrPassOn) {
    const Qt::KeyboardModifiers none;
    const std::vector<KeyboardKeyCase> cases = {
        {"down without selection selects the first", 5, {}, Qt::Key_Down, none, false, true, {0}, {}},
        {"up without selection selects the first", 5, {}, Qt::Key_Up, none, false, true, {0}, {}},
        {"right steps on", 5, {2}, Qt::Key_Right, none, false, true, {3}, {}},
        {"down steps on by one, not a row", 5, {1}, Qt::Key_Down, none, false, true, {2}, {}},
        {"left steps back", 5, {2}, Qt::Key_Left, none, false, true, {1}, {}},
        {"up steps back by one", 5, {2}, Qt::Key_Up, none, false, true, {1}, {}},
        {"right on the last keeps it", 5, {4}, Qt::Key_Right, none, false, true, {4}, {}},
        {"left on the first keeps it", 5, {0}, Qt::Key_Left, none, false, true, {0}, {}},
        {"an arrow selects one of several alone", 5, {1, 3}, Qt::Key_Right, none, false, true, {4}, {}},
        {"keypad arrows count", 5, {2}, Qt::Key_Down, Qt::KeypadModifier, false, true, {3}, {}},
        {"arrow on an empty grid goes on", 0, {}, Qt::Key_Down, none, false, false, {}, {}},
        {"shift down goes on", 5, {2}, Qt::Key_Down, Qt::ShiftModifier, false, false, {2}, {}},
        {"ctrl down goes on", 5, {2}, Qt::Key_Down, Qt::ControlModifier, false, false, {2}, {}},
        {"alt left goes on", 5, {2}, Qt::Key_Left, Qt::AltModifier, false, false, {2}, {}},
        {"meta right goes on", 5, {2}, Qt::Key_Right, Qt::MetaModifier, false, false, {2}, {}},
        {"other keys go on", 5, {2}, Qt::Key_Space, none, false, false, {2}, {}},
        {"return opens the one selected", 5, {3}, Qt::Key_Return, none, false, true, {}, 3},
        {"keypad enter opens too", 5, {1}, Qt::Key_Enter, Qt::KeypadModifier, false, true, {}, 1},
        {"a held return goes on", 5, {3}, Qt::Key_Return, none, true, false, {3}, {}},
        {"alt return goes on", 5, {3}, Qt::Key_Return, Qt::AltModifier, false, false, {3}, {}},
        {"return with two selected goes on", 5, {1, 3}, Qt::Key_Return, none, false, false, {1, 3}, {}},
        {"return with none selected goes on", 5, {}, Qt::Key_Return, none, false, false, {}, {}},
        {"return with the selected one filtered out goes on", 3, {4}, Qt::Key_Return, none, false, false, {4}, {}},
    };
    for (const KeyboardKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row keeps selection and opened items from leaking into the next.
        KeyboardRig rig(c.listLength);
        rig.select(c.selectedBefore);
        EXPECT_EQ(rig.navigation.handleKey(c.key, c.modifiers, c.autoRepeat), c.handled);
        QSet<QString> expected;
        for (int position : c.selectedAfter) expected.insert(keyboardID(position));
        EXPECT_EQ(rig.selected(), expected);
        if (c.opened) {
            EXPECT_EQ(rig.opened, std::vector<QString>{keyboardID(*c.opened)});
        } else {
            EXPECT_TRUE(rig.opened.empty());
        }
    }
}

TEST(GalleryKeyboardNavigationTest, DisabledPassesEveryKeyOn) {
    KeyboardRig rig;
    rig.select({2});
    rig.navigation.setEnabled(false);
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return}) {
        EXPECT_FALSE(rig.navigation.handleKey(key, {}, false)) << key;
    }
    EXPECT_EQ(rig.selected(), QSet<QString>{keyboardID(2)});
    EXPECT_TRUE(rig.opened.empty());
}

TEST(GalleryKeyboardNavigationTest, HoldingReturnOpensOnce) {
    KeyboardRig rig;
    rig.select({1});
    const QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(rig.navigation.handleKeyPress(press));
    // The repeats come while the sheet opens; the selection is already cleared, and they go on.
    for (int i = 0; i < 3; ++i) {
        // The final true marks the event as an auto-repeat; the first press leaves it at its
        // default, false.
        const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        EXPECT_FALSE(rig.navigation.handleKeyPress(repeat));
    }
    // Selecting K1 again isolates the auto-repeat check. With nothing selected, Return is passed
    // on anyway, so the loop above alone would not prove that a held key is refused.
    rig.select({1});
    const QKeyEvent heldAgain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    EXPECT_FALSE(rig.navigation.handleKeyPress(heldAgain));
    EXPECT_EQ(rig.opened, std::vector<QString>{keyboardID(1)});
}

// Space also yields 1, so step does not tell arrows from other keys; handleKey has to reject those
// itself.
TEST(GalleryKeyboardNavigationTest, StepMapsBackKeysToMinusOne) {
    const std::vector<std::pair<int, int>> cases = {
        {Qt::Key_Right, 1}, {Qt::Key_Down, 1}, {Qt::Key_Left, -1}, {Qt::Key_Up, -1}, {Qt::Key_Space, 1}};
    for (const auto& [key, step] : cases) EXPECT_EQ(GalleryKeyboardNavigation::step(key), step) << key;
}

// A window with the search field above a stand-in for the grid.
struct KeyboardFocusRig : KeyboardRig {
    QWidget window;
    // The window owns both children and deletes them, so the raw pointers need no cleanup. It has
    // to be declared before them because their initialisers take its address.
    QLineEdit* search = new QLineEdit(&window);
    QWidget* grid = new QWidget(&window);

    KeyboardFocusRig() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(search);
        layout->addWidget(grid);
        search->setAccessibleName(QStringLiteral("Search"));
        grid->setAccessibleName(QStringLiteral("Gallery"));
    }
    // Asks the window which child holds its focus, which works even if the platform never
    // activates the window; hasFocus() on the child would depend on activation.
    QWidget* focused() const { return window.focusWidget(); }
};

TEST(GalleryKeyboardNavigationTest, RequestZeroLeavesTheSearchFieldRaisedRequestTakesFocus) {
    KeyboardFocusRig rig;
    rig.window.show();
    rig.search->setFocus();
    ASSERT_EQ(rig.focused(), rig.search);

    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.grid->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(rig.focused(), rig.search);

    // A raised number takes focus even from a text field, unlike the initial zero.
    rig.navigation.setFocusRequest(1);
    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.focused(), rig.grid);

    // Carried out once: the user going back to the field keeps it there through later updates.
    rig.search->setFocus();
    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.focused(), rig.search);
    // Repeating 1 would not do here, as that request is already carried out; a new number makes it
    // pending again.
    rig.navigation.setFocusRequest(2);
    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.focused(), rig.grid);
}

TEST(GalleryKeyboardNavigationTest, RequestZeroTakesFocusWhenNoTextIsEdited) {
    KeyboardFocusRig rig;
    rig.window.show();
    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.focused(), rig.grid);
}

TEST(GalleryKeyboardNavigationTest, RequestWaitsWhileDisabledOrHidden) {
    KeyboardFocusRig rig;
    // The request stays pending through the calls made while the window is hidden and then while
    // navigation is disabled. The last call still carries it out, taking focus from the search
    // field.
    rig.navigation.setFocusRequest(1);
    rig.navigation.applyFocusRequest(*rig.grid); // not shown yet
    rig.window.show();
    rig.search->setFocus();

    rig.navigation.setEnabled(false);
    rig.navigation.applyFocusRequest(*rig.grid);
    // While disabled, the grid also cannot gain focus by Tab or click.
    EXPECT_EQ(rig.grid->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(rig.focused(), rig.search);

    rig.navigation.setEnabled(true);
    rig.navigation.applyFocusRequest(*rig.grid);
    EXPECT_EQ(rig.focused(), rig.grid);
}

} // namespace
} // namespace glimmerdeck::ui::test
