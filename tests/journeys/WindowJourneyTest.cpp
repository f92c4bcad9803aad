// The main window's sidebar, menu bar, Settings window and quitting, as a person goes through them in the
// real app on a display with a window manager. What a step leads to is read from outside: the windows on
// screen and their titles, the files the app wrote.
#include "journeys/MainWindowJourneyTest.h"

#include "core/Settings.h"

#include <QDir>
#include <QFile>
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
constexpr QPoint kRestoreDefaultShortcut{518, 84};
constexpr QPoint kExportBundle{478, 110};
constexpr QPoint kDeleteAllData{475, 296};
constexpr QPoint kDeleteAllDataAnswer{232, 174};
constexpr QPoint kQuitAnyway{140, 162};

// The menu bar and the sidebar, from the main window's corner.
constexpr QPoint kAppMenu{50, 8};
constexpr QPoint kFileMenu{113, 8};
constexpr QPoint kAboutItem{87, 11};
constexpr QPoint kSettingsItem{58, 101};
constexpr QPoint kQuitItem{82, 125};
constexpr QPoint kOpenGlimmerdeckItem{85, 11};
constexpr QPoint kAllScreenshotsRow{89, 133};
constexpr QPoint kPhotosRow{84, 161};
constexpr QPoint kLoadOlder{79, 209};
constexpr QPoint kClipboardSwitch{229, 243};
constexpr QPoint kDesktopSwitch{229, 305};
constexpr QPoint kAddFolder{81, 334};
constexpr QPoint kWatchedFolderRow{81, 334}; // the first watched folder's, where Add Folder… was
constexpr QPoint kFolderMenuRename{90, 10};
constexpr QPoint kFolderMenuAutomaticNaming{141, 32};
constexpr QPoint kFolderMenuRemove{77, 78};
constexpr QPoint kSupportButton{231, 71};

const QString kAbout = QStringLiteral("About Glimmerdeck");
const QString kDeleteQuestion = QStringLiteral("Delete All Glimmerdeck Data?");
const QString kUseDesktopQuestion = QStringLiteral("Use Desktop Screenshots");
const QString kStopDesktopQuestion = QStringLiteral("Stop Using Desktop?");
const QString kRemoveFolderQuestion = QStringLiteral("Remove Folder?");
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
    ASSERT_TRUE(windowShown(kUseDesktopQuestion));
    ASSERT_TRUE(focused(kUseDesktopQuestion));
    grab(QStringLiteral("sidebar-desktop-question.png"));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kUseDesktopQuestion));

    // Add Folder… opens the folder panel; Escape cancels it and no folder is added.
    // The folders only: the app may save other keys meanwhile (its first load ending, say).
    const auto savedFolders = [this] {
        return Settings(home->settingsFile()).dataListValue(QStringLiteral("SavedFolderBookmarks"));
    };
    const auto foldersBefore = savedFolders();
    waitForStillScreen(3s);
    clickOverMain(kAddFolder);
    ASSERT_TRUE(windowShown(QStringLiteral("Find Directory")));
    ASSERT_TRUE(focused(QStringLiteral("Find Directory")));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(QStringLiteral("Find Directory")));
    EXPECT_EQ(savedFolders(), foldersBefore);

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

