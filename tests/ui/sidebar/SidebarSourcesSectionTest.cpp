// The sidebar's sources over the real folder view model and real folders: which rows show with which
// counts and highlight, how the Photos library's rows follow its loading, that every action leaves
// through its callback, and that "Add Folder…" adds a chosen folder once.
#include "ui/models/LibraryViewModelRig.h"

#include "ui/sidebar/PhotosPaginationControl.h"
#include "ui/sidebar/SidebarClipboardCaptureRowView.h"
#include "ui/sidebar/SidebarDesktopSourceRowView.h"
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarPhotosToggleRowView.h"
#include "ui/sidebar/SidebarRowView.h"
#include "ui/sidebar/SidebarSourcesSection.h"
#include "ui/widgets/LabelColors.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace glimmerdeck::ui::test {
namespace {

using library::ViewMode;

// What a folder row shows, as a plain value, so that whole lists can be compared at once. The
// output operator lets a failed comparison print names and counts, with "-" for no count to tell
// it from 0.
struct SidebarSourcesFolderRow {
    QString name;
    bool selected;
    std::optional<qint64> count;
    friend bool operator==(const SidebarSourcesFolderRow&, const SidebarSourcesFolderRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const SidebarSourcesFolderRow& row) {
        return out << row.name.toStdString() << (row.selected ? " (selected) " : " ")
                   << (row.count ? std::to_string(*row.count) : std::string("-"));
    }
};

class SidebarSourcesSectionTest : public LibraryViewModelRig {
protected:
    // The rig comes first because the folders and the section are built from what it provides, the
    // clock among them.
    void SetUp() override {
        LibraryViewModelRig::SetUp();
        desktop = QUrl::fromLocalFile(makeFolder(QStringLiteral("home/Desktop")));
        copied = QUrl::fromLocalFile(makeFolder(QStringLiteral("home/Pictures/Glimmerdeck/Copied Images")));
        work = QUrl::fromLocalFile(makeFolder(QStringLiteral("work")));
        notes = QUrl::fromLocalFile(makeFolder(QStringLiteral("Meeting notes")));
        ASSERT_TRUE(QFile::link(desktop.toLocalFile(), path(QStringLiteral("desk"))));
        desktopLink = QUrl::fromLocalFile(path(QStringLiteral("desk")));
        section = std::make_unique<SidebarSourcesSection>(nullptr, clock);
        // Stands in for the account's real Desktop, so the section works with the folder made
        // under the test's own root.
        section->setDesktopDirectoryProvider([this] { return std::optional(desktop); });
        section->resize(260, 900);
        section->show();
    }
    void TearDown() override {
        // The section goes before the rig, since its inputs hold a plain pointer to the rig's
        // folder view model and callbacks into this fixture.
        section.reset();
        LibraryViewModelRig::TearDown();
    }

    // Each call gives a fresh set whose callbacks record what they are given and change nothing
    // else. A test therefore sees a new state only after it passes that state in itself. The view
    // mode is left at its default.
    SidebarSourcesSection::Inputs inputs() {
        SidebarSourcesSection::Inputs made;
        made.sources.folderViewModel = folders.get();
        made.sources.totalAssetsCount = 12;
        made.sources.photosLibraryName = QStringLiteral("Screenshots");
        made.sources.photosLibraryPlace = QStringLiteral("~/Pictures/Screenshots");
        made.sources.onViewModeChanged = [this](const ViewMode& mode) { chosenModes.append(mode); };
        made.sources.onFolderAdded = [this](const QUrl& folder, const library::ScreenshotSourceSet&) { added.append(folder); };
        made.sources.onFolderAlreadyAdded = [this](const QUrl& folder) { alreadyAdded.append(folder); };
        made.sources.onPhotosLibraryToggle = [this] { ++photosToggles; };
        made.sources.onPhotosLibraryLoadMore = [this] { ++loadMores; };
        made.onFolderRemoveRequested = [this](const QUrl& folder) { removalRequests.append(folder); };
        made.onDesktopToggle = [this](bool wanted) { desktopToggles.append(wanted); };
        made.onCopiedImagesCaptureToggle = [this](bool wanted) { captureToggles.append(wanted); };
        made.copiedImagesFolderURL = copied;
        return made;
    }
    void show(SidebarSourcesSection::Inputs given) {
        // The turn of the event loop afterwards lets posted work, such as layout requests, run
        // before a test reads rows or positions.
        section->setInputs(std::move(given));
        QCoreApplication::processEvents();
    }

