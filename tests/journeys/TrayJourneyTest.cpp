// The app's item in the desktop's system tray, as a person uses it in the real app: a panel from Debian
// hosts it, a click shows and hides the window, and its menu's items open the window, open Settings and
// quit. What a step leads to is read from outside: the windows on screen, the app's end.
#include "journeys/MainWindowJourneyTest.h"

#include <QStandardPaths>

#include <thread>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;


// The menu's items, up from its bottom edge (entries of a model download come first, above them).
constexpr int kQuitAboveBottom = 12;
constexpr int kSettingsAboveBottom = 78;
constexpr int kOpenAboveBottom = 102;
constexpr int kItemsFromLeft = 86;

class TrayJourneyTest : public MainWindowJourneyTest {
protected:
    void SetUp() override {
        MainWindowJourneyTest::SetUp();
        if (HasFatalFailure()) return;
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        ASSERT_FALSE(trayer.isEmpty()) << "trayer is not installed (tools/install-deps installs it)";
        startDesktopProgram(panel, trayer,
                            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("right"),
                             QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
                             QStringLiteral("--SetDockType"), QStringLiteral("true")});
        ASSERT_TRUE(panel.waitForStarted(10000)) << panel.errorString().toStdString();
    }

    // The app's icon in the panel: the panel's middle once the icon made it wider than its own edges.
    std::optional<QPoint> trayIcon() const {
        for (const auto& [title, frame] : screen->windows())
            if (title == QStringLiteral("panel") && frame.width() >= 20) return frame.center();
        return std::nullopt;
    }
    // The app's main window, or the small window of its tray menu (both carry its name).
    std::optional<QRect> appWindow(bool menu) const {
        for (const auto& [title, frame] : screen->windows())
            if (title == kMainWindow && (frame.width() < 600) == menu) return frame;
        return std::nullopt;
    }
    void clickIcon(std::uint8_t button = 1) {
        // Clicks further apart than a double click: the second of a double click does not toggle back.
        std::this_thread::sleep_for(700ms);
        pointer->click(*trayIcon(), button);
        ASSERT_TRUE(healthy());
    }
    void chooseFromMenu(int aboveBottom) {
        // A busy app may let the release that follows the press close the menu it opened: a person
        // clicks again.
        for (int attempt = 0; attempt < 3 && !appWindow(true); ++attempt) {
            clickIcon(3);
            eventually([&] { return appWindow(true).has_value(); }, 5s);
        }
        ASSERT_TRUE(appWindow(true).has_value()) << "the tray menu did not open";
        // The menu is refilled while open when a model download's entries come or go: a person clicks
        // once it holds its size.
        std::optional<QRect> menu;
        ASSERT_TRUE(eventually([&] {
            const std::optional<QRect> before = appWindow(true);
            waitForStillScreen(1s);
            menu = appWindow(true);
            return menu && menu == before;
        }, 20s)) << "the tray menu did not hold still";
        pointer->click(QPoint(menu->left() + kItemsFromLeft, menu->bottom() + 1 - aboveBottom));
        ASSERT_TRUE(healthy());
    }
};

TEST_F(TrayJourneyTest, ItsClickShowsAndHidesTheWindowAndItsMenuOpensSettingsTheWindowAndQuits) {
    startSetUp();
    ASSERT_TRUE(eventually([&] { return trayIcon().has_value(); }, 30s)) << "the app put no icon in the panel";

    // A click on the icon hides the window, the next shows it again.
    clickIcon();
    ASSERT_TRUE(eventually([&] { return !appWindow(false); }, 20s)) << "the click left the window shown";
    clickIcon();
    ASSERT_TRUE(eventually([&] { return appWindow(false).has_value(); }, 20s)) << "the click did not bring the window back";

    // The menu's Settings…, then its Open Glimmerdeck for a hidden window.
    chooseFromMenu(kSettingsAboveBottom);
    ASSERT_TRUE(windowShown(kSettings));
    grab(QStringLiteral("tray-settings.png"));
    press({XK_Alt_L, XK_F4});
    ASSERT_TRUE(windowGone(kSettings));
    clickIcon();
    ASSERT_TRUE(eventually([&] { return !appWindow(false); }, 20s));
    chooseFromMenu(kOpenAboveBottom);
    ASSERT_TRUE(eventually([&] { return appWindow(false).has_value(); }, 20s)) << "Open Glimmerdeck showed no window";

    // Quit, once nothing is left to process, ends the app.
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s));
    chooseFromMenu(kQuitAboveBottom);
    EXPECT_EQ(app->waitForExit(60s), std::optional<int>(0)) << app->output().right(4000).toStdString();
}

} // namespace
} // namespace glimmerdeck::journeys
