// The detail view of one screenshot, as a person opens it from the gallery of the real app, goes through
// its buttons and menus and closes it. What a step leads to is read from outside: the dimming the view
// lays over the window, the windows on screen, the calls that reach the file manager over the session
// bus, the files on disk.
#include "journeys/MainWindowJourneyTest.h"

#include "support/ScriptedDBusService.h"

#include <QDir>
#include <QUrl>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// The view's bar, from the main window's corner, for the home's 960×540 screenshots: first as it opens,
// then with its side panel shown (the view widens, and remembers the panel when it opens again).
constexpr QPoint kCopyText{832, 92};
constexpr QPoint kShare{895, 92};
constexpr QPoint kShareShowInFolder{69, 54}; // in its menu
constexpr QPoint kMore{929, 92};
constexpr QPoint kInfo{977, 92};
constexpr QPoint kPanelMore{1099, 160};
constexpr QPoint kPanelMoreDelete{51, 35}; // in its menu
constexpr QPoint kPanelInfo{1147, 160};
constexpr QPoint kPanelSimilar{1180, 160};
constexpr QPoint kPanelClose{1228, 160};


class DetailJourneyTest : public MainWindowJourneyTest {
protected:
    void openFirstScreenshot() {
        hoverOverMain(places::kFirstCell);
        clickWhenStill(places::kFirstCell);
        ASSERT_TRUE(eventually([&] { return detailShown(); }, 20s)) << "the detail view did not open";
    }
    // The desktop's file manager, answering on the private session bus.
    std::unique_ptr<test::ScriptedDBusService> fileManager;
};

TEST_F(DetailJourneyTest, ItsButtonsMenusAndPanelsActItsDeleteAsksAndEscapeAndItsCloseButtonClose) {
    startSetUp();
    fileManager = std::make_unique<test::ScriptedDBusService>(bus->connect(), QStringLiteral("org.freedesktop.FileManager1"),
                                                              QStringLiteral("/org/freedesktop/FileManager1"));
    ASSERT_TRUE(fileManager->isRegistered());
    fileManager->answer(QStringLiteral("ShowItems"), {});
    ASSERT_TRUE(eventually([&] { return !detailShown(); }));

    // The gallery has the keyboard from the start, before anything is clicked: Down selects the first
    // screenshot, Return opens it and Escape closes it again.
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kFirstCell); }, 30s)) << "the gallery shows no screenshot";
    waitForStillScreen(3s);
    press({XK_Down});
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return detailShown(); }, 20s)) << "the keys did not reach the gallery as it opened";
    waitForStillScreen(3s);
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !detailShown(); }, 20s)) << "Escape left the detail view open";

    openFirstScreenshot();
    grab(QStringLiteral("detail-open.png"));

    // Next and previous by the arrow keys, then Copy Text and the "…" menu; the view stays open.
    press({XK_Right});
    press({XK_Left});
    clickWhenStill(kCopyText);
    clickWhenStill(kMore);
    grab(QStringLiteral("detail-more-menu.png"));
    press({XK_Escape}); // the menu, not the view
    ASSERT_TRUE(eventually([&] { return detailShown(); }, 5s));

    // Share's "Show in Folder" hands the screenshot's file to the file manager.
    clickWhenStill(kShare);
    waitForStillScreen(3s);
    grab(QStringLiteral("detail-share-menu.png"));
    clickMenuItem(kShareShowInFolder);
    ASSERT_TRUE(eventually([&] { return !fileManager->calls(QStringLiteral("ShowItems")).empty(); }, 20s))
        << "the file manager was not asked to show the file";
    const QStringList shown = fileManager->calls(QStringLiteral("ShowItems")).front().arguments().value(0).toStringList();
    EXPECT_EQ(shown, QStringList{QUrl::fromLocalFile(home->screenshots().back().path).toString(QUrl::FullyEncoded)});

    // Info opens the side panel, the magnifier its similar screenshots, Info again the details.
    clickWhenStill(kInfo);
    waitForStillScreen(3s);
    grab(QStringLiteral("detail-info.png"));
    clickWhenStill(kPanelSimilar);
    waitForStillScreen(3s);
    grab(QStringLiteral("detail-similar.png"));
    clickWhenStill(kPanelInfo);
    ASSERT_TRUE(eventually([&] { return detailShown(); }, 5s));

    // Escape closes the view, and so does its close button, from inside the view's own click.
    waitForStillScreen(3s);
    press({XK_Escape});
    ASSERT_TRUE(eventually([&] { return !detailShown(); }, 20s)) << "Escape left the detail view open";
    openFirstScreenshot();
    clickWhenStill(kPanelClose);
    ASSERT_TRUE(eventually([&] { return !detailShown(); }, 20s)) << "the close button left the detail view open";

    // Delete… in the "…" menu asks first: Escape keeps the file; "Move to Trash" moves it there and
    // closes the view.
    openFirstScreenshot();
    const QDir screenshots(home->screenshotsFolder());
    clickWhenStill(kPanelMore);
    clickMenuItem(kPanelMoreDelete);
    ASSERT_TRUE(windowShown(kTrashQuestion));
    ASSERT_TRUE(focused(kTrashQuestion));
    grab(QStringLiteral("detail-trash-question.png"));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kTrashQuestion));
    EXPECT_EQ(screenshots.entryList(QDir::Files).size(), 6);
    ASSERT_TRUE(detailShown());
    clickWhenStill(kPanelMore);
    clickMenuItem(kPanelMoreDelete);
    ASSERT_TRUE(windowShown(kTrashQuestion));
    press({XK_Shift_L, XK_Tab}); // Cancel has the focus: a slip of the key keeps the file
    press({XK_space});
    ASSERT_TRUE(windowGone(kTrashQuestion));
    ASSERT_TRUE(eventually([&] { return screenshots.entryList(QDir::Files).size() == 5; }, 20s))
        << "the screenshot did not leave its folder";
    const QDir trash(home->home() + QStringLiteral("/.local/share/Trash/files"));
    EXPECT_EQ(trash.entryList(QDir::Files), QStringList{home->screenshots().back().fileName});
    ASSERT_TRUE(eventually([&] { return !detailShown(); }, 20s)) << "the view stayed open on a screenshot gone";
    ASSERT_TRUE(windowShown(kMainWindow));
}

} // namespace
} // namespace glimmerdeck::journeys