    template <typename Row> QList<Row*> visibleRows() const {
        QList<Row*> rows;
        // isVisibleTo() tells whether the row would show if the section did, so the result does
        // not depend on the state of the window.
        for (Row* row : section->findChildren<Row*>()) {
            if (row->isVisibleTo(section.get())) rows.append(row);
        }
        // findChildren() follows the object tree, not the screen. Positions are mapped to the
        // section because rows under different parents have y values that cannot be compared
        // directly.
        std::sort(rows.begin(), rows.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(section.get(), QPoint()).y() < b->mapTo(section.get(), QPoint()).y();
        });
        return rows;
    }
    QList<SidebarSourcesFolderRow> folderRows() const {
        QList<SidebarSourcesFolderRow> rows;
        for (SidebarFolderRowView* row : visibleRows<SidebarFolderRowView>())
            rows.append({row->content().folderName, row->content().isSelected, row->content().count});
        return rows;
    }
    SidebarFolderRowView* folderRow(const QString& name) const {
        // Looks among visible rows, and gives null when the folder has none.
        for (SidebarFolderRowView* row : visibleRows<SidebarFolderRowView>()) {
            if (row->content().folderName == name) return row;
        }
        return nullptr;
    }
    SidebarRowView* navigationRow(const QString& title) const {
        // Hidden rows are found as well, unlike in folderRow(). This lets a test hold the Photos
        // row and ask whether it is visible.
        for (SidebarRowView* row : section->findChildren<SidebarRowView*>()) {
            if (row->content().title == title) return row;
        }
        return nullptr;
    }
    QStringList visibleCaptions() const {
        QStringList texts;
        for (QLabel* label : section->findChildren<QLabel*>()) {
            // Comparing the meta-object takes plain QLabels and leaves out subclasses, which would
            // pass a cast to QLabel.
            if (label->isVisibleTo(section.get()) && !label->text().isEmpty() && label->metaObject() == &QLabel::staticMetaObject)
                texts << label->text();
        }
        return texts;
    }
    static QStringList menuTexts(QMenu* menu) {
        QStringList texts;
        // A null menu gives an empty list, so a failed comparison reports missing entries instead
        // of crashing.
        if (menu) {
            for (QAction* action : menu->actions()) texts << action->text();
        }
        return texts;
    }

    QUrl desktop, copied, work, notes, desktopLink;
    std::unique_ptr<SidebarSourcesSection> section;
    // These lists keep the order of the calls and any repeats, so a callback that fires twice
    // shows up in the comparison.
    QList<ViewMode> chosenModes;
    QList<QUrl> added, alreadyAdded, removalRequests;
    QList<bool> desktopToggles, captureToggles;
    int photosToggles = 0;
    int loadMores = 0;
};

TEST_F(SidebarSourcesSectionTest, FoldersAreListedOnceWithTheirCountsAndNoCountWhileTheLibraryFirstLoads) {
    // Five entries give three rows: the link and the Desktop itself are both taken out, and Copied
    // Images moves to the front although it was saved third.
    folders->setSavedFolders({work, desktopLink, copied, notes, desktop});
    SidebarSourcesSection::Inputs loading = inputs();
    loading.sources.isLoadingInitialLibrary = true;
    // The notes folder has no entry on purpose. It shows no count during the first load and 0
    // afterwards.
    loading.sources.folderAssetCounts = {{work, 5}, {copied, 2}};
    show(loading);
    EXPECT_EQ(folderRows(), (QList<SidebarSourcesFolderRow>{{QStringLiteral("Copied Images"), false, std::nullopt},
                                                            {QStringLiteral("work"), false, std::nullopt},
                                                            {QStringLiteral("Meeting notes"), false, std::nullopt}}));
    EXPECT_EQ(navigationRow(QStringLiteral("All Screenshots"))->content().count, std::nullopt);
    // A link to the Desktop is the Desktop: its switch is on and it is not listed as a folder.
    EXPECT_TRUE(visibleRows<SidebarDesktopSourceRowView>().value(0)->isOn());

    // A copy in which one flag changes, so the counts that appear were already given while loading
    // and were held back.
    SidebarSourcesSection::Inputs loaded = loading;
    loaded.sources.isLoadingInitialLibrary = false;
    show(loaded);
    EXPECT_EQ(folderRows(), (QList<SidebarSourcesFolderRow>{{QStringLiteral("Copied Images"), false, 2},
                                                            {QStringLiteral("work"), false, 5},
                                                            {QStringLiteral("Meeting notes"), false, 0}}));
    EXPECT_EQ(navigationRow(QStringLiteral("All Screenshots"))->content().count, 12);

    // Without a Desktop or a Copied Images folder among the saved ones.
    SidebarFolderRowView* workRow = folderRow(QStringLiteral("work"));
    // The view model alone changes here and setInputs() is not called, so the section has to
    // follow the model by itself. The counts still come from the last inputs, hence 5 for work.
    folders->setSavedFolders({work, notes});
    QCoreApplication::processEvents();
    EXPECT_FALSE(visibleRows<SidebarDesktopSourceRowView>().value(0)->isOn());
    EXPECT_EQ(folderRows(), (QList<SidebarSourcesFolderRow>{{QStringLiteral("work"), false, 5},
                                                            {QStringLiteral("Meeting notes"), false, 0}}));
    // A folder's row is the same row while the folder stays.
    EXPECT_EQ(folderRow(QStringLiteral("work")), workRow);
}