TEST_F(WindowJourneyTest, AWatchedFoldersMenuNamesItsScreenshotsAndRemovesItAfterItsQuestion) {
    // One of the screenshots lies in the watched folder.
    QString shots;
    QString kept;
    startSetUp({.screenshotCount = 3, .watchedFolders = {QStringLiteral("Shots")}}, [&] {
        shots = home->home() + QStringLiteral("/Shots");
        const test::HomeScreenshot& moved = home->screenshots().front();
        kept = shots + QLatin1Char('/') + moved.fileName;
        ASSERT_TRUE(QFile::rename(moved.path, kept));
    });
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s));
    const auto watchedFolders = [&] { return Settings(home->settingsFile()).dataListValue(QStringLiteral("SavedFolderBookmarks")).value_or(QList<QByteArray>()); };
    const QList<QByteArray> watched = watchedFolders();
    ASSERT_EQ(watched.size(), 1);
    const auto openMenu = [&] {
        waitForStillScreen(3s);
        pointer->click(mainCorner + kWatchedFolderRow, 3);
        ASSERT_TRUE(healthy());
        waitForStillScreen(3s);
    };

    // The naming switch, then "Rename Screenshots": the folder's file is named after its text.
    openMenu();
    grab(QStringLiteral("sidebar-folder-menu.png"));
    clickMenuItem(kFolderMenuAutomaticNaming);
    openMenu();
    clickMenuItem(kFolderMenuRename);
    ASSERT_TRUE(eventually([&] { return !QFile::exists(kept); }, 30s)) << "the folder's screenshot was not renamed";
    EXPECT_EQ(QDir(shots).entryList(QDir::Files).size(), 1);

    // "Remove Folder…" asks first: Escape keeps the folder; Remove stops watching it, and its files stay.
    openMenu();
    clickMenuItem(kFolderMenuRemove);
    ASSERT_TRUE(windowShown(kRemoveFolderQuestion));
    ASSERT_TRUE(focused(kRemoveFolderQuestion));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kRemoveFolderQuestion));
    EXPECT_EQ(watchedFolders(), watched);
    openMenu();
    clickMenuItem(kFolderMenuRemove);
    ASSERT_TRUE(windowShown(kRemoveFolderQuestion));
    press({XK_Shift_L, XK_Tab}); // Cancel has the focus
    press({XK_space});
    ASSERT_TRUE(windowGone(kRemoveFolderQuestion));
    ASSERT_TRUE(eventually([&] { return watchedFolders().isEmpty(); }, 20s)) << "the folder is still watched";
    EXPECT_EQ(QDir(shots).entryList(QDir::Files).size(), 1);
    grab(QStringLiteral("sidebar-folder-removed.png"));
}

// Without the models and with their hub out of reach: the Desktop flow needs none.
TEST_F(WindowJourneyTest, TheDesktopFlowGathersItsScreenshotsAndStopsAfterItsQuestion) {
    startSetUp({.screenshotCount = 3, .desktopScreenshotCount = 2, .installModels = false});
    const auto desktopSource = [&] { return watches(home->desktopFolder()); };
    ASSERT_FALSE(desktopSource());
    const QDir desktop(home->desktopFolder());
    const QDir gathered(home->desktopFolder() + QStringLiteral("/Screenshots"));

    // The switch asks first; Return (its prominent button) turns the Desktop on, and its loose
    // screenshots move into their folder there.
    waitForStillScreen(3s);
    clickOverMain(kDesktopSwitch);
    ASSERT_TRUE(windowShown(kUseDesktopQuestion));
    press({XK_Return});
    ASSERT_TRUE(windowGone(kUseDesktopQuestion));
    ASSERT_TRUE(eventually([&] { return desktopSource(); }, 30s)) << "the Desktop was not switched on";
    ASSERT_TRUE(eventually([&] { return gathered.entryList(QDir::Files).size() == 2; }, 30s))
        << "Desktop: " << desktop.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(desktop.entryList(QDir::Files).isEmpty());
    grab(QStringLiteral("sidebar-desktop-on.png"));

    // Off again asks too; confirmed, the Desktop is no source any more and the files stay where they went.
    waitForStillScreen(3s);
    clickOverMain(kDesktopSwitch);
    ASSERT_TRUE(windowShown(kStopDesktopQuestion));
    ASSERT_TRUE(focused(kStopDesktopQuestion));
    press({XK_Shift_L, XK_Tab}); // Cancel has the focus
    press({XK_space});
    ASSERT_TRUE(windowGone(kStopDesktopQuestion));
    ASSERT_TRUE(eventually([&] { return !desktopSource(); }, 20s)) << "the Desktop is still a source";
    EXPECT_EQ(gathered.entryList(QDir::Files).size(), 2);
}

