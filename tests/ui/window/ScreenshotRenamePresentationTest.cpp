// Naming from the main window over a launched scene with real screenshot files in a watched folder
// and the real renamer: the selection's files are renamed on disk from the cell menu or the selection
// header, stay selected and keep their place in the search results under their new names, the status
// line reports the run, a start while a run applies does nothing, and the renamer's notices show in an
// alert. With GLIMMERDECK_GRAB_DIR set, the window is grabbed there after a run and with the alert.
#include "support/ui/DetailGrabPalettes.h"
#include "ui/models/SceneModelRig.h"

#include "support/EventLoopWait.h"
#include "support/TestGate.h"

#include "library/AppNotifications.h"
#include "naming/ScreenshotRenamer.h"
#include "processing/ScreenshotStateMachine.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/SearchBarView.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/naming/ScreenshotFolderNamingMenu.h"
#include "ui/naming/ScreenshotRenamePresentation.h"
#include "ui/window/ContentView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>
#include <QToolButton>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;

// The status line while a run applies; the count of renamed files replaces it when the run ends.
const QString kNamingStatus = QStringLiteral("Naming screenshots\u2026");

// The renamer is real but its titles come from the titles table, so a test decides each new name
// beforehand. A test can also hold a run at a chosen file through latches, and read from asked
// which files the run has reached.
class ScreenshotRenamePresentationTest : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        // The renamer keeps its settings in a file of its own and shares the world's clock, so the
        // times it stores can be compared with that clock exactly.
        renamer = std::make_unique<naming::ScreenshotRenamer>(
            std::make_shared<Settings>(QDir(root()).filePath(QStringLiteral("naming.ini"))),
            [this](QUrl file, CancellationToken token) { return titleOf(std::move(file), std::move(token)); },
            world->rig.clock);
        // The world gets a plain pointer while the fixture keeps ownership. It is set before the
        // launch below and must stay valid until the world is torn down.
        world->renamer = renamer.get();
        // The stored results of a renamed file move with it.
        world->rig.stores->identitiesMove = true;

        // Only the second text contains "zeppelin", which the search test relies on to get a
        // single result.
        const QStringList texts{QStringLiteral("Quarterly invoice total"), QStringLiteral("Boarding pass zeppelin"),
                                QStringLiteral("Team meeting notes")};
        for (int i = 0; i < texts.size(); ++i) {
            // 420 by 280 gives an aspect ratio of 1.5, the value the first test waits for after
            // its renames.
            QImage picture(QSize(420, 280), QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(40 + i * 110, 90, 230));
            // The painter is a temporary, so it has finished with the picture by the end of this
            // statement, before the picture is written out.
            QPainter(&picture).drawText(QPointF(16, 32), texts[i]);
            files.append(writeShot(QFileInfo(shotName(i + 1)).completeBaseName(), picture, texts[i]));
        }
        ASSERT_TRUE(launchOverShots(files.size()));
        // Asset ids are file paths here, which is why a path can go straight into the set of
        // processed ids.
        for (const QString& file : files) world->rig.ledger->processedAssetIDs.insert(file);

        ContentView::Dependencies dependencies;
        dependencies.scene = model.get();
        dependencies.stateMachine = &world->rig.machine;
        view = std::make_unique<ContentView>(std::move(dependencies));
        view->resize(1100, 700);
        view->show();
        // Waits until the three cells are rendered, since openCellMenu can find only rendered
        // items.
        ASSERT_TRUE(waitUntil([&] { return view->gridView().scrollView().renderedItems().size() == std::size_t(files.size()); }));
    }
    void TearDown() override {
        // The view was given plain pointers to the model and the state machine, so it goes first.
        // The wait below then lets cell loaders that are still being released finish. The renamer
        // goes last because the world still points to it during the base class's teardown.
        view.reset();
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        SceneModelRig::TearDown();
        renamer.reset();
    }

    // Both parameters are taken by value: the coroutine may be suspended at a gate, and its own
    // copies stay valid after the caller's arguments are gone.
    QCoro::Task<QString> titleOf(QUrl file, CancellationToken token) {
        // Recorded before the gate, so a test that sees a name here knows the run has reached that
        // file and, if it has a latch, is being held there. A file without an entry in titles gets
        // an empty title.
        asked.append(file.fileName());
        if (const auto gate = latches.value(file.fileName())) co_await gate->pass(std::move(token));
        co_return titles.value(file.fileName());
    }
    // The name the desktop gave the n-th screenshot.
    static QString shotName(int n) { return QStringLiteral("Screenshot from 2026-12-1%1 09-30-00.png").arg(n); }
    QString inShots(const QString& name) const { return QDir(shots).filePath(name); }
    // Sorted by name, so the tests can compare the whole folder with a list in a fixed order.
    QStringList shotNames() const { return QDir(shots).entryList(QDir::Files, QDir::Name); }
    QString status() const { return world->rig.machine.statusMessage(); }

    // Takes positions in files, counted from 0, while shotName counts from 1: select({0, 2}) picks
    // shotName(1) and shotName(3).
    void select(const QList<int>& indices) {
        // The click needs the position in the grid's own order, which can differ from the order of
        // files, so each file is looked up by its id.
        const library::ScreenshotSourceSet shown = view->gridView().assets();
        for (const int index : indices) {
            const auto it = std::find_if(shown.begin(), shown.end(),
                                         [&](const library::ScreenshotSource& s) { return s.id() == files[index]; });
            ASSERT_NE(it, shown.end());
            // The Control modifier adds to the selection; a plain click would be expected to
            // replace what the earlier indices selected.
            model->selectionViewModel().handleClick(*it, it - shown.begin(), shown, Qt::ControlModifier);
        }
    }
    // Right-clicks the cell of `file` and returns the menu it opened.
    ScreenshotThumbnailCellMenu* openCellMenu(const QString& file) {
        GalleryGridScrollView& grid = view->gridView().scrollView();
        for (const GalleryGridRenderedItem& item : grid.renderedItems()) {
            if (item.id != file) continue;
            // The cell frame is in viewport coordinates, so the event goes to the viewport, with
            // the same point mapped to the screen as its global position.
            const QPoint centre = grid.cellFrame(item).center().toPoint();
            QContextMenuEvent event(QContextMenuEvent::Mouse, centre, grid.viewport()->mapToGlobal(centre));
            // sendEvent delivers the event before it returns, so the menu can be looked up at once
            // among the grid view's children.
            QApplication::sendEvent(grid.viewport(), &event);
            return view->gridView().findChild<ScreenshotThumbnailCellMenu*>();
        }
        // Reached when the file has no rendered cell; callers assert on the result before using
        // it.
        return nullptr;
    }
    void grabTo(const QString& name) const {
        const QString folder = qEnvironmentVariable("GLIMMERDECK_GRAB_DIR");
        if (folder.isEmpty()) return;
        QImage shot = view->grab().toImage();
        // The alert is a window of its own and does not appear in the view's grab, so it is
        // painted on afterwards, centred across the width and 80 down from the top. A shot 1100
        // wide and a box 400 wide put it at x = 350.
        if (QMessageBox* alert = view->renamePresentation().alert()) {
            QPainter painter(&shot);
            const QImage box = alert->grab().toImage();
            painter.drawImage(QPoint((shot.width() - box.width()) / 2, 80), box);
        }
        shot.save(QDir(folder).filePath(name));
    }

    // The paths as first written. They are not updated by a rename, so after a run files[0] still
    // names the old path.
    QStringList files;
    // Titles and latches are keyed by the bare file name, as titleOf looks them up, and not by the
    // full path.
    QHash<QString, QString> titles;
    QHash<QString, std::shared_ptr<TestGate>> latches;
    QStringList asked;
    std::unique_ptr<naming::ScreenshotRenamer> renamer;
    std::unique_ptr<ContentView> view;
};

