// The gallery of the real app, as a person searches it, works through a cell's menu, renames, selects
// several screenshots and deletes them, drags an image and a folder in from a file manager and one out to it. What a step leads to is read from outside: the cells drawn, the
// questions on screen, the files in the watched folders.
#include "journeys/MainWindowJourneyTest.h"

#include "support/TextImageFixtures.h"
#include "support/XdndSource.h"
#include "support/XdndTarget.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <future>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// From the main window's corner: a cell's menu (a photo-library screenshot's, then a file's, which has
// more rows), the Library menu, and the selection's bar.
constexpr QPoint kCellMenuCopyText{57, 34};
constexpr QPoint kCellMenuDelete{53, 102};
constexpr QPoint kFileCellMenuRename{90, 78};
constexpr QPoint kLibraryMenu{160, 8};
constexpr QPoint kRefreshItem{110, 11};
constexpr QPoint kSelectionDelete{1256, 56};

const QString kSelectionQuestion = QStringLiteral("Delete 2 Screenshots?");

using GalleryJourneyTest = MainWindowJourneyTest;

// Without the models: once they are loaded, meaning and appearance rank every screenshot of so small a
// library under any query, and what the words alone leave is the point here.
TEST_F(GalleryJourneyTest, TheGallerySearchesClearsAndAsksBeforeAScreenshotGoesToTheTrash) {
    startSetUp({.screenshotCount = 6, .installModels = false});
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); })) << "the gallery shows fewer than two screenshots";

    // The field takes text once every screenshot's text is in (its placeholder says so); the newest
    // screenshot's words leave one cell, and clearing the field brings the others back.
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s)) << "the screenshots' text was not recognised";
    waitForStillScreen(3s);
    const test::HomeScreenshot& newest = home->screenshots().back();
    ASSERT_TRUE(searchFor(newest.phrase.isEmpty() ? newest.words.front() : newest.phrase, [&] { return !cellShownAt(places::kSecondCell); }))
        << "the search left other screenshots";
    grab(QStringLiteral("gallery-searched.png"));
    press({XK_Control_L, XK_a});
    press({XK_BackSpace});
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); }, 30s)) << "clearing the search did not bring the screenshots back";

    // The cell's menu: Copy Text, then Delete… asks first, and Escape keeps the file.
    waitForStillScreen(3s);
    hoverOverMain(places::kFirstCell); // the menu button shows on the cell under the pointer
    clickOverMain(places::kFirstCellMenuButton);
    clickMenuItem(kCellMenuCopyText);
    waitForStillScreen(3s);
    clickOverMain(places::kFirstCellMenuButton);
    grab(QStringLiteral("gallery-cell-menu.png"));
    clickMenuItem(kCellMenuDelete);
    ASSERT_TRUE(windowShown(kTrashQuestion));
    ASSERT_TRUE(focused(kTrashQuestion));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kTrashQuestion));
    EXPECT_EQ(QDir(home->screenshotsFolder()).entryList(QDir::Files).size(), 6);

    // The Library menu's Refresh.
    clickOverMain(kLibraryMenu);
    clickMenuItem(kRefreshItem);
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); }, 30s));
}

TEST_F(GalleryJourneyTest, AMonthWithItsYearTypedInTheFieldFindsThatMonthOnly) {
    startSetUp({.screenshotCount = 3});
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s)) << "the screenshots' text was not recognised";
    waitForStillScreen(3s);
    // The home's screenshots were taken yesterday: its month of its year finds them, the same month a
    // year before finds none.
    const QDate taken = home->screenshots().front().takenAt.date();
    const QLocale english(QLocale::English);
    const QString yearBefore = english.toString(taken.addYears(-1), QStringLiteral("MMMM yyyy"));
    for (const QString& month : {english.toString(taken, QStringLiteral("MMMM yyyy")), english.toString(taken, QStringLiteral("yyyy-MM")),
                                 english.toString(taken, QStringLiteral("MMM yyyy"))}) {
        SCOPED_TRACE(month.toStdString());
        ASSERT_TRUE(searchFor(yearBefore, [&] { return !cellShownAt(places::kFirstCell); })) << "a year before found screenshots";
        ASSERT_TRUE(searchFor(month, [&] { return cellShownAt(places::kThirdCell); })) << "the month's screenshots are not all shown";
    }
    grab(QStringLiteral("gallery-month-searched.png"));
}

