// A brand-new user's first run in the real app on a display with a window manager, with no assistant
// client on the machine and the models' hub out of reach (their download fails): the welcome, the
// sources step that will not go on without a place, the Desktop chosen, the ready step, and "Open
// Glimmerdeck", after which the set-up is stored as finished with the Desktop among the saved folders.
#include "journeys/JourneyTest.h"

#include "core/Settings.h"
#include "platform/folderwatch/FolderBookmark.h"

#include <exception>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// Where the keyboard's focus chain reaches the Desktop switch from the sources step's first focus.
constexpr int kTabsToDesktopSwitch = 2;

class FirstRunJourneyTest : public JourneyTest {
protected:
    bool finished() const {
        return Settings(home->settingsFile()).boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false);
    }
    // The Desktop is among the folders the settings hold as the person's saved folder bookmarks.
    bool desktopChosen() const {
        const Settings settings(home->settingsFile());
        for (const QByteArray& data : settings.dataListValue(QStringLiteral("SavedFolderBookmarks")).value_or(QList<QByteArray>())) {
            try {
                if (platform::FolderBookmark::decode(data).path == home->desktopFolder()) return true;
            } catch (const std::exception&) {
                // Not a bookmark: not the Desktop's.
            }
        }
        return false;
    }
};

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

} // namespace
} // namespace glimmerdeck::journeys