TEST_F(ScreenshotRenamePresentationTest, TheCellMenuRenamesTheSelectedFilesWhichStaySelectedUnderTheirNewNames) {
    // The second shot gets no title and is not selected, so its name must come through the run
    // unchanged.
    titles.insert(shotName(1), QStringLiteral("Quarterly Invoice"));
    titles.insert(shotName(3), QStringLiteral("Team Meeting Notes"));
    select({0, 2});

    // The click lands on one of the two selected cells, and the menu's action then applies to the
    // whole selection.
    ScreenshotThumbnailCellMenu* menu = openCellMenu(files[0]);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->renameAction(), nullptr);
    ASSERT_TRUE(menu->renameAction()->isEnabled());
    menu->renameAction()->trigger();
    // Checked without waiting: the status is written while the action is being triggered.
    EXPECT_EQ(status(), kNamingStatus);

    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Renamed 2 screenshots"); })) << status().toStdString();
    EXPECT_EQ(shotNames(), (QStringList{QStringLiteral("Quarterly Invoice.png"), shotName(2),
                                        QStringLiteral("Team Meeting Notes.png")}));
    // Only the two selected files were asked for a title.
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()),
              (QSet<QString>{shotName(1), shotName(3)}));
    // The selection holds ids, which are paths, so following a rename means swapping the old path
    // for the new one.
    const QSet<QString> renamed{inShots(QStringLiteral("Quarterly Invoice.png")), inShots(QStringLiteral("Team Meeting Notes.png"))};
    EXPECT_EQ(model->selectionViewModel().selectedItems(), renamed);
    // The grid takes up the new names some event-loop turns later, so each try runs some turns
    // before it looks.
    ASSERT_TRUE(waitUntil([&] {
        turns();
        const QStringList shown = idsOf(view->gridView().assets());
        return QSet<QString>(shown.begin(), shown.end()).contains(renamed);
    }));
    EXPECT_FALSE(renamer->isApplying());
    // The renamed files' cells measure their pictures again, and the layout follows.
    EXPECT_TRUE(waitUntil([&] {
        // The new measuring waits for refreshDelay on the test clock, which moves only when
        // advanced, so each try moves it on.
        advance(GalleryAspectRatioStore::refreshDelay);
        const auto& ratios = view->gridView().aspectRatios().aspectRatios();
        return std::all_of(ratios.begin(), ratios.end(), [](double ratio) { return ratio == 1.5; });
    }));
    grabTo(QStringLiteral("rename-done.png"));

    // The report is transient.
    advance(std::chrono::seconds(3));
    EXPECT_NE(status(), QStringLiteral("Renamed 2 screenshots"));
}

