#pragma once

#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/DisplayObserver.h"
#include "support/PrivateDBusDaemon.h"
#include "support/TempRoot.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"
#include "support/XvfbDisplay.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace glimmerdeck::journeys {

// A person's session for the real app of this build (sanitizers on in the test build): a private X
// server with openbox managing its windows, a private session bus, and a private home with a few
// screenshots of real text. The app is driven with real input events through XTEST and watched from
// outside: after every step it must still run, its sanitizers must have reported nothing, and the
// window the step leads to must be on screen. On failure the screen lands in GLIMMERDECK_GRAB_DIR (when
// set) and the app's last output is printed.
class JourneyTest : public test::TempRootTest {
protected:
    static constexpr QSize kScreenSize{1440, 900};
    static const QString kMainWindow;

    void SetUp() override;
    void TearDown() override;

    // A home with a finished set-up (unless the options ask for a first run) in this test's root, and
    // the app started on it once `beforeLaunch` has put what else the person has there; returns once a
    // window of the app is on screen.
    void startApp(test::AppHome::Options options, const std::function<void()>& beforeLaunch = {});
    // Records in the home's settings that the person has met the naming introduction, so that a launch
    // opens on the gallery rather than that sheet (call it from startApp's `beforeLaunch`).
    void markNamingIntroductionSeen() const;
    // The app of the same home again, after it ended.
    void restartApp();
    // Starts one of the desktop's own programs (a window manager, a panel) on this test's display and bus.
    void startDesktopProgram(QProcess& process, const QString& program, const QStringList& arguments);

    // `folder` is among the folders the home's settings hold as the person's saved folder bookmarks.
    bool watches(const QString& folder) const;
    // The app runs and its sanitizers have reported nothing.
    testing::AssertionResult healthy() const;
    // Polls `done` while the app is healthy, until it holds or `timeout` passed; the test's own services
    // on the session bus answer meanwhile.
    testing::AssertionResult eventually(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    testing::AssertionResult windowShown(const QString& title) const;
    testing::AssertionResult windowGone(const QString& title) const;
    testing::AssertionResult focused(const QString& title) const;

    // A click at `offset` from the top-left corner of the window titled `title` (its client area, inside
    // the window manager's frame), once that window is on screen; then the app must be healthy.
    void clickIn(const QString& title, QPoint offset);
    // The grey level of the screen at `offset` in the window titled `title` (0 black, 255 white).
    int greyIn(const QString& title, QPoint offset) const;
    // The keys together, as a chord, to the focused window.
    void press(std::initializer_list<std::uint32_t> keysyms);

    // Returns once the screen has held still for a moment (an animation over), or after `timeout`.
    void waitForStillScreen(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Saves the screen as `name` in GLIMMERDECK_GRAB_DIR, when that is set.
    void grab(const QString& name) const;
    static QByteArray readFile(const QString& path);
    static void writeFile(const QString& path, const QByteArray& bytes);

    std::unique_ptr<test::XvfbDisplay> xvfb;
    std::unique_ptr<test::PrivateDBusDaemon> bus;
    QProcess windowManager;
    QProcess panel; // a system tray's, for the journeys that need one
    std::unique_ptr<test::XTestKeyboard> keyboard;
    std::unique_ptr<test::XTestPointer> pointer;
    std::unique_ptr<test::DisplayObserver> screen;
    std::optional<test::AppHome> home;
    std::unique_ptr<test::AppProcess> app;
};

} // namespace glimmerdeck::journeys