// The Desktop renamed away before the launch (a home not mounted yet, a Desktop moved for a while): its
// row is greyed with its note and its switch reads as it did, on; renamed back while the app runs, the
// row is drawn in full again, with no restart.
TEST_F(WindowJourneyTest, TheDesktopAwayAtLaunchIsShownUnavailableWithItsSwitchOnUntilItIsBack) {
    const QString away = QStringLiteral("/Desktop.away");
    startSetUp({.screenshotCount = 3, .desktopScreenshotCount = 1, .desktopWatched = true, .installModels = false},
               [&] { ASSERT_TRUE(QDir().rename(home->desktopFolder(), home->home() + away)); });
    // The row's label and its switch, from the main window's corner.
    const QRect label(kDesktopSwitch.x() - 190, kDesktopSwitch.y() - 6, 60, 13);
    const QRect track(kDesktopSwitch.x() - 16, kDesktopSwitch.y() - 9, 32, 18);
    const auto shown = [&](QRect area) {
        const std::optional<QRect> frame = screen->window(kMainWindow);
        return frame ? screen->grab().copy(area.translated(frame->topLeft())) : QImage();
    };
    const auto darkest = [&](QRect area) {
        const QImage pixels = shown(area);
        int value = 255;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) value = std::min(value, qGray(pixels.pixel(x, y)));
        return value;
    };
    // Text drawn in full is near black; greyed, it is half as strong on the light sidebar.
    const auto greyed = [&] { return darkest(label) > 80 && darkest(label) < 200; };
    const auto inFull = [&] { return darkest(label) < 60; };

    ASSERT_TRUE(eventually([&] { return greyed(); }, 30s)) << "darkest of the Desktop's label: " << darkest(label);
    waitForStillScreen(3s);
    const QImage switchWhileAway = shown(track);
    grab(QStringLiteral("sidebar-desktop-away.png"));

    ASSERT_TRUE(QDir().rename(home->home() + away, home->desktopFolder()));
    ASSERT_TRUE(eventually([&] { return inFull(); }, 60s)) << "darkest of the Desktop's label: " << darkest(label);
    waitForStillScreen(3s);
    grab(QStringLiteral("sidebar-desktop-back.png"));
    // Back, the Desktop is a source as before, and its switch looks as it did while the Desktop was away.
    const Settings settings(home->settingsFile());
    EXPECT_EQ(settings.stringValue(QStringLiteral("DesktopFolderPath")).value_or(QString()), home->desktopFolder());
    EXPECT_EQ(shown(track), switchWhileAway) << "the switch did not read on while the Desktop was away";
}

TEST_F(WindowJourneyTest, TheMenuBarOpensAboutSettingsAndTheWindowAndQuits) {
    startSetUp();
    clickOverMain(kAppMenu);
    grab(QStringLiteral("menu-app.png"));
    clickMenuItem(kAboutItem);
    ASSERT_TRUE(windowShown(kAbout));
    ASSERT_TRUE(focused(kAbout));
    grab(QStringLiteral("menu-about.png"));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kAbout));

    clickOverMain(kAppMenu);
    clickMenuItem(kSettingsItem);
    ASSERT_TRUE(windowShown(kSettings));
    ASSERT_TRUE(focused(kSettings));
    press({XK_Alt_L, XK_F4}); // the window manager's close
    ASSERT_TRUE(windowGone(kSettings));

    clickOverMain(kFileMenu);
    grab(QStringLiteral("menu-file.png"));
    clickMenuItem(kOpenGlimmerdeckItem);
    ASSERT_TRUE(windowShown(kMainWindow));

    // Nothing left to process: Quit ends the app at once.
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s));
    waitForStillScreen(3s);
    clickOverMain(kAppMenu);
    clickMenuItem(kQuitItem); // the app then ends
    EXPECT_TRUE(app->waitForExit(60s).has_value());
}

TEST_F(WindowJourneyTest, SettingsTabsExportTheBundleAndDeleteAllDataLeadsToTheNextFirstRun) {
    startSetUp();
    press({XK_Control_L, XK_comma});
    ASSERT_TRUE(windowShown(kSettings));
    ASSERT_TRUE(focused(kSettings));
    grab(QStringLiteral("settings-general.png"));

    // The shortcut recorder records until Escape cancels it, and the shortcut stays; a chord pressed
    // while it records becomes the shortcut; Restore Default brings the first one back.
    const auto shortcut = [&] { return Settings(home->settingsFile()).stringValue(QStringLiteral("GlobalHotKeyService.shortcut")); };
    const std::optional<QString> first = shortcut();
    clickIn(kSettings, kShortcutRecorder);
    press({XK_Escape});
    ASSERT_TRUE(windowShown(kSettings));
    EXPECT_EQ(shortcut(), first);
    clickIn(kSettings, kShortcutRecorder);
    press({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(eventually([&] { return shortcut() && shortcut() != first; }, 20s)) << "the recorded shortcut was not stored";
    grab(QStringLiteral("settings-shortcut-recorded.png"));
    const std::optional<QString> recorded = shortcut();
    EXPECT_TRUE(recorded->contains(QStringLiteral("\"keyName\":\"K\""))) << recorded->toStdString();
    clickIn(kSettings, kRestoreDefaultShortcut);
    ASSERT_TRUE(eventually([&] { return shortcut() != recorded; }, 20s)) << "Restore Default kept the recorded shortcut";
    EXPECT_TRUE(shortcut().value_or(QString()).contains(QStringLiteral("\"keyName\":\"F\""))) << "not Alt+Shift+F";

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