TEST_F(ScreenshotRenamePresentationTest, WhileARunAppliesAnotherStartDoesNothingAndTheRenameControlsAreOff) {
    // The second file has a title ready as well, so a wrongly accepted second start would show up
    // as a renamed file.
    titles.insert(shotName(1), QStringLiteral("Quarterly Invoice"));
    titles.insert(shotName(2), QStringLiteral("Boarding Pass"));
    // The gate keeps the run unfinished for as long as the checks below need it.
    latches.insert(shotName(1), std::make_shared<TestGate>());
    select({0});

    // The selection header's rename button starts the run.
    QToolButton* headerRename = view->selectionHeader().renameButton();
    // The header's button comes into view some time after the selection is made, and a click
    // before that would start nothing.
    ASSERT_TRUE(waitUntil([&] { return headerRename->isVisible() && headerRename->isEnabled(); }));
    headerRename->click();
    ASSERT_TRUE(renamer->isApplying());
    // The run counts as applying from the click on, but the title is asked for later, so this part
    // has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 1; }));
    EXPECT_EQ(status(), kNamingStatus);
    EXPECT_FALSE(headerRename->isEnabled());

    // A second start, from the menu of another file, neither reports nor renames anything.
    QSignalSpy statusWrites(&world->rig.machine, &processing::ScreenshotStateMachine::lastUpdatedChanged);
    // Goes straight to the model, past the disabled menu item, so it is the model or the renamer
    // that must turn the start down.
    model->startScreenshotRenaming(naming::ScreenshotNamingScope::Files{{QUrl::fromLocalFile(files[1])}});
    ScreenshotThumbnailCellMenu* menu = openCellMenu(files[1]);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->renameAction(), nullptr);
    EXPECT_FALSE(menu->renameAction()->isEnabled());
    // Gives queued work a chance to run, so that the zero below also covers a status written late.
    turns();
    EXPECT_EQ(statusWrites.count(), 0);

    latches.value(shotName(1))->open();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Renamed 1 screenshot"); })) << status().toStdString();
    // The exact list shows that the refused start was dropped and not queued: after the gate
    // opens, no title is asked for the second file.
    EXPECT_EQ(asked, QStringList{shotName(1)});
    EXPECT_EQ(shotNames(), (QStringList{QStringLiteral("Quarterly Invoice.png"), shotName(2),
                                        shotName(3)}));
    // The controls come back, in the menu that stayed open too.
    EXPECT_TRUE(menu->renameAction()->isEnabled());
    EXPECT_TRUE(headerRename->isEnabled());
    menu->close();
}

