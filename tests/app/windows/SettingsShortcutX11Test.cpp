// The Settings window's shortcut row with the real hot-key service on a private X server, typed for
// real through XTEST: recording suspends Alt+Shift+F; a combination another X client holds is refused
// by the server, the recorder keeps recording and the row says so in red; Escape registers Alt+Shift+F
// again (it fires again) and the description returns; a free combination is taken and then fires.
// The test runs again as a child of itself on the X server, where the window gets real key events.
#include "app/desktop/GlobalHotKeyService.h"
#include "app/windows/SettingsWindowPresenter.h"
#include "core/Settings.h"
#include "platform/hotkey/X11GlobalHotKeyBackend.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbDisplay.h"
#include "ui/actions/ConfirmationPresenter.h"
#include "ui/settings/HotKeyRecorderButton.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/widgets/LabelColors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <xcb/xproto.h>
#include <X11/keysym.h>

namespace glimmerdeck::app {
namespace {

using platform::GlobalHotKey;
using test::waitUntil;

// Set in the child that runs on the X server.
const char* const settingsShortcutChildVariable = "GLIMMERDECK_TEST_SETTINGS_SHORTCUT_CHILD";

constexpr std::uint32_t kSpaceKeysym = ' ';

// Alerts are not part of this row.
class NoConfirmations final : public ui::ConfirmationPresenter {
public:
    void present(Alert, Answer) override {}
};

class SettingsShortcutX11Test : public test::TempRootTest {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(settingsShortcutChildVariable)) GTEST_SKIP() << "run on an X server by SettingsShortcutX11.*";
        TempRootTest::SetUp();
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet(settingsShortcutChildVariable)) TempRootTest::TearDown();
    }
};

TEST_F(SettingsShortcutX11Test, ATakenCombinationIsRefusedInRedAndEndingTheRecordingRegistersThePreviousOne) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::XTestKeyboard keyboard(qgetenv("DISPLAY"));
    ASSERT_TRUE(keyboard.isConnected());
    const auto key = [&](std::uint32_t keysym) {
        const std::uint8_t code = keyboard.keyCodeOf(keysym);
        EXPECT_NE(code, 0) << keysym;
        return code;
    };
    const std::uint8_t control = key(XK_Control_L), alt = key(XK_Alt_L), shift = key(XK_Shift_L);
    // The other client holds Ctrl+Alt+K with Caps Lock on: the plain press still reaches the window,
    // and the app's grab, which takes every lock state, is refused by the server.
    ASSERT_TRUE(keyboard.grab(key('k'), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));

    int actions = 0;
    GlobalHotKeyService service(std::make_shared<Settings>(path(QStringLiteral("defaults.ini"))),
                                platform::makeX11GlobalHotKeyBackend(&GlobalHotKeyService::handleHotKeyEvent),
                                [&actions] { ++actions; });
    service.start();
    ASSERT_EQ(service.errorMessage(), std::nullopt);

    int beeps = 0;
    ui::SettingsView::Dependencies dependencies;
    dependencies.hotKey = SettingsWindowPresenter::hotKeyActions(&service);
    dependencies.confirmations = std::make_shared<NoConfirmations>();
    dependencies.beep = [&beeps] { ++beeps; };
    ui::SettingsWindow window(std::move(dependencies));
    ui::SettingsView& view = window.view();
    SettingsWindowPresenter::followHotKeys(&view, &service);
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ui::HotKeyRecorderButton* recorder = view.recorder();
    recorder->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(waitUntil([&] { return recorder->hasFocus(); }));

    // Alt+Shift+F works before anything is recorded.
    keyboard.type({alt, shift, key('f')});
    ASSERT_TRUE(waitUntil([&] { return actions == 1; }));

    // Space presses the focused recorder: recording, the shortcut suspended.
    keyboard.type({key(kSpaceKeysym)});
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording(); }));
    EXPECT_EQ(recorder->text(), QStringLiteral("Type shortcut\u2026"));
    const auto& started = std::get<GlobalHotKeyService::Started>(service.lifecycle());
    EXPECT_EQ(started.mode, GlobalHotKeyService::ShortcutMode::recording);
    EXPECT_TRUE(std::holds_alternative<GlobalHotKeyService::Unregistered>(started.registration));

    keyboard.type({control, alt, key('k')});
    ASSERT_TRUE(waitUntil([&] { return beeps == 1; }));
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(service.shortcut(), GlobalHotKey::defaultShortcut());
    EXPECT_TRUE(view.shortcutFailureLine()->isVisible());
    EXPECT_FALSE(view.shortcutDescription()->isVisible());
    EXPECT_EQ(view.shortcutFailureText()->text(), QStringLiteral("That shortcut is already in use. Choose another."));
    EXPECT_EQ(view.shortcutFailureText()->palette().color(QPalette::WindowText),
              ui::labelColors::destructive(view.palette()));

    // Escape ends the recording: Alt+Shift+F is registered again and the description is back.
    keyboard.type({key(XK_Escape)});
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(recorder->text(), QStringLiteral("Alt+Shift+F"));
    EXPECT_FALSE(view.shortcutFailureLine()->isVisible());
    EXPECT_TRUE(view.shortcutDescription()->isVisible());
    keyboard.type({alt, shift, key('f')});
    ASSERT_TRUE(waitUntil([&] { return actions == 2; }));

    // A free combination is taken at once, fires, and the default can be restored.
    keyboard.type({key(kSpaceKeysym)});
    ASSERT_TRUE(waitUntil([&] { return recorder->isRecording(); }));
    keyboard.type({control, alt, key('j')});
    ASSERT_TRUE(waitUntil([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(recorder->text(), QStringLiteral("Ctrl+Alt+J"));
    EXPECT_EQ(service.shortcut(), (GlobalHotKey{key('j'), GlobalHotKey::Modifiers{GlobalHotKey::Modifiers::control,
                                                                                    GlobalHotKey::Modifiers::option},
                                                QStringLiteral("J")}));
    EXPECT_TRUE(view.restoreDefaultButton()->isEnabled());
    keyboard.type({control, alt, key('j')});
    ASSERT_TRUE(waitUntil([&] { return actions == 3; }));
    view.restoreDefaultButton()->click();
    EXPECT_EQ(service.shortcut(), GlobalHotKey::defaultShortcut());
    EXPECT_FALSE(view.restoreDefaultButton()->isEnabled());
    service.stop();
}

// Starts the test above on a private X server.
TEST(SettingsShortcutX11, RunsWithRealKeyEventsOnAnXServer) {
    const std::unique_ptr<test::XvfbDisplay> xvfb = test::XvfbDisplay::start();
    if (!xvfb) GTEST_SKIP() << test::XvfbDisplay::skipReason().toStdString();
    const auto run = xvfb->runThisProgram(settingsShortcutChildVariable, QStringLiteral("SettingsShortcutX11Test.*"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << run.output.toStdString();
}

} // namespace
} // namespace glimmerdeck::app
