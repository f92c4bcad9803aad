// The main window's sidebar, menu bar, Settings window and quitting, as a person goes through them in the
// real app on a display with a window manager. What a step leads to is read from outside: the windows on
// screen and their titles, the files the app wrote.
#include "journeys/MainWindowJourneyTest.h"

#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// Where a person clicks in the Settings window and the questions, from the top-left corner of each
// one's client area.
constexpr QPoint kGeneralTab{47, 13};
constexpr QPoint kAssistantsTab{144, 13};
constexpr QPoint kDiagnosticsTab{253, 13};
constexpr QPoint kShortcutRecorder{445, 84};
constexpr QPoint kExportBundle{478, 110};
constexpr QPoint kDeleteAllData{475, 296};
constexpr QPoint kDeleteAllDataAnswer{232, 174};
constexpr QPoint kQuitAnyway{140, 162};

// The menu bar and the sidebar, from the main window's corner.
constexpr QPoint kAppMenu{50, 8};
constexpr QPoint kFileMenu{113, 8};
constexpr QPoint kAboutItem{93, 30};
constexpr QPoint kSettingsItem{64, 120};
constexpr QPoint kQuitItem{88, 144};
constexpr QPoint kOpenGlimmerdeckItem{185, 30};
constexpr QPoint kAllScreenshotsRow{89, 133};
constexpr QPoint kPhotosRow{84, 161};
constexpr QPoint kLoadOlder{79, 209};
constexpr QPoint kClipboardSwitch{229, 243};
constexpr QPoint kDesktopSwitch{229, 305};
constexpr QPoint kAddFolder{81, 334};
constexpr QPoint kSupportButton{231, 71};

const QString kSettings = QStringLiteral("Settings");
const QString kDeleteQuestion = QStringLiteral("Delete All Glimmerdeck Data?");
const QString kQuitQuestion = QStringLiteral("Glimmerdeck is still processing screenshots");

using WindowJourneyTest = MainWindowJourneyTest;

TEST_F(WindowJourneyTest, TheSidebarsRowsSwitchesAndPanelsAnswerAndCancel) {
    startSetUp();
    // Pop-ups (the support form) carry the app's name, as its main window does.
    const auto popUps = [&] { return screen->windowTitles().count(kMainWindow); };

    for (const QPoint row : {kPhotosRow, kAllScreenshotsRow, kLoadOlder}) clickOverMain(row);
    grab(QStringLiteral("sidebar-rows.png"));
    press({XK_Escape}); // Load Older's choices
    waitForStillScreen(3s);

    // The Desktop switch asks first; Escape leaves it off.
    waitForStillScreen(3s);
    clickOverMain(kDesktopSwitch);
    ASSERT_TRUE(windowShown(QStringLiteral("Use Desktop Screenshots")));
    ASSERT_TRUE(focused(QStringLiteral("Use Desktop Screenshots")));
    grab(QStringLiteral("sidebar-desktop-question.png"));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(QStringLiteral("Use Desktop Screenshots")));

    // Add Folder… opens the folder panel; Escape cancels it and no folder is added.
    const QByteArray settingsBefore = readFile(home->settingsFile());
    waitForStillScreen(3s);
    clickOverMain(kAddFolder);
    ASSERT_TRUE(windowShown(QStringLiteral("Find Directory")));
    ASSERT_TRUE(focused(QStringLiteral("Find Directory")));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(QStringLiteral("Find Directory")));
    EXPECT_EQ(readFile(home->settingsFile()), settingsBefore);

    // The support form opens beside its button and closes with Escape.
    const int before = popUps();
    clickOverMain(kSupportButton);
    ASSERT_TRUE(eventually([&] { return popUps() > before; }, 20s)) << "the support form did not open";
    grab(QStringLiteral("sidebar-support-form.png"));
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return popUps() == before; }, 20s)) << "Escape left the support form open";

    // The clipboard switch is stored at once, both ways (its folder then joins the list, above Add Folder…).
    const auto capturesCopiedImages = [&] {
        return Settings(home->settingsFile()).boolValue(QStringLiteral("CaptureCopiedImages")).value_or(false);
    };
    const bool capturing = capturesCopiedImages();
    clickOverMain(kClipboardSwitch);
    ASSERT_TRUE(eventually([&] { return capturesCopiedImages() != capturing; }, 20s)) << "the clipboard switch was not stored";
    clickOverMain(kClipboardSwitch);
    ASSERT_TRUE(eventually([&] { return capturesCopiedImages() == capturing; }, 20s));
    ASSERT_TRUE(windowShown(kMainWindow));
}