TEST_F(ScreenshotRenamePresentationTest, ARenamedFileKeepsItsPlaceInTheSearchResultsAndAnUnselectedOneLeavesTheSelection) {
    titles.insert(shotName(2), QStringLiteral("Boarding Pass"));
    // The selected file is not the one that will be renamed, so the selection must come out of the
    // run as it went in.
    select({0});
    model->searchViewModel().submitSearch(QStringLiteral("zeppelin"));
    ASSERT_TRUE(waitUntil([&] {
        turns();
        return idsOf(view->gridView().assets()) == QStringList{files[1]};
    }));

    // The scope names the file itself, so the run does not depend on what is selected.
    model->startScreenshotRenaming(naming::ScreenshotNamingScope::Files{{QUrl::fromLocalFile(files[1])}});
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Renamed 1 screenshot"); }));
    // Still the one result, under its new name, with no new search run for it.
    ASSERT_TRUE(waitUntil([&] {
        turns();
        // The new name does not contain the search word, so the result stays because its entry is
        // carried over to the new path.
        return idsOf(view->gridView().assets()) == QStringList{inShots(QStringLiteral("Boarding Pass.png"))};
    })) << idsOf(view->gridView().assets()).join(u' ').toStdString();
    EXPECT_EQ(model->selectionViewModel().selectedItems(), QSet<QString>{files[0]});
}

TEST_F(ScreenshotRenamePresentationTest, FollowsOnlyTheLibrarysRenamesThatNameBothFiles) {
    // The selection shows whether a notification was followed: its one path changes to the renamed
    // file's path or stays as it is.
    select({0});
    const QUrl original = QUrl::fromLocalFile(files[0]);
    const QUrl renamed = QUrl::fromLocalFile(inShots(QStringLiteral("Renamed.png")));
    // Serves only as a sender other than the library.
    QObject stranger;
    struct Case {
        const char* name;
        QVariantMap userInfo;
        const QObject* sender;
    };
    // Each case spoils one condition and leaves the others met: a missing key, a value of the
    // wrong type, or the wrong sender.
    const Case ignored[] = {
        {"no renamed file", {{library::AppNotificationKey::original, original}}, &world->library},
        {"no original file", {{library::AppNotificationKey::renamed, renamed}}, &world->library},
        {"a path, not a URL",
         {{library::AppNotificationKey::original, original}, {library::AppNotificationKey::renamed, renamed.toLocalFile()}},
         &world->library},
        {"another sender",
         {{library::AppNotificationKey::original, original}, {library::AppNotificationKey::renamed, renamed}},
         &stranger},
    };
    for (const Case& c : ignored) {
        // Posted by hand with no file renamed on disk, so a change in the selection can come from
        // the notification alone.
        NotificationCenter::defaultCenter().post(library::AppNotification::screenshotFileRenamed, c.userInfo, c.sender);
        turns();
        EXPECT_EQ(model->selectionViewModel().selectedItems(), QSet<QString>{files[0]}) << c.name;
    }

    // The same two URLs from the right sender. This is the control case: without it, the checks
    // above would also pass if notifications were not observed at all.
    NotificationCenter::defaultCenter().post(library::AppNotification::screenshotFileRenamed,
                                             {{library::AppNotificationKey::original, original},
                                              {library::AppNotificationKey::renamed, renamed}},
                                             &world->library);
    turns();
    EXPECT_EQ(model->selectionViewModel().selectedItems(), QSet<QString>{renamed.toLocalFile()});
}

