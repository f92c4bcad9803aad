// The shortcut recorder: what each key does while recording (cancel, propose, beep, ignore), that
// every start and end is reported once, however recording ends (Escape, a second click, an accepted
// proposal, loss of focus, destruction), that a refused proposal keeps the prompt, that the owner's
// change during a recording shows once it ends, and that the window's shortcuts stay quiet meanwhile.
#include "ui/settings/HotKeyRecorderButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using GlobalHotKey = platform::GlobalHotKey;
using Member = GlobalHotKey::Modifiers::Member;

const QString prompt = QStringLiteral("Type shortcut\u2026");

class HotKeyRecorderButtonTest : public ::testing::Test {
protected:
    // Both callbacks write into this fixture: the first counts beeps, the second stores a proposal
    // before it answers with the current value of accepts, so refused proposals are listed too.
    // The window has to be active before a test begins, because the focus checks have no meaning
    // in an inactive window.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        button = new HotKeyRecorderButton([this] { ++beeps; }, &window);
        other = new QLineEdit(&window);
        layout->addWidget(button);
        layout->addWidget(other);
        button->setShouldAcceptShortcut([this](const GlobalHotKey& shortcut) {
            proposals.push_back(shortcut);
            return accepts;
        });
        QObject::connect(button, &HotKeyRecorderButton::recordingChanged, &window,
                         [this](bool recording) { reported.push_back(recording); });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // A key press as the X server gives it: the key, the held modifiers and the hardware key code.
    void press(int key, Qt::KeyboardModifiers modifiers, quint32 keyCode = 0, bool autoRepeat = false,
               const QString& text = {}) {
        // The hardware key code goes in as the event's native scan code. sendEvent delivers
        // straight to the button and returns when it has been handled, so a test can check the
        // result on the next line without running the event loop.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, keyCode, 0, 0, text, autoRepeat);
        QApplication::sendEvent(button, &event);
    }
    void startRecording() {
        // A click toggles, so this may only be called while the button is idle. A failed ASSERT
        // ends this helper but not the test that called it.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(button->isRecording());
    }

    // The window owns the button as its child; this pointer only borrows it, and dangles once a
    // test deletes the button.
    HotKeyRecorderButton* button = nullptr;
    QLineEdit* other = nullptr;
    int beeps = 0;
    bool accepts = true;
    std::vector<GlobalHotKey> proposals;
    std::vector<bool> reported;
    // Last: the button reports the end of a recording into the fields above while it goes.
    QWidget window;
};

TEST_F(HotKeyRecorderButtonTest, StartsShowingTheDefaultShortcutWithItsTexts) {
    EXPECT_EQ(button->shortcut(), GlobalHotKey::defaultShortcut());
    EXPECT_EQ(button->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Click, then type a keyboard shortcut"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Focus search keyboard shortcut"));
    EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Click, then type a keyboard shortcut. Press Escape to cancel."));
    EXPECT_FALSE(button->isChecked());
}

TEST_F(HotKeyRecorderButtonTest, AClickStartsRecordingWithFocusAndASecondClickEndsIt) {
    // Focus starts elsewhere, so the hasFocus check below shows that the click itself moved it.
    other->setFocus();
    startRecording();
    EXPECT_EQ(button->text(), prompt);
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->hasFocus());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isRecording());
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    EXPECT_TRUE(proposals.empty());
}

struct RecordedKeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // The proposal it makes; none: nothing reaches the owner.
    std::optional<GlobalHotKey> proposal;
    // Whether the recording must go on after the key. It does for a beep or a lone modifier and
    // ends for a cancel or an accepted proposal.
    bool stillRecording;
    int beeps;
};