// Folders saved by a launch before, then away at this launch: the Desktop's switch keeps its choice
// and every such row keeps its place, greyed with a note, until the folder is back on disk.
TEST_F(SidebarSourcesSectionTest, SourcesAwayAtLaunchShowAsUnavailableInTheirPlaceUntilTheyAreBack) {
    setDesktop(QStringLiteral("home/Desktop"));
    // The order gives the state of a launch with folders gone: entries are saved first, the
    // folders are removed next, and the saved entries are loaded last.
    defaults->setDataList(sources::ScreenshotLibrary::savedFolderBookmarksKey,
                          {bookmarkOf(QStringLiteral("share/shots")), bookmarkOf(QStringLiteral("work"))});
    ASSERT_TRUE(QDir(path(QStringLiteral("home/Desktop"))).removeRecursively());
    ASSERT_TRUE(QDir(path(QStringLiteral("share"))).removeRecursively());
    folders->loadSavedFolders();
    SidebarSourcesSection::Inputs given = inputs();
    // Only work has a count. The missing folder shows none at all, where a folder on disk without
    // an entry would show 0.
    given.sources.folderAssetCounts = {{folderURL(QStringLiteral("work")), 3}};
    show(given);

    const QString note = QStringLiteral("Not available — the folder is missing");
    SidebarDesktopSourceRowView* desktopRow = visibleRows<SidebarDesktopSourceRowView>().value(0);
    EXPECT_TRUE(desktopRow->isOn()) << "the person's choice stays while the Desktop is away";
    EXPECT_TRUE(desktopRow->isUnavailable());
    EXPECT_EQ(desktopRow->accessibleDescription(), note);
    EXPECT_EQ(folderRows(), (QList<SidebarSourcesFolderRow>{{QStringLiteral("shots"), false, std::nullopt},
                                                            {QStringLiteral("work"), false, 3}}));
    EXPECT_TRUE(folderRow(QStringLiteral("shots"))->content().isUnavailable);
    EXPECT_TRUE(folderRow(QStringLiteral("shots"))->toolTip().contains(path(QStringLiteral("share/shots"))));
    EXPECT_FALSE(folderRow(QStringLiteral("work"))->content().isUnavailable);
    // Two equal notes, one for the Desktop and one for shots. The loop below tells them apart by
    // where they sit.
    EXPECT_EQ(visibleCaptions(), (QStringList{note, note}));
    // Each note sits right under its row.
    for (QLabel* label : section->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(section.get()) || label->text() != note) continue;
        // A note belongs to a row when its top equals the row's bottom edge, both mapped to the
        // section. A gap of even one pixel fails the check.
        const int top = label->mapTo(section.get(), QPoint()).y();
        const bool underDesktop = top == desktopRow->mapTo(section.get(), QPoint(0, desktopRow->height())).y();
        SidebarFolderRowView* shots = folderRow(QStringLiteral("shots"));
        const bool underShots = top == shots->mapTo(section.get(), QPoint(0, shots->height())).y();
        EXPECT_TRUE(underDesktop || underShots) << top;
    }
    // Switching the Desktop off is still the person's to do.
    QTest::mouseClick(desktopRow, Qt::LeftButton);
    // The click asks for false because the switch was on. The callback merely records the wish,
    // which is why the switch is still expected to be on further down.
    EXPECT_EQ(desktopToggles, QList<bool>{false});

    makeFolder(QStringLiteral("share/shots"));
    makeFolder(QStringLiteral("home/Desktop"));
    // Putting the folders back is not noticed by itself. The watch runs on the test's clock, so
    // time has to be moved on by one check interval.
    clock->advance(sources::MissingFolderWatch::checkInterval);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !desktopRow->isUnavailable() && visibleCaptions().isEmpty(); }));
    EXPECT_TRUE(desktopRow->isOn());
    EXPECT_EQ(desktopRow->accessibleDescription(), QString());
    const QList<SidebarSourcesFolderRow> back{{QStringLiteral("shots"), false, 0}, {QStringLiteral("work"), false, 3}};
    // Waited for separately, because the folder rows may catch up after the notes have gone. The
    // row for shots goes from no count to 0 once its folder is back.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return folderRows() == back; })) << folderRows().size();
    EXPECT_FALSE(folderRow(QStringLiteral("shots"))->content().isUnavailable);
}

