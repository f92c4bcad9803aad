// The main window's detail view, the Settings window and quitting, as a person goes through them in the
// real app on a display with a window manager. What a step leads to is read from outside: the windows on
// screen and their titles, the dimming the detail view lays over the window, the files the app wrote.
#include "journeys/JourneyTest.h"

#include "core/Settings.h"
#include "support/AppCacheDatabase.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// Where a person clicks, from the top-left corner of each window's client area.
constexpr QPoint kFirstCell{400, 130};
constexpr QPoint kDetailClose{1059, 92};
constexpr QPoint kDetailMore{930, 92};
constexpr QPoint kDetailCopyText{832, 92};
// An empty spot of the sidebar: light, and dimmed while the detail view is open.
constexpr QPoint kSidebarSpot{150, 450};
constexpr QPoint kGeneralTab{47, 13};
constexpr QPoint kAssistantsTab{144, 13};
constexpr QPoint kDiagnosticsTab{253, 13};
constexpr QPoint kShortcutRecorder{445, 84};
constexpr QPoint kExportBundle{478, 110};
constexpr QPoint kDeleteAllData{475, 270};
constexpr QPoint kDeleteAllDataAnswer{232, 174};
constexpr QPoint kQuitAnyway{264, 60};

// The gallery and the menus, from the main window's corner (menus open below their titles, a cell's menu
// where its "…" button is).
constexpr QPoint kSearchField{493, 34};
constexpr QPoint kSecondCell{633, 130};
constexpr QPoint kFirstCellMenuButton{497, 83};
constexpr QPoint kCellMenuCopyText{554, 117};
constexpr QPoint kCellMenuDelete{550, 185};
constexpr QPoint kAppMenu{50, 8};
constexpr QPoint kFileMenu{113, 8};
constexpr QPoint kLibraryMenu{160, 8};
constexpr QPoint kAboutItem{93, 30};
constexpr QPoint kSettingsItem{64, 120};
constexpr QPoint kQuitItem{88, 144};
constexpr QPoint kOpenGlimmerdeckItem{185, 30};
constexpr QPoint kRefreshItem{245, 30};

// The sidebar, from the main window's corner.
constexpr QPoint kAllScreenshotsRow{89, 133};
constexpr QPoint kPhotosRow{84, 161};
constexpr QPoint kLoadOlder{79, 209};
constexpr QPoint kClipboardSwitch{229, 243};
constexpr QPoint kDesktopSwitch{229, 305};
constexpr QPoint kAddFolder{81, 334};
constexpr QPoint kSupportButton{231, 71};

const QString kSettings = QStringLiteral("Settings");
const QString kTrashQuestion = QStringLiteral("Move Screenshot to Trash?");
const QString kDeleteQuestion = QStringLiteral("Delete All Glimmerdeck Data?");
const QString kQuitQuestion = QStringLiteral("Screenshots are still being processed");

class WindowJourneyTest : public JourneyTest {
protected:
    void startSetUp(test::AppHome::Options options = {.screenshotCount = 6}) {
        startApp(options, [&] {
            markNamingIntroductionSeen();
        });
        ASSERT_TRUE(windowShown(kMainWindow));
        ASSERT_TRUE(focused(kMainWindow));
    }
    bool detailShown() const { return greyIn(kMainWindow, kSidebarSpot) < 200; }
    // A screenshot's cell is drawn white; the gallery's background is not.
    bool cellShownAt(QPoint offset) const { return greyIn(kMainWindow, offset) > 250; }
    // A click at `offset` from the main window's corner, on whatever is open there (a menu).
    void clickOverMain(QPoint offset) {
        ASSERT_TRUE(windowShown(kMainWindow));
        pointer->click(mainCorner + offset);
        ASSERT_TRUE(healthy());
    }
    QPoint mainCorner;

    std::size_t recognisedTexts() const {
        try {
            return test::AppCacheDatabase(home->cacheDatabase()).texts().size();
        } catch (const std::exception&) {
            return 0; // not made yet
        }
    }
    bool allTextRecognised() const { return recognisedTexts() == home->screenshots().size(); }
    // The detail view animates as it opens, closes and changes: a person clicks once it holds still.
    void clickWhenStill(QPoint offset) {
        waitForStillScreen(3s);
        clickIn(kMainWindow, offset);
    }
};