TEST_F(HotKeyRecorderButtonTest, EachKeyWhileRecordingCancelsProposesOrBeeps) {
    // The same code goes with each key in the table, so a matching proposal shows that its code
    // was taken from the event and not worked out from the Qt key.
    const quint32 keyCode = 57;
    const std::vector<RecordedKeyCase> cases{
        {"Escape alone cancels", Qt::Key_Escape, Qt::NoModifier, std::nullopt, false, 0},
        {"Super+Escape is proposed", Qt::Key_Escape, Qt::MetaModifier,
         GlobalHotKey{keyCode, GlobalHotKey::Modifiers{Member::command}, QStringLiteral("Esc")}, false, 0},
        {"Ctrl+Escape is proposed", Qt::Key_Escape, Qt::ControlModifier,
         GlobalHotKey{keyCode, GlobalHotKey::Modifiers{Member::control}, QStringLiteral("Esc")}, false, 0},
        {"a letter alone beeps", Qt::Key_K, Qt::NoModifier, std::nullopt, true, 1},
        {"keypad flag alone is no modifier", Qt::Key_5, Qt::KeypadModifier, std::nullopt, true, 1},
        {"Shift+letter is proposed with shift only", Qt::Key_K, Qt::ShiftModifier,
         GlobalHotKey{keyCode, GlobalHotKey::Modifiers{Member::shift}, QStringLiteral("K")}, false, 0},
        {"all four modifiers", Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         GlobalHotKey{keyCode, GlobalHotKey::Modifiers(15), QStringLiteral("F5")}, false, 0},
        {"a key without a name beeps", Qt::Key_Print, Qt::ControlModifier, std::nullopt, true, 1},
        {"a lone modifier press is part of a combination", Qt::Key_Shift, Qt::ShiftModifier, std::nullopt, true, 0},
    };
    for (const RecordedKeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one button, so an accepted proposal stays on as the shortcut of the
        // cases after it. "Escape alone" finds the default here, while "a letter alone" finds
        // Ctrl+Esc, left by the case before it.
        const GlobalHotKey before = button->shortcut();
        proposals.clear();
        reported.clear();
        beeps = 0;
        startRecording();
        press(test.key, test.modifiers, keyCode);
        EXPECT_EQ(button->isRecording(), test.stillRecording);
        EXPECT_EQ(beeps, test.beeps);
        if (test.proposal) {
            // Fatal, because front() on an empty vector is undefined.
            ASSERT_EQ(proposals.size(), 1U);
            EXPECT_EQ(proposals.front(), *test.proposal);
            EXPECT_EQ(button->shortcut(), *test.proposal);
            EXPECT_EQ(button->text(), HotKeyRecorderButton::shortcutText(*test.proposal));
        } else {
            EXPECT_TRUE(proposals.empty());
            EXPECT_EQ(button->shortcut(), before);
            // Without a proposal the text is either still the prompt or, after the cancel, the
            // shortcut from before the recording.
            EXPECT_EQ(button->text(), test.stillRecording ? prompt : HotKeyRecorderButton::shortcutText(before));
        }
        // Cases that beep or ignore the key are still recording here. Without this stop, the click
        // that opens the next case would end the old recording instead of starting a new one. It
        // also lets one check of the reports serve all cases: one start, one end.
        if (button->isRecording()) button->stopRecording();
        EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    }
}

TEST_F(HotKeyRecorderButtonTest, KeyRepeatsAreIgnoredAndTheFirstPressCounts) {
    // An accepted first press would end the recording, and the repeats would then reach an idle
    // button. Refusing keeps it recording, so three presses giving one proposal and one beep shows
    // that the two repeats were dropped.
    accepts = false;
    startRecording();
    press(Qt::Key_J, Qt::ControlModifier, 44);
    press(Qt::Key_J, Qt::ControlModifier, 44, true);
    press(Qt::Key_J, Qt::ControlModifier, 44, true);
    EXPECT_EQ(proposals.size(), 1U);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(button->isRecording());
}