TEST_F(WindowJourneyTest, TheMenuBarOpensAboutSettingsAndTheWindowAndQuits) {
    startSetUp();
    const int windowsBefore = screen->windowTitles().size();

    clickOverMain(kAppMenu);
    grab(QStringLiteral("menu-app.png"));
    clickOverMain(kAboutItem);
    ASSERT_TRUE(eventually([&] { return screen->windowTitles().size() > windowsBefore; }, 20s)) << "About showed no window";
    grab(QStringLiteral("menu-about.png"));
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return screen->windowTitles().size() == windowsBefore; }, 20s)) << "Escape left About open";

    clickOverMain(kAppMenu);
    clickOverMain(kSettingsItem);
    ASSERT_TRUE(windowShown(kSettings));
    ASSERT_TRUE(focused(kSettings));
    press({XK_Alt_L, XK_F4}); // the window manager's close
    ASSERT_TRUE(windowGone(kSettings));

    clickOverMain(kFileMenu);
    grab(QStringLiteral("menu-file.png"));
    clickOverMain(kOpenGlimmerdeckItem);
    ASSERT_TRUE(windowShown(kMainWindow));

    // Nothing left to process: Quit ends the app at once.
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s));
    waitForStillScreen(3s);
    clickOverMain(kAppMenu);
    pointer->click(mainCorner + kQuitItem); // the app then ends
    EXPECT_TRUE(app->waitForExit(60s).has_value());
}

TEST_F(WindowJourneyTest, SettingsTabsExportTheBundleAndDeleteAllDataLeadsToTheNextFirstRun) {
    startSetUp();
    press({XK_Control_L, XK_comma});
    ASSERT_TRUE(windowShown(kSettings));
    ASSERT_TRUE(focused(kSettings));
    grab(QStringLiteral("settings-general.png"));

    // The shortcut recorder records until Escape cancels it; the shortcut stays.
    clickIn(kSettings, kShortcutRecorder);
    press({XK_Escape});
    ASSERT_TRUE(windowShown(kSettings));

    clickIn(kSettings, kAssistantsTab);
    grab(QStringLiteral("settings-assistants.png"));
    clickIn(kSettings, kDiagnosticsTab);
    clickIn(kSettings, kExportBundle);
    const QDir downloads(home->home() + QStringLiteral("/Downloads"));
    ASSERT_TRUE(eventually([&] { return !downloads.entryList({QStringLiteral("Glimmerdeck-Diagnostics-*.zip")}).isEmpty(); }, 30s))
        << "no support bundle in Downloads";
    grab(QStringLiteral("settings-diagnostics.png"));

    // Delete All Data asks first; Escape keeps everything.
    clickIn(kSettings, kGeneralTab);
    clickIn(kSettings, kDeleteAllData);
    ASSERT_TRUE(windowShown(kDeleteQuestion));
    ASSERT_TRUE(focused(kDeleteQuestion));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kDeleteQuestion));
    ASSERT_TRUE(QFileInfo::exists(home->cacheDatabase()));

    // Confirmed, the app deletes what it made and quits; the screenshots stay, and the next launch is a first run.
    clickIn(kSettings, kDeleteAllData);
    ASSERT_TRUE(windowShown(kDeleteQuestion));
    pointer->click(screen->window(kDeleteQuestion)->topLeft() + kDeleteAllDataAnswer); // the app then ends
    EXPECT_EQ(app->waitForExit(120s), std::optional<int>(0)) << app->output().right(4000).toStdString();
    EXPECT_FALSE(QFileInfo::exists(home->cacheDatabase()));
    EXPECT_EQ(QDir(home->screenshotsFolder()).entryList(QDir::Files).size(), 6);
    EXPECT_FALSE(Settings(home->settingsFile()).boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false));
    restartApp();
    ASSERT_TRUE(windowShown(kMainWindow));
    grab(QStringLiteral("settings-next-first-run.png"));
    EXPECT_FALSE(Settings(home->settingsFile()).boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false));
}

TEST_F(WindowJourneyTest, QuittingWhileProcessingAsksAndKeepsProcessingOrQuits) {
    // Enough busy screens that their recognition is still under way when the person quits.
    startSetUp({.screenshotCount = 36, .busyScreens = true, .debugLog = true});
    // Quit once recognition is surely under way: some screenshots' text is in, not all.
    ASSERT_TRUE(eventually([&] { return recognisedTexts() > 0; }, 120s)) << "no screenshot's text was recognised";
    ASSERT_LT(recognisedTexts(), home->screenshots().size()) << "every screenshot was processed before the person quit";
    grab(QStringLiteral("quit-before.png"));
    press({XK_Control_L, XK_q});
    ASSERT_TRUE(windowShown(kQuitQuestion));
    ASSERT_TRUE(focused(kQuitQuestion));
    grab(QStringLiteral("quit-question.png"));
    press({XK_Escape}); // Keep Processing
    ASSERT_TRUE(windowGone(kQuitQuestion));
    ASSERT_TRUE(windowShown(kMainWindow));
    ASSERT_TRUE(healthy());

    ASSERT_TRUE(focused(kMainWindow));
    press({XK_Control_L, XK_q});
    ASSERT_TRUE(windowShown(kQuitQuestion));
    pointer->click(screen->window(kQuitQuestion)->topLeft() + kQuitAnyway); // the app then ends
    EXPECT_EQ(app->waitForExit(60s), std::optional<int>(0)) << app->output().right(4000).toStdString();
}

} // namespace
} // namespace glimmerdeck::journeys