TEST_F(SidebarSourcesSectionTest, ThePhotosRowOfAFolderThatIsAwayIsGreyedWithNoCountNorPaging) {
    SidebarSourcesSection::Inputs given = inputs();
    given.sources.isPhotosLibraryEnabled = true;
    given.sources.hasCompletedFirstPhotosLoad = true;
    // Paging and a count of 40 are both on offer, so when neither shows, the unavailable folder is
    // the reason.
    given.sources.canLoadMorePhotos = true;
    given.sources.photosLibraryCount = 40;
    given.sources.isPhotosLibraryFolderUnavailable = true;
    show(given);
    SidebarRowView* photos = navigationRow(QStringLiteral("Screenshots"));
    EXPECT_TRUE(photos->isVisibleTo(section.get()));
    EXPECT_TRUE(photos->content().isUnavailable);
    EXPECT_EQ(photos->content().count, std::nullopt);
    EXPECT_TRUE(photos->toolTip().startsWith(QStringLiteral("~/Pictures/Screenshots is not on disk now.")));
    EXPECT_TRUE(visibleRows<SidebarPhotosToggleRowView>().isEmpty()) << "its switch is not shown off";
    EXPECT_TRUE(visibleRows<PhotosPaginationControl>().isEmpty());
    EXPECT_EQ(visibleCaptions(), QStringList{QStringLiteral("Not available — the folder is missing")});

    // The same inputs with one flag cleared bring back the count, the paging control and the plain
    // row, and take the note away.
    given.sources.isPhotosLibraryFolderUnavailable = false;
    show(given);
    EXPECT_FALSE(photos->content().isUnavailable);
    EXPECT_EQ(photos->content().count, 40);
    EXPECT_EQ(visibleRows<PhotosPaginationControl>().size(), 1);
    EXPECT_TRUE(visibleCaptions().isEmpty());
}