TEST_F(HotKeyRecorderButtonTest, ARefusedProposalBeepsAndKeepsRecordingWithThePreviousShortcut) {
    accepts = false;
    startRecording();
    press(Qt::Key_G, Qt::ControlModifier | Qt::AltModifier, 42);
    ASSERT_EQ(proposals.size(), 1U);
    EXPECT_EQ(proposals.front(), (GlobalHotKey{42, GlobalHotKey::Modifiers{Member::control, Member::option}, QStringLiteral("G")}));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(button->isRecording());
    EXPECT_EQ(button->text(), prompt);
    // A refused shortcut reaches the owner but is not stored in the button.
    EXPECT_EQ(button->shortcut(), GlobalHotKey::defaultShortcut());
    // The next try is taken.
    accepts = true;
    press(Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, 43);
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+H"));
    // Two tries within one recording still report a single start and a single end; the refusal in
    // between reports nothing.
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(HotKeyRecorderButtonTest, WithoutAnOwnerEveryProposalIsRefused) {
    // An empty function takes the place of the fixture's callback. The button has to check for
    // that, as calling an empty std::function throws, and it treats the missing answer as a no.
    button->setShouldAcceptShortcut({});
    startRecording();
    press(Qt::Key_G, Qt::ControlModifier, 42);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(button->isRecording());
}

TEST_F(HotKeyRecorderButtonTest, TabAndShiftTabAreRecordedInsteadOfMovingTheFocus) {
    startRecording();
    // Qt delivers Shift+Tab as Key_Backtab. The proposal must name the key Tab and carry Shift as
    // the modifier.
    press(Qt::Key_Backtab, Qt::ShiftModifier, 23);
    EXPECT_TRUE(button->hasFocus());
    ASSERT_EQ(proposals.size(), 1U);
    EXPECT_EQ(proposals.front(), (GlobalHotKey{23, GlobalHotKey::Modifiers{Member::shift}, QStringLiteral("Tab")}));
}

TEST_F(HotKeyRecorderButtonTest, LosingFocusEndsTheRecording) {
    startRecording();
    other->setFocus();
    EXPECT_FALSE(button->isRecording());
    EXPECT_EQ(button->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    EXPECT_TRUE(proposals.empty());
}

TEST_F(HotKeyRecorderButtonTest, DestroyingTheButtonWhileRecordingReportsTheEnd) {
    startRecording();
    // The button's destructor takes it out of the window's children, so the window does not delete
    // it a second time. The last report still arrives because the connection's context object is
    // the window, which is alive.
    delete button;
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(HotKeyRecorderButtonTest, HidingTheButtonWhileRecordingReportsTheEnd) {
    startRecording();
    // Only the window is hidden; the button goes with it as a child, and that alone must end the
    // recording.
    window.hide();
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(HotKeyRecorderButtonTest, TheOwnersChangeDuringARecordingShowsOnceItEnds) {
    startRecording();
    const GlobalHotKey changed{40, GlobalHotKey::Modifiers{Member::control}, QStringLiteral("D")};
    button->setShortcut(changed);
    // The new value counts at once; only the text waits, since the prompt must stay while keys are
    // being recorded.
    EXPECT_EQ(button->shortcut(), changed);
    EXPECT_EQ(button->text(), prompt);
    // Cancelling goes back to the shortcut held now, Ctrl+D, and not to the one that was there
    // when the recording began.
    press(Qt::Key_Escape, Qt::NoModifier, 9);
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+D"));
}

TEST_F(HotKeyRecorderButtonTest, WhileRecordingTheWindowsShortcutsDoNotFire) {
    // Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut. A
    // widget that accepts it gets the key as an ordinary press, and the shortcut does not fire.
    QKeyEvent idle(QEvent::ShortcutOverride, Qt::Key_Comma, Qt::ControlModifier);
    // Events are created accepted. Clearing the flag first means that an accepted event afterwards
    // can only be the work of a widget that handled it.
    idle.ignore();
    QApplication::sendEvent(button, &idle);
    EXPECT_FALSE(idle.isAccepted());
    startRecording();
    QKeyEvent recording(QEvent::ShortcutOverride, Qt::Key_Comma, Qt::ControlModifier);
    recording.ignore();
    QApplication::sendEvent(button, &recording);
    EXPECT_TRUE(recording.isAccepted());
}

} // namespace
} // namespace glimmerdeck::ui