TEST_F(ScreenshotRenamePresentationTest, ShowsEachNoticeInAnAlertWhoseClosingClearsIt) {
    const QString notice = QStringLiteral("Couldn\u2019t rename 2 files. Check that the files are available and the folder "
                                          "allows changes.");
    renamer->setNotice(notice);
    // The alert exists as soon as the notice is set, but it may become visible later, which is why
    // only its visibility is waited for.
    QMessageBox* alert = view->renamePresentation().alert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(waitUntil([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Screenshot Naming"));
    EXPECT_EQ(alert->text(), notice);
    EXPECT_EQ(alert->buttons().size(), 1);
    grabTo(QStringLiteral("rename-notice.png"));
    // The light palette is kept so the view can be put back after the dark grab. The alert is
    // given the dark palette separately from the view.
    const QPalette light = view->palette();
    view->setPalette(detailGrabs::palette(true));
    alert->setPalette(detailGrabs::palette(true));
    grabTo(QStringLiteral("rename-notice-dark.png"));
    view->setPalette(light);

    // Created after the notice was set, so the one change counted below is the clearing.
    QSignalSpy noticeChanges(renamer.get(), &naming::ScreenshotRenamer::noticeChanged);
    // The click clears the notice and the presentation's alert before it returns. The local alert
    // pointer must not be used after this.
    alert->buttons().at(0)->click();
    EXPECT_EQ(renamer->notice(), std::nullopt);
    EXPECT_EQ(noticeChanges.count(), 1);
    EXPECT_EQ(view->renamePresentation().alert(), nullptr);

    // A later notice presents the alert again; the renamer clearing it takes the alert away.
    renamer->setNotice(QStringLiteral("Couldn\u2019t rename a new screenshot. Check the folder\u2019s write access."));
    // The alert is fetched again, because the earlier pointer belongs to the one that was closed.
    ASSERT_NE(view->renamePresentation().alert(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->renamePresentation().alert()->isVisible(); }));
    // Here the change starts at the renamer and not at the button, and the alert may take some
    // event-loop turns to go.
    renamer->setNotice(std::nullopt);
    ASSERT_TRUE(waitUntil([&] {
        turns();
        return view->renamePresentation().alert() == nullptr;
    }));
}

// The menu's rows as a person reads them: "---" for a divider, "(on)" for a switch that is on.
QStringList menuRows(const QMenu& menu) {
    QStringList rows;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        // The marks are added in a fixed order, so a checked row that is also disabled reads "Name
        // (on) (disabled)".
        QString row = action->text();
        if (action->isCheckable() && action->isChecked()) row += QStringLiteral(" (on)");
        if (!action->isEnabled()) row += QStringLiteral(" (disabled)");
        rows << row;
    }
    return rows;
}

TEST_F(ScreenshotRenamePresentationTest, TheFolderMenuRenamesTheFolderAndStoresItsAutomaticNaming) {
    const QUrl folder = QUrl::fromLocalFile(shots);
    // The row expected when the device cannot name screenshots: the reason as plain text in a
    // disabled item.
    const QString noModel = ScreenshotNamingAvailabilityView::reasonText(ScreenshotNamingAvailability::deviceNotEligible) +
                            QStringLiteral(" (disabled)");
    {
        QMenu menu;
        // Without a scene model there is nothing to act on, so the menu stays empty, without even
        // a divider.
        ScreenshotFolderNamingMenu::addEntries(menu, folder, nullptr);
        EXPECT_TRUE(menu.actions().isEmpty());
    }

    QMenu menu;
    ScreenshotFolderNamingMenu::addEntries(menu, folder, model.get());
    const QStringList rows = menuRows(menu);
    ASSERT_GE(rows.size(), 4);
    // The order of these two rows matters to the rest of the test, which triggers them as actions
    // 0 and 1.
    EXPECT_EQ(rows.first(2), (QStringList{QStringLiteral("Rename Screenshots"), QStringLiteral("Automatically Name New Screenshots")}));
    EXPECT_TRUE(rows.contains(noModel)) << rows.join(u'|').toStdString();
    // The entries end with a divider, which sets them apart from whatever is added to the menu
    // after them.
    EXPECT_EQ(rows.last(), QStringLiteral("---"));

    // Switching automatic naming on stores the time it was switched on; a menu made later shows it.
    advance(std::chrono::minutes(5));
    // Read after the five-minute advance and just before the trigger, so the stored time can match
    // only if it was taken at the switch and not at launch.
    const QDateTime switchedOn = world->rig.clock->wallNow();
    menu.actions().at(1)->trigger();
    EXPECT_TRUE(renamer->isAutomaticNamingEnabled(folder));
    // The stored times are keyed by the folder's canonical path, so the lookup has to resolve the
    // path in the same way.
    EXPECT_EQ(renamer->automaticSince().value(QFileInfo(shots).canonicalFilePath()), switchedOn);
    {
        QMenu reopened;
        ScreenshotFolderNamingMenu::addEntries(reopened, folder, model.get());
        EXPECT_EQ(menuRows(reopened).at(1), QStringLiteral("Automatically Name New Screenshots (on)"));
        // Triggering the checked row switches naming off, which removes the stored time altogether
        // and leaves the map empty.
        reopened.actions().at(1)->trigger();
    }
    EXPECT_FALSE(renamer->isAutomaticNamingEnabled(folder));
    EXPECT_TRUE(renamer->automaticSince().isEmpty());

    // "Rename Screenshots" names the folder's screenshots; the item is off while that run applies.
    titles.insert(shotName(1), QStringLiteral("Quarterly Invoice"));
    titles.insert(shotName(2), QStringLiteral("Boarding Pass"));
    titles.insert(shotName(3), QStringLiteral("Team Meeting Notes"));
    // Holding one of the three files keeps the run applying while the menu row is read.
    latches.insert(shotName(2), std::make_shared<TestGate>());
    menu.actions().at(0)->trigger();
    ASSERT_TRUE(waitUntil([&] { return asked.contains(shotName(2)); }));
    // This is the menu built before the run, so its existing item must follow the renamer's state
    // without being rebuilt.
    EXPECT_EQ(menuRows(menu).at(0), QStringLiteral("Rename Screenshots (disabled)"));
    latches.value(shotName(2))->open();
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Renamed 3 screenshots"); })) << status().toStdString();
    EXPECT_EQ(shotNames(), (QStringList{QStringLiteral("Boarding Pass.png"), QStringLiteral("Quarterly Invoice.png"),
                                        QStringLiteral("Team Meeting Notes.png")}));
    EXPECT_EQ(menuRows(menu).at(0), QStringLiteral("Rename Screenshots"));
}

TEST(ScreenshotRenameStatusTextTest, CountsInPlainDigits) {
    // Only 1 takes the singular, 0 takes the plural, and 1234 must come out without a grouping
    // separator such as "1,234".
    const std::pair<int, const char*> cases[] = {
        {0, "Renamed 0 screenshots"}, {1, "Renamed 1 screenshot"}, {2, "Renamed 2 screenshots"}, {1234, "Renamed 1234 screenshots"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(MainWindowSceneModel::renamedStatusText(count), QString::fromUtf8(text)) << count;
}

} // namespace
} // namespace glimmerdeck::ui::test