TEST_F(SidebarSourcesSectionTest, ThePhotosRowsFollowTheLibrarysLoading) {
    // Noon keeps the date well away from midnight, so the caption's day does not hang on a small
    // shift in time.
    const QDateTime since(QDate(2026, 3, 14), QTime(12, 0));
    struct Case {
        const char* name;
        bool enabled, initialLoad, completedFirst, loadedAll;
        std::optional<QDateTime> since;
        bool photosRow, photosSpinner, toggleRow, pagingControl;
        QStringList captions;
    };
    // In each case the four flags and the date are the input, and the four flags and the captions
    // after them are what must show. Photos row and switch row exclude each other, and paging
    // shows only after the first load while dates remain.
    const Case cases[] = {
        {"off", false, false, false, false, std::nullopt, false, false, true, false, {}},
        {"first fetch running", true, true, false, false, std::nullopt, true, true, false, false, {}},
        {"paging without a date", true, false, true, false, std::nullopt, true, false, false, true, {}},
        {"paging since a date", true, false, true, false, since, true, false, false, true,
         {QStringLiteral("Loaded since Mar 14, 2026")}},
        {"every date loaded", true, false, true, true, since, true, false, false, false,
         {QStringLiteral("All available dates loaded")}},
    };
    // The caption's date follows the default locale, so it is fixed to get "Mar 14, 2026" on any
    // machine. It applies to the whole process, hence the reset after the loop, which is reached
    // because the loop's own checks do not end the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarSourcesSection::Inputs given = inputs();
        given.sources.isPhotosLibraryEnabled = c.enabled;
        given.sources.isInitialPhotosLoad = c.initialLoad;
        given.sources.hasCompletedFirstPhotosLoad = c.completedFirst;
        given.sources.hasLoadedAllPhotos = c.loadedAll;
        given.sources.photosLoadedSince = c.since;
        // True in every case, even where no paging control is expected, so hiding it has to follow
        // from the loading state.
        given.sources.canLoadMorePhotos = true;
        given.sources.photosLibraryCount = 40;
        show(given);
        SidebarRowView* photos = navigationRow(QStringLiteral("Screenshots"));
        // The row exists with its tooltip and count in the "off" case too. It is merely hidden
        // there.
        EXPECT_EQ(photos->toolTip(), QStringLiteral("~/Pictures/Screenshots"));
        EXPECT_EQ(photos->isVisibleTo(section.get()), c.photosRow);
        EXPECT_EQ(photos->content().isLoading, c.photosSpinner);
        EXPECT_EQ(photos->content().count, 40);
        EXPECT_EQ(!visibleRows<SidebarPhotosToggleRowView>().isEmpty(), c.toggleRow);
        EXPECT_EQ(!visibleRows<PhotosPaginationControl>().isEmpty(), c.pagingControl);
        EXPECT_EQ(visibleCaptions(), c.captions);
    }
    QLocale::setDefault(QLocale::c());
}

TEST_F(SidebarSourcesSectionTest, EveryActionLeavesThroughItsCallbackAndTheHighlightFollowsTheViewModeOnly) {
    folders->setSavedFolders({work, copied, notes, desktop});
    show(inputs());
    QTest::mouseClick(navigationRow(QStringLiteral("All Screenshots")), Qt::LeftButton);
    QTest::mouseClick(folderRow(QStringLiteral("work")), Qt::LeftButton, {}, folderRow(QStringLiteral("work"))->rect().center());
    QTest::mouseClick(folderRow(QStringLiteral("Copied Images")), Qt::LeftButton, {},
                      folderRow(QStringLiteral("Copied Images"))->rect().center());
    // The modes come in the order of the clicks, and each folder mode carries the URL as it was
    // saved.
    EXPECT_EQ(chosenModes, (QList<ViewMode>{ViewMode::allScreenshots(), ViewMode::folder(work), ViewMode::folder(copied)}));
    // The click alone moves no highlight.
    EXPECT_FALSE(folderRow(QStringLiteral("work"))->content().isSelected);

    // Each switch asks for the opposite of what it shows. The Desktop is among the saved folders
    // and so on, which gives false, while capture starts off, which gives true.
    QTest::mouseClick(visibleRows<SidebarDesktopSourceRowView>().value(0), Qt::LeftButton);
    QTest::mouseClick(visibleRows<SidebarClipboardCaptureRowView>().value(0), Qt::LeftButton);
    EXPECT_EQ(desktopToggles, QList<bool>{false});
    EXPECT_EQ(captureToggles, QList<bool>{true});

    // The caller owns the returned menu. Its actions are triggered directly without opening it, so
    // no menu loop blocks the test.
    std::unique_ptr<QMenu> menu = section->menuForFolder(work);
    EXPECT_EQ(menuTexts(menu.get()), QStringList{QStringLiteral("Remove Folder…")});
    menu->actions().constLast()->trigger();
    // Choosing the entry just asks for the removal. The folder stays saved, and its row is used
    // again below.
    EXPECT_EQ(removalRequests, QList<QUrl>{work});
    // Without a scene model there are no naming entries, so the Desktop has no menu.
    EXPECT_EQ(section->desktopMenu(), nullptr);
    std::unique_ptr<QMenu> photosMenu = section->photosLibraryMenu();
    EXPECT_EQ(menuTexts(photosMenu.get()), QStringList{QStringLiteral("Stop Using Screenshots Folder")});
    photosMenu->actions().constFirst()->trigger();
    EXPECT_EQ(photosToggles, 1);

    // Here the test does what the section's owner would do after a click: it passes the new view
    // mode back in, and only then does the highlight move.
    SidebarSourcesSection::Inputs inWork = inputs();
    inWork.viewMode = ViewMode::folder(work);
    show(inWork);
    EXPECT_TRUE(folderRow(QStringLiteral("work"))->content().isSelected);
    EXPECT_FALSE(navigationRow(QStringLiteral("All Screenshots"))->content().isSelected);
    // Outside a folder view the folder the window picked is highlighted, never Copied Images.
    folders->setSelectedFolder(notes);
    // In the default mode two rows are highlighted together, All Screenshots for the view and
    // Meeting notes for the selected folder. The counts are 0 because these inputs carry none per
    // folder.
    show(inputs());
    EXPECT_EQ(folderRows(), (QList<SidebarSourcesFolderRow>{{QStringLiteral("Copied Images"), false, 0},
                                                            {QStringLiteral("work"), false, 0},
                                                            {QStringLiteral("Meeting notes"), true, 0}}));
    EXPECT_TRUE(navigationRow(QStringLiteral("All Screenshots"))->content().isSelected);
}