TEST_F(WindowJourneyTest, TheDetailViewOpensMovesActsAndClosesByItsOwnButton) {
    startSetUp();
    ASSERT_TRUE(eventually([&] { return !detailShown(); }));
    // A click on a screenshot opens it.
    clickWhenStill(kFirstCell);
    ASSERT_TRUE(eventually([&] { return detailShown(); }, 20s)) << "the detail view did not open";
    grab(QStringLiteral("detail-open.png"));

    // Next and previous by the arrow keys, then each action of the bar; the view stays open.
    press({XK_Right});
    press({XK_Left});
    int step = 0;
    for (const QPoint button : {kDetailCopyText}) {
        clickWhenStill(button);
        grab(QStringLiteral("detail-step-%1.png").arg(++step));
        ASSERT_TRUE(eventually([&] { return detailShown(); }, 5s)) << "after button " << step;
    }
    clickWhenStill(kDetailMore);
    press({XK_Escape}); // the "…" menu
    ASSERT_TRUE(detailShown());
    grab(QStringLiteral("detail-after-actions.png"));

    // The close button goes from inside the view's own click.
    waitForStillScreen(3s);
    clickWhenStill(kDetailClose);
    ASSERT_TRUE(eventually([&] { return !detailShown(); }, 20s)) << "the close button left the detail view open";

    ASSERT_TRUE(windowShown(kMainWindow));
}

TEST_F(WindowJourneyTest, TheGallerySearchesClearsAndAsksBeforeAScreenshotGoesToTheTrash) {
    startSetUp();
    mainCorner = screen->window(kMainWindow)->topLeft();
    ASSERT_TRUE(eventually([&] { return cellShownAt(kSecondCell); })) << "the gallery shows fewer than two screenshots";

    // The field takes text once every screenshot's text is in (its placeholder says so); words only the
    // newest screenshot holds then leave one cell, and clearing the field brings the others back.
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s)) << "the screenshots' text was not recognised";
    waitForStillScreen(3s);
    const test::HomeScreenshot& newest = home->screenshots().back();
    clickIn(kMainWindow, kSearchField);
    ASSERT_TRUE(keyboard->typeText(newest.phrase.isEmpty() ? newest.words.front() : newest.phrase));
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return !cellShownAt(kSecondCell); }, 30s)) << "the search left other screenshots";
    grab(QStringLiteral("gallery-searched.png"));
    press({XK_Control_L, XK_a});
    press({XK_BackSpace});
    ASSERT_TRUE(eventually([&] { return cellShownAt(kSecondCell); }, 30s)) << "clearing the search did not bring the screenshots back";

    // The cell's menu: Copy Text, then Delete… asks first, and Escape keeps the file.
    waitForStillScreen(3s);
    clickIn(kMainWindow, kFirstCell - QPoint(60, 0)); // hover first: the menu button shows on the cell under the pointer
    press({XK_Escape});
    waitForStillScreen(3s);
    clickOverMain(kFirstCellMenuButton);
    clickOverMain(kCellMenuCopyText);
    waitForStillScreen(3s);
    clickOverMain(kFirstCellMenuButton);
    grab(QStringLiteral("gallery-cell-menu.png"));
    clickOverMain(kCellMenuDelete);
    ASSERT_TRUE(windowShown(kTrashQuestion));
    ASSERT_TRUE(focused(kTrashQuestion));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kTrashQuestion));
    EXPECT_EQ(QDir(home->screenshotsFolder()).entryList(QDir::Files).size(), 6);

    // The Library menu's Refresh.
    clickOverMain(kLibraryMenu);
    clickOverMain(kRefreshItem);
    ASSERT_TRUE(eventually([&] { return cellShownAt(kSecondCell); }, 30s));
}

TEST_F(WindowJourneyTest, TheSidebarsRowsSwitchesAndPanelsAnswerAndCancel) {
    startSetUp();
    mainCorner = screen->window(kMainWindow)->topLeft();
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
    mainCorner = screen->window(kMainWindow)->topLeft();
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
