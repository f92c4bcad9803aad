// A brand-new user's first run in the real app on a display with a window manager, as the person goes
// through its steps to "Open Glimmerdeck", after which the set-up is stored as finished with what they chose.
#include "journeys/JourneyTest.h"

#include "core/Settings.h"
#include "support/ScriptedNotificationServer.h"


#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// Where the keyboard's focus chain reaches the Desktop switch from the sources step's first focus.
constexpr int kTabsToDesktopSwitch = 2;
// Where a person clicks, from the main window's corner.
constexpr QPoint kPhotosSwitch{855, 312};
constexpr QPoint kChooseFolders{822, 433};
constexpr QPoint kCopiedImagesSwitch{855, 494};
constexpr QPoint kConnectCodex{837, 409};
constexpr QPoint kBackButton{53, 764};
constexpr QPoint kBackButtonFace{28, 764};

const QString kChooseFoldersPanel = QStringLiteral("Choose Screenshot Folders");
const QString kCodexQuestion = QStringLiteral("Set Up Glimmerdeck for Codex");

class FirstRunJourneyTest : public JourneyTest {
protected:
    bool finished() const {
        return Settings(home->settingsFile()).boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false);
    }
    bool desktopChosen() const { return watches(home->desktopFolder()); }
};

// No assistant client on the machine and the models' hub out of reach (their download fails): the
// sources step will not go on without a place; the Desktop chosen, the ready step comes next.
TEST_F(FirstRunJourneyTest, WithoutAClientOrTheModelsThePersonChoosesTheDesktopAndOpensTheGallery) {
    startApp({.screenshotCount = 4, .desktopScreenshotCount = 2, .installModels = false, .firstRun = true});
    ASSERT_TRUE(windowShown(kMainWindow));
    ASSERT_TRUE(focused(kMainWindow));
    waitForStillScreen();
    grab(QStringLiteral("first-run-welcome.png"));

    // The sources step asks for a place before it goes on.
    press({XK_Return});
    waitForStillScreen();
    press({XK_Return});
    waitForStillScreen();
    grab(QStringLiteral("first-run-sources-empty.png"));
    EXPECT_FALSE(finished());
    EXPECT_FALSE(desktopChosen());

    for (int i = 0; i < kTabsToDesktopSwitch; ++i) press({XK_Tab});
    press({XK_space});
    waitForStillScreen();
    grab(QStringLiteral("first-run-sources-desktop.png"));

    // No client on the machine: the ready step comes next, its model card failing without the hub.
    press({XK_Return});
    waitForStillScreen();
    grab(QStringLiteral("first-run-ready.png"));
    EXPECT_FALSE(finished());
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return finished(); }, 30s)) << "Open Glimmerdeck did not finish the set-up";
    EXPECT_TRUE(desktopChosen()) << readFile(home->settingsFile()).toStdString();
    waitForStillScreen();
    grab(QStringLiteral("first-run-gallery.png"));
    ASSERT_TRUE(windowShown(kMainWindow));
}

// A brand-new user with Codex on the machine, the models in place and a notification server on the
// desktop: each source switched on, the folder panel opened and cancelled, Back to the welcome and on
// again, Codex connected from its step behind its question, and the ready step's notifications.
TEST_F(FirstRunJourneyTest, WithAClientAndTheModelsThePersonGoesBackAndForthAndTurnsOnEachSource) {
    test::ScriptedNotificationServer notifications(bus->connect());
    ASSERT_TRUE(notifications.isRegistered());
    startApp({.screenshotCount = 4, .firstRun = true, .codexConfiguration = true});
    ASSERT_TRUE(windowShown(kMainWindow));
    const QPoint corner = screen->window(kMainWindow)->topLeft();
    const auto click = [&](QPoint place) {
        pointer->click(corner + place);
        ASSERT_TRUE(healthy());
        waitForStillScreen();
    };
    // The welcome has no Back button: the spot is the window's background there, the button's face after.
    const auto backShown = [&] { return greyIn(kMainWindow, kBackButtonFace) > 250; };
    waitForStillScreen();
    EXPECT_FALSE(backShown());
    press({XK_Return});
    waitForStillScreen();
    ASSERT_TRUE(backShown());

    click(kPhotosSwitch);
    click(kCopiedImagesSwitch);
    click(kChooseFolders);
    ASSERT_TRUE(windowShown(kChooseFoldersPanel));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kChooseFoldersPanel));
    waitForStillScreen();
    grab(QStringLiteral("first-run-sources-on.png"));

    // Back to the welcome, and on again to the sources, then to the assistants.
    click(kBackButton);
    EXPECT_FALSE(backShown());
    press({XK_Return});
    waitForStillScreen();
    press({XK_Return});
    waitForStillScreen();
    grab(QStringLiteral("first-run-assistants.png"));

    // Connect asks once, naming the file, and writes it.
    click(kConnectCodex);
    ASSERT_TRUE(windowShown(kCodexQuestion));
    ASSERT_TRUE(focused(kCodexQuestion));
    press({XK_Return});
    ASSERT_TRUE(windowGone(kCodexQuestion));
    ASSERT_TRUE(eventually([&] { return readFile(home->codexConfigurationFile()).contains("[mcp_servers.Glimmerdeck]"); }, 20s))
        << readFile(home->codexConfigurationFile()).toStdString();

    // The ready step asks the desktop's notification server what it offers.
    waitForStillScreen();
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return !notifications.calls().empty(); }, 20s)) << "the notification server was never asked";
    waitForStillScreen();
    grab(QStringLiteral("first-run-ready-notifications.png"));
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return finished(); }, 30s)) << "Open Glimmerdeck did not finish the set-up";
    const Settings settings(home->settingsFile());
    EXPECT_TRUE(settings.boolValue(QStringLiteral("PhotosLibraryEnabled")).value_or(false));
    EXPECT_TRUE(settings.boolValue(QStringLiteral("CaptureCopiedImages")).value_or(false));
    EXPECT_FALSE(desktopChosen());
    ASSERT_TRUE(windowShown(kMainWindow));
}

} // namespace
} // namespace glimmerdeck::journeys