TEST_F(SidebarSourcesSectionTest, AddFolderAddsAChosenFolderOnce) {
    folders->setSavedFolders({work});
    show(inputs());
    SidebarRowView* add = navigationRow(QStringLiteral("Add Folder…"));
    ASSERT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QFileDialog* cancelled = shownFolderChooser();
    ASSERT_NE(cancelled, nullptr);
    // A cancelled choice must report nothing. The totals at the end of the test cover this, as the
    // lists are never cleared.
    cancelled->reject();
    QCoreApplication::processEvents();

    // The same folder through a link is already watched.
    ASSERT_TRUE(QFile::link(work.toLocalFile(), path(QStringLiteral("work-link"))));
    QTest::mouseClick(add, Qt::LeftButton);
    QFileDialog* again = shownFolderChooser();
    ASSERT_NE(again, nullptr);
    // The directory is set before the entry is selected, so that the dialog is already looking at
    // the folder that holds the link.
    again->setDirectory(root());
    again->selectFile(path(QStringLiteral("work-link")));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object, as
    // the dialog's own button would lead to it.
    QMetaObject::invokeMethod(again, "accept");
    // The answer may come after accept() has returned, so it is waited for. Nothing may have been
    // added by then.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return !alreadyAdded.isEmpty(); }));
    EXPECT_TRUE(added.isEmpty());

    QTest::mouseClick(add, Qt::LeftButton);
    QFileDialog* dialog = shownFolderChooser();
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(root());
    dialog->selectFile(notes.toLocalFile());
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(glimmerdeck::test::waitUntil([this] { return !added.isEmpty(); }));
    QCoreApplication::processEvents();
    // Three tries leave one report of each kind: the cancelled one gave none, the link counted as
    // already watched, and notes was added.
    EXPECT_EQ(alreadyAdded.size(), 1);
    EXPECT_EQ(added.size(), 1);
    // The fixture's callback only records the URL, so the second row shows that the section itself
    // gave the folder to the view model. The size is asserted first because the next line reads
    // index 1.
    ASSERT_EQ(folderRows().size(), 2);
    EXPECT_EQ(folderRows()[1].name, QStringLiteral("Meeting notes"));
}

TEST_F(SidebarSourcesSectionTest, TheCaptionsTakeTheSecondaryColourOfAPaletteSetLater) {
    SidebarSourcesSection::Inputs given = inputs();
    given.sources.isPhotosLibraryEnabled = true;
    given.sources.hasCompletedFirstPhotosLoad = true;
    given.sources.photosLoadedSince = QDateTime(QDate(2026, 3, 14), QTime(12, 0));
    // Gives the second caption, next to the one with the date from which photos are loaded.
    given.desktopOrganizationStatus = QStringLiteral("Desktop enabled · Moved 3 screenshots");
    show(given);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    // Set after the captions exist, so a colour worked out once when they were made would no
    // longer match.
    section->setPalette(dark);
    QCoreApplication::processEvents();
    int captions = 0;
    for (QLabel* label : section->findChildren<QLabel*>()) {
        // The same test for plain, visible labels as in visibleCaptions(), repeated here because
        // the palette of each label is needed and not just its text.
        if (label->metaObject() != &QLabel::staticMetaObject || !label->isVisibleTo(section.get())) continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), labelColors::secondary(dark));
        ++captions;
    }
    // Without this total the test would also pass if the loop had found no caption at all.
    EXPECT_EQ(captions, 2);
}

} // namespace
} // namespace glimmerdeck::ui::test