// Without the models and with their hub out of reach: naming and deleting need none.
TEST_F(GalleryJourneyTest, AFileIsRenamedFromItsMenuAndTwoSelectedAreDeletedAfterTheirQuestion) {
    // The Desktop's screenshots are the newest: the first two cells.
    startSetUp({.screenshotCount = 4, .desktopScreenshotCount = 2, .desktopWatched = true, .installModels = false});
    ASSERT_TRUE(eventually([&] { return allTextRecognised(); }, 120s)) << "the screenshots' text was not recognised";
    const QDir desktop(home->desktopFolder());
    const QString newest = home->screenshots().back().fileName;
    ASSERT_TRUE(desktop.entryList(QDir::Files).contains(newest));

    // "Rename Screenshots" names the file after its text, in its folder.
    hoverOverMain(places::kFirstCell);
    clickOverMain(places::kFirstCellMenuButton);
    grab(QStringLiteral("gallery-file-cell-menu.png"));
    clickMenuItem(kFileCellMenuRename);
    ASSERT_TRUE(eventually([&] { return !desktop.entryList(QDir::Files).contains(newest); }, 30s)) << "the file was not renamed";
    EXPECT_EQ(desktop.entryList(QDir::Files).size(), 2);
    grab(QStringLiteral("gallery-renamed.png"));

    // Control-clicks select both; the selection's Delete asks first, Escape keeps them, Delete removes them.
    const std::uint8_t control = keyboard->keyCodeOf(XK_Control_L);
    const auto selectBoth = [&] {
        waitForStillScreen(3s);
        keyboard->hold(control);
        clickOverMain(places::kFirstCell);
        clickOverMain(places::kSecondCell);
        keyboard->release(control);
    };
    selectBoth();
    grab(QStringLiteral("gallery-two-selected.png"));
    clickWhenStill(kSelectionDelete);
    ASSERT_TRUE(windowShown(kSelectionQuestion));
    ASSERT_TRUE(focused(kSelectionQuestion));
    press({XK_Escape});
    ASSERT_TRUE(windowGone(kSelectionQuestion));
    EXPECT_EQ(desktop.entryList(QDir::Files).size(), 2);

    // Keys go where the focus is: a key pressed before the window manager gives the focus back to the
    // gallery is lost, and the clicks would then take the still selected pair out of the selection.
    ASSERT_TRUE(focused(kMainWindow));
    press({XK_Escape}); // out of selecting, if the question left the selection on
    selectBoth();
    clickWhenStill(kSelectionDelete);
    ASSERT_TRUE(windowShown(kSelectionQuestion));
    ASSERT_TRUE(focused(kSelectionQuestion));
    press({XK_Shift_L, XK_Tab}); // Cancel has the focus: a slip of the key keeps the files
    press({XK_space});
    ASSERT_TRUE(windowGone(kSelectionQuestion));
    ASSERT_TRUE(eventually([&] { return desktop.entryList(QDir::Files).isEmpty(); }, 20s)) << "the selection was not deleted";
    EXPECT_EQ(QDir(home->screenshotsFolder()).entryList(QDir::Files).size(), 4);
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); }, 30s)) << "the other screenshots left the gallery";
}

// Without the models and with their hub out of reach: a drop needs none.
TEST_F(GalleryJourneyTest, AnImageAndAFolderDraggedInFromOutsideJoinTheGallery) {
    // An image in Downloads and a folder of scans, outside every watched folder.
    QString image;
    QString scans;
    startSetUp({.screenshotCount = 2, .installModels = false}, [&] {
        image = home->home() + QStringLiteral("/Downloads/Walrus receipt.png");
        scans = home->home() + QStringLiteral("/Documents/Scans");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(image).absolutePath()) && QDir().mkpath(scans));
        ASSERT_TRUE(fixtures::renderLines({QStringLiteral("Walrus receipt"), QStringLiteral("Paid in Tromso")}, {960, 540}).image.save(image));
        ASSERT_TRUE(fixtures::renderLines({QStringLiteral("Scanned otter invoice")}, {960, 540}).image.save(scans + QStringLiteral("/Otter.png")));
    });
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); })) << "the gallery shows fewer than two screenshots";
    test::XdndSource fileManager(xvfb->name().toLocal8Bit());
    ASSERT_TRUE(fileManager.isConnected());
    const QPoint gallery = mainCorner + QPoint(700, 450);

    // The image joins the gallery; the file stays where it was.
    pointer->moveTo(gallery);
    ASSERT_EQ(fileManager.dropFiles(gallery, {QUrl::fromLocalFile(image)}, 20s), test::XdndSource::Outcome::dropped);
    ASSERT_TRUE(healthy());
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kThirdCell); }, 30s)) << "the dropped image is not in the gallery";
    EXPECT_TRUE(QFile::exists(image));
    grab(QStringLiteral("gallery-image-dropped.png"));

    // The folder becomes a watched folder, and its screenshot joins the gallery.
    ASSERT_EQ(fileManager.dropFiles(gallery, {QUrl::fromLocalFile(scans)}, 20s), test::XdndSource::Outcome::dropped);
    ASSERT_TRUE(healthy());
    ASSERT_TRUE(eventually([&] { return watches(scans); }, 30s)) << "the dropped folder is not watched";
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kFourthCell); }, 60s)) << "the folder's screenshot is not in the gallery";
    grab(QStringLiteral("gallery-folder-dropped.png"));
}

TEST_F(GalleryJourneyTest, AScreenshotDraggedOutLandsInAFileManagerAsACopyOfItsFile) {
    startSetUp({.screenshotCount = 2});
    ASSERT_TRUE(eventually([&] { return cellShownAt(places::kSecondCell); })) << "the gallery shows fewer than two screenshots";
    // A file manager's window beside the app's, at the screen's right edge.
    test::XdndTarget fileManager(xvfb->name().toLocal8Bit(), QRect(1360, 300, 80, 300));
    ASSERT_TRUE(fileManager.isConnected());
    std::future<std::optional<QList<QUrl>>> dropped =
        std::async(std::launch::async, [&] { return fileManager.receiveDrop(30s); });
    waitForStillScreen(3s);
    pointer->drag(mainCorner + places::kFirstCell, QPoint(1400, 450));
    ASSERT_TRUE(healthy());
    const std::optional<QList<QUrl>> files = dropped.get();
    ASSERT_TRUE(files.has_value()) << "nothing was dropped on the file manager";
    // A photo-library screenshot leaves as a copy of its file under its own name; the original stays.
    ASSERT_EQ(files->size(), 1);
    const QString copy = files->front().toLocalFile();
    EXPECT_EQ(QFileInfo(copy).fileName(), home->screenshots().back().fileName);
    EXPECT_EQ(readFile(copy), readFile(home->screenshots().back().path));
    EXPECT_TRUE(QFile::exists(home->screenshots().back().path));
    ASSERT_TRUE(windowShown(kMainWindow));
}

} // namespace
} // namespace glimmerdeck::journeys
