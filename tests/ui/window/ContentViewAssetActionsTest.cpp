// The window's actions on screenshots over real files, the scripted photo library and the real stores:
// each deletion asks its own question (Cancel first in line), a cancelled one deletes nothing, a
// confirmed one removes the files from disk and the library and sends photo-library items to the Trash
// only once that question is answered too; the delete command takes the selection or the presented
// screenshot; copying text reports in the status line; shares reach the share menu with the right files.
#include "ui/window/ContentViewActionsRig.h"

#include "support/TestGate.h"
#include "support/ui/DetailGrabPalettes.h"

#include "core/TaskHandle.h"
#include "ui/actions/MessageBoxConfirmationPresenter.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellMenu.h"
#include "ui/gallery/SearchBarView.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/SelectionViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;
using Alert = ConfirmationPresenter::Alert;
using PresentationCase = DetailSheetManager::PresentationState::Case;

// Adds to the rig what these tests compare against: the expected wording of a deletion question,
// the ids sent to the Trash, and the status messages in the order they appeared.
class ContentViewAssetActionsTest : public ContentViewActionsRig {
protected:
    // Both kinds of deletion question share one shape: the confirming button at index 0 and Cancel
    // at index 1, with the default and the cancel index both 1. Comparing a whole Alert with this
    // checks the order of the buttons and the harmless default along with the words.
    static Alert question(const QString& title, const QString& text, const QString& confirm) {
        return {.title = title, .informativeText = text, .buttons = {confirm, QStringLiteral("Cancel")},
                .defaultButton = 1, .cancelButton = 1};
    }
    // Flattens the requests into one list, so two requests of one id and one request of two ids
    // look the same. It tells which items were sent and in what order, not how they were grouped.
    QStringList photosDeletions() const {
        QStringList deleted;
        for (const auto& request : photoProvider->deletionRequests()) deleted.append(QStringList(request.begin(), request.end()));
        return deleted;
    }
    // The status line's messages from now on, in order.
    void recordStatus() {
        // The view is the connection's context object, so makeView() must come first and the
        // recording ends with the view. The message is read when the signal arrives, and one that
        // is cleared is recorded too, as an empty string.
        QObject::connect(&world->rig.machine, &processing::ScreenshotStateMachine::statusMessageChanged, view.get(),
                         [this] { statuses.append(world->rig.machine.statusMessage()); });
    }
    // Grows for as long as the test runs. A test that wants the messages of one step clears it
    // before that step.
    QStringList statuses;
};

// Runs every case to its question and cancels it. Disk, library and Trash are checked once after
// the last case, so a deletion let through by any of the seven would show there.
TEST_F(ContentViewAssetActionsTest, EachDeletionAsksItsQuestionWithCancelFirstInLineAndACancelKeepsEverything) {
    const auto one = pngShot(QStringLiteral("one"));
    const auto a = pngShot(QStringLiteral("a"));
    const auto b = pngShot(QStringLiteral("b"));
    const auto c = pngShot(QStringLiteral("c"));
    const auto p1 = photoItem(QStringLiteral("p1"));
    const auto p2 = photoItem(QStringLiteral("p2"));
    const auto p3 = photoItem(QStringLiteral("p3"));
    const QList<library::ScreenshotSource> all{one, a, b, c, p1, p2, p3};
    setLibrary(all);
    removalModel();
    ContentView& content = makeView();
    const QString files = QStringLiteral("This will permanently delete the files from disk.");
    const QString trash = QStringLiteral("Move to Trash");

    // The action is a std::function so that a direct call on one screenshot and a selection
    // followed by a delete fit the same table.
    struct Case {
        const char* name;
        std::function<void()> ask;
        Alert expected;
    };
    // The inner lambda copies the list, because the parameter is gone by the time the loop calls
    // it. The view is taken by reference, as it outlives the loop.
    const auto selecting = [&](QList<library::ScreenshotSource> screenshots) {
        return [&, screenshots] {
            select(screenshots);
            content.deleteSelectedAssets();
        };
    };
    // The wording depends on the route and the count. deleteAsset names the file and gives no
    // number, while a selection counts even a single file: "Delete 1 Screenshot?" with "the file",
    // then "Delete 2 Screenshots?" with "the files". In the mixed case four are selected but only
    // a and b are files, so the title says 2.
    const std::vector<Case> cases = {
        {"one file", [&] { content.deleteAsset(one); },
         question(QStringLiteral("Delete Screenshot?"), QStringLiteral("This will permanently delete one.png from disk."),
                  QStringLiteral("Delete"))},
        {"a selection of one file", selecting({a}),
         question(QStringLiteral("Delete 1 Screenshot?"), QStringLiteral("This will permanently delete the file from disk."),
                  QStringLiteral("Delete"))},
        {"a selection of two files", selecting({a, b}), question(QStringLiteral("Delete 2 Screenshots?"), files, QStringLiteral("Delete"))},
        {"a selection of three files", selecting({a, b, c}), question(QStringLiteral("Delete 3 Screenshots?"), files, QStringLiteral("Delete"))},
        {"only the files of a mixed selection are counted", selecting({a, p1, b, p2}),
         question(QStringLiteral("Delete 2 Screenshots?"), files, QStringLiteral("Delete"))},
        {"one photo-library item", [&] { content.deleteAsset(p1); },
         question(QStringLiteral("Move Screenshot to Trash?"),
                  QStringLiteral("This will move the screenshot from your photo library to the Trash."), trash)},
        {"a selection of photo-library items", selecting({p1, p2, p3}),
         question(QStringLiteral("Move 3 Screenshots to Trash?"),
                  QStringLiteral("This will move the screenshots from your photo library to the Trash."), trash)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that index 0 and the count of 1 speak of this case's question
        // alone.
        confirmations->asked.clear();
        c.ask();
        ASSERT_EQ(confirmations->asked.size(), 1u);
        EXPECT_EQ(confirmations->asked[0], c.expected);
        // In the mixed case a second question, about p1 and p2, would follow if Cancel ended only
        // the files' part. The turns after the answer give such a late question the chance to
        // appear before the count is checked again.
        confirmations->answer(QStringLiteral("Cancel"));
        turns();
        EXPECT_EQ(confirmations->asked.size(), 1u) << "a cancelled question asks nothing more";
        // A cancel keeps the selection, so it is cleared here or the next case would start with
        // this one's screenshots still selected.
        model->selectionViewModel().clearSelection();
    }
    turns();
    for (const auto& file : {one, a, b, c}) EXPECT_TRUE(onDisk(file)) << file.id().toStdString();
    EXPECT_EQ(libraryIDs(), idsOf(all));
    EXPECT_TRUE(photoProvider->deletionRequests().empty());
}

// Goes through the header's button rather than the view's method, and checks that one Cancel ends
// the whole mixed deletion, with the selection left as it was.
TEST_F(ContentViewAssetActionsTest, ACancelledMixedSelectionKeepsEveryFileEveryItemAndTheSelection) {
    const auto a = pngShot(QStringLiteral("a"));
    const auto p = photoItem(QStringLiteral("p"));
    const auto b = pngShot(QStringLiteral("b"));
    setLibrary({a, p, b});
    removalModel();
    makeView();
    select({a, p, b});
    // The header shows its button only some time after the selection is made, so the click has to
    // wait for it.
    ASSERT_TRUE(waitUntil([&] { return view->selectionHeader().deleteButton()->isVisible(); }));

    QTest::mouseClick(view->selectionHeader().deleteButton(), Qt::LeftButton);
    ASSERT_EQ(confirmations->asked.size(), 1u);
    // Three are selected, but p is not a file, so the question counts 2.
    EXPECT_EQ(confirmations->asked[0].title, QStringLiteral("Delete 2 Screenshots?"));
    confirmations->answer(QStringLiteral("Cancel"));
    turns();

    EXPECT_EQ(confirmations->asked.size(), 1u) << "the photo-library item is not asked about";
    EXPECT_TRUE(onDisk(a));
    EXPECT_TRUE(onDisk(b));
    EXPECT_EQ(libraryIDs(), (QStringList{a.id(), p.id(), b.id()}));
    EXPECT_TRUE(photoProvider->deletionRequests().empty());
    EXPECT_EQ(model->selectionViewModel().selectedItems(), (QSet<QString>{a.id(), p.id(), b.id()}));
}

// Follows one mixed selection through both of its questions: the files go after the first answer,
// and the photo-library item stays put until the second.
TEST_F(ContentViewAssetActionsTest, AConfirmedSelectionLeavesDiskAndLibraryAndItsItemsGoToTheTrashOnlyOnceThatIsConfirmed) {
    const auto a = pngShot(QStringLiteral("a"));
    const auto p = photoItem(QStringLiteral("p"));
    const auto b = pngShot(QStringLiteral("b"));
    const auto kept = pngShot(QStringLiteral("kept"));
    const auto declined = photoItem(QStringLiteral("declined"));
    setLibrary({a, p, b, kept, declined});
    // Of the two files only a is marked as processed in the ledger, so the deletion and its count
    // cover a processed and an unprocessed screenshot together.
    world->rig.ledger->processedAssetIDs.insert(a.id());
    removalModel();
    makeView();
    select({a, p, b});
    ASSERT_TRUE(waitUntil([&] { return view->selectionHeader().deleteButton()->isVisible(); }));

    QTest::mouseClick(view->selectionHeader().deleteButton(), Qt::LeftButton);
    // Nothing waits between this answer and the next check, so the selection must be empty by the
    // time answer() returns.
    confirmations->answer(QStringLiteral("Delete"));
    // The selection goes once the deletions have started, before the Trash is asked about.
    EXPECT_TRUE(model->selectionViewModel().selectedItems().isEmpty());
    // Disk and library are waited for together, as a file's removal and its leaving the library
    // need not show at the same moment.
    ASSERT_TRUE(waitUntil([&] { return !onDisk(a) && !onDisk(b) && !libraryIDs().contains(a.id()) && !libraryIDs().contains(b.id()); }));
    EXPECT_TRUE(onDisk(kept));
    // The whole list is compared: two files deleted together make one event with a count of 2, not
    // two events of 1.
    EXPECT_EQ(machineEvents(QStringLiteral("screenshotsDeleted")), QStringList{QStringLiteral("screenshotsDeleted(count: 2)")});

    // The item waits for its own question.
    ASSERT_EQ(confirmations->asked.size(), 2u);
    // With a single photo-library item in the selection the title carries no number, unlike "Move
    // 3 Screenshots to Trash?" for three. It is the same title that deleteAsset gives for one
    // item.
    EXPECT_EQ(confirmations->asked[1].title, QStringLiteral("Move Screenshot to Trash?"));
    // With the question open and unanswered, turns pass to show that no request goes out ahead of
    // the answer.
    turns();
    EXPECT_TRUE(libraryIDs().contains(p.id()));
    EXPECT_TRUE(photoProvider->deletionRequests().empty());
    confirmations->answer(QStringLiteral("Move to Trash"));
    ASSERT_TRUE(waitUntil([&] { return !libraryIDs().contains(p.id()); }));
    // The request names the item by "p", the string given to photoItem, while the library is
    // checked by p.id().
    EXPECT_EQ(photosDeletions(), QStringList{QStringLiteral("p")});

    // Declined, an item stays where it is.
    view->deleteAsset(declined);
    confirmations->answer(QStringLiteral("Cancel"));
    turns();
    // What is left keeps its order. The requests add up over the whole test, so a list that still
    // holds just "p" shows the declined item was never sent.
    EXPECT_EQ(libraryIDs(), (QStringList{kept.id(), declined.id()}));
    EXPECT_EQ(photosDeletions(), QStringList{QStringLiteral("p")});
}

// A file that cannot be deleted is named with the reason, alone or in a selection, and stays listed.
TEST_F(ContentViewAssetActionsTest, AFileThatCannotBeDeletedIsNamedWithWhyAndStaysListed) {
    // Two files are made impossible to remove and the third stays an ordinary one, so the
    // selection further down fails only in part.
    const auto stuck = pngShot(QStringLiteral("stuck"));
    const auto also = pngShot(QStringLiteral("also"));
    const auto gone = pngShot(QStringLiteral("gone"));
    setLibrary({stuck, also, gone});
    removalModel();
    makeView();
    // Where the screenshots were, folders holding a file: a removal that fails for root too.
    for (const auto& shot : {stuck, also}) {
        const QString file = shot.customAsset()->url.toLocalFile();
        ASSERT_TRUE(QFile::remove(file));
        // The folder takes the file's exact path, so something still stands where the library
        // expects the screenshot, but removing it as a file fails.
        ASSERT_TRUE(QDir().mkpath(file));
        // A file inside keeps the folder from being removed as an empty one. It stays on disk
        // after this object closes at the end of the loop body.
        QFile inside(file + QStringLiteral("/keep"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    }

    view->deleteAsset(stuck);
    confirmations->answer(QStringLiteral("Delete"));
    // The failure is told through the same presenter as the questions, so it is the second entry:
    // index 0 is the question, index 1 the report.
    ASSERT_TRUE(waitUntil([&] { return confirmations->asked.size() == 2; }));
    const Alert& one = confirmations->asked[1];
    EXPECT_EQ(one.title, QStringLiteral("Screenshot Not Deleted"));
    EXPECT_TRUE(one.informativeText.startsWith(QStringLiteral("stuck.png could not be deleted: "))) << one.informativeText.toStdString();
    EXPECT_TRUE(one.informativeText.endsWith(QStringLiteral(". It stays in the library.")));
    // The start and end checks would both pass with nothing between the colon and the full stop.
    // Being longer than the text without a reason proves that a reason is there.
    EXPECT_GT(one.informativeText.size(), QStringLiteral("stuck.png could not be deleted: . It stays in the library.").size());
    confirmations->answer(QStringLiteral("OK"));
    EXPECT_TRUE(libraryIDs().contains(stuck.id()));

    select({stuck, also, gone});
    ASSERT_TRUE(waitUntil([&] { return view->selectionHeader().deleteButton()->isVisible(); }));
    QTest::mouseClick(view->selectionHeader().deleteButton(), Qt::LeftButton);
    confirmations->answer(QStringLiteral("Delete"));
    // Two entries came from the single deletion; the selection adds its question at index 2 and
    // one report for both failures at index 3.
    ASSERT_TRUE(waitUntil([&] { return confirmations->asked.size() == 4; }));
    const Alert& many = confirmations->asked[3];
    EXPECT_EQ(many.title, QStringLiteral("2 Screenshots Not Deleted"));
    const QStringList lines = many.informativeText.split(QLatin1Char('\n'));
    // Two failed files and the closing sentence make three lines. The file that was deleted gets
    // no line.
    ASSERT_EQ(lines.size(), 3);
    // One line a file, whichever failed first.
    QStringList named;
    for (const QString& line : lines.mid(0, 2)) {
        EXPECT_TRUE(line.contains(QStringLiteral(" could not be deleted: "))) << line.toStdString();
        // Keeps what stands before " could not", so "also.png could not be deleted: …" gives
        // "also.png".
        named << line.section(QStringLiteral(" could not"), 0, 0);
    }
    // Sorted because the order of the failures is not fixed; "also.png" then comes before
    // "stuck.png".
    named.sort();
    EXPECT_EQ(named, (QStringList{QStringLiteral("also.png"), QStringLiteral("stuck.png")}));
    EXPECT_EQ(lines[2], QStringLiteral("They stay in the library."));
    // The third file has left the library although it was selected with the two that failed, so
    // one failure does not hold back the others.
    EXPECT_EQ(libraryIDs(), (QStringList{stuck.id(), also.id()}));
    confirmations->answer(QStringLiteral("OK"));
}

// The questions are never cleared here, so the indexes run on: 0 asks about the file, 1 about the
// item, 2 reports its failure, 3 asks about the item again and 4 is the selection's question.
TEST_F(ContentViewAssetActionsTest, TheDeleteCommandTakesTheSelectionElseThePresentedScreenshotAndClosesThePanelOnceItIsGone) {
    using Script = glimmerdeck::test::ScriptedPhotoAssetProvider::DeletionScript;
    const auto one = pngShot(QStringLiteral("one"));
    const auto other = pngShot(QStringLiteral("other"));
    const auto p = photoItem(QStringLiteral("p"));
    setLibrary({one, other, p});
    removalModel();
    makeView();
    AppCommandRouter& router = world->router;
    DetailSheetManager& sheet = model->sheetManager();

    // Nothing selected, nothing presented: nothing is asked.
    router.publish(MainWindowCommand::deleteCurrentContext());
    turns();
    EXPECT_TRUE(confirmations->asked.empty());

    // A presented file: asked about by its name, deleted, and the panel closes.
    sheet.present(one);
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() == PresentationCase::presenting; }));
    router.publish(MainWindowCommand::deleteCurrentContext());
    // Checked without a wait, so the command must raise its question before publish() returns.
    ASSERT_EQ(confirmations->asked.size(), 1u);
    EXPECT_EQ(confirmations->asked[0].informativeText, QStringLiteral("This will permanently delete one.png from disk."));
    confirmations->answer(QStringLiteral("Delete"));
    // The closed panel is the signal to look: file and library entry are checked right after it
    // with no further wait, so the panel must not close before the deletion is done.
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() == PresentationCase::closed; }));
    EXPECT_FALSE(onDisk(one));
    EXPECT_FALSE(libraryIDs().contains(one.id()));

    // A presented item whose Trash fails: the failure is told and the panel stays.
    const QString failure = QStringLiteral("The items could not be moved to the Trash.");
    // The scripted deletion reports no success and carries an error. That error's message must
    // reach the user word for word, with a sentence added on what stays.
    photoProvider->setDeletionScript(Script{false, platform::PhotoRequestError{QStringLiteral("org.freedesktop.Trash"), 5, failure}});
    sheet.present(p);
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() == PresentationCase::presenting; }));
    router.publish(MainWindowCommand::deleteCurrentContext());
    confirmations->answer(QStringLiteral("Move to Trash"));
    ASSERT_TRUE(waitUntil([&] { return confirmations->asked.size() == 3; }));
    EXPECT_EQ(confirmations->asked[2], (Alert{.title = QStringLiteral("Not Moved to the Trash"),
                                               .informativeText = failure + QStringLiteral(" What was not moved stays in the library."),
                                               .buttons = {QStringLiteral("OK")}}));
    // Closing depends on the item being gone, not on the question being confirmed, so after a
    // failure the panel still shows it and the command can be tried again.
    EXPECT_EQ(sheet.presentationState().kind(), PresentationCase::presenting);
    EXPECT_TRUE(libraryIDs().contains(p.id()));
    confirmations->answer(QStringLiteral("OK"));

    // It succeeds the next time: the item leaves the library and the panel closes.
    photoProvider->setDeletionScript({});
    router.publish(MainWindowCommand::deleteCurrentContext());
    confirmations->answer(QStringLiteral("Move to Trash"));
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() == PresentationCase::closed; }));
    EXPECT_FALSE(libraryIDs().contains(p.id()));

    // With the panel open and a selection, the selection is what the command deletes.
    sheet.present(other);
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() == PresentationCase::presenting; }));
    // The same screenshot is presented and selected, so the title alone tells which route was
    // taken: the counted "Delete 1 Screenshot?" is the selection's, while the panel's would be
    // "Delete Screenshot?".
    select({other});
    router.publish(MainWindowCommand::deleteCurrentContext());
    EXPECT_EQ(confirmations->asked.back().title, QStringLiteral("Delete 1 Screenshot?"));
    confirmations->answer(QStringLiteral("Cancel"));
    EXPECT_EQ(sheet.presentationState().kind(), PresentationCase::presenting);
    EXPECT_TRUE(onDisk(other));
}

// Holds the launch at its scan so that the preview stays up, then tries both ways to delete.
TEST_F(ContentViewAssetActionsTest, WhileTheWarmStartPreviewShowsNothingIsDeletedAndTheStatusLineSaysWhy) {
    const auto one = pngShot(QStringLiteral("one"));
    world->save({QUrl::fromLocalFile(shots)});
    // The gate is in place before the sources start, so that the scan stops at it.
    world->scanGate = std::make_shared<glimmerdeck::test::TestGate>();
    world->session.startSourcesIfNeeded();
    removalModel();
    // The task works on a plain pointer to the model, so it has to finish while the model is
    // alive.
    const auto launch = TaskHandle::start([scene = model.get()](CancellationToken token) { return scene->launchScene(true, token); });
    ASSERT_TRUE(waitUntil([&] {
        turns();
        // One waiter means the scan has reached the gate. From here the preview lasts until the
        // test opens it.
        return world->scanGate->waiterCount() == 1;
    }));
    ASSERT_TRUE(model->isStartupBrowseActive());
    makeView();
    recordStatus();

    const QString refusal = QStringLiteral("Library actions are available when loading finishes.");
    view->deleteAsset(one);
    EXPECT_EQ(statuses, QStringList{refusal});
    // The first refusal has to expire before the second attempt. The record then reads refusal,
    // empty, refusal, which shows that the second attempt spoke for itself.
    advance(std::chrono::seconds(3));
    ASSERT_TRUE(waitUntil([&] { return world->rig.machine.statusMessage().isEmpty(); }));
    select({one});
    view->deleteSelectedAssets();
    EXPECT_EQ(statuses, (QStringList{refusal, QString(), refusal}));
    EXPECT_TRUE(confirmations->asked.empty());
    // A refused deletion keeps the selection, so the user can repeat it once loading is done.
    EXPECT_EQ(model->selectionViewModel().selectedItems().size(), 1);
    EXPECT_TRUE(onDisk(one));

    // Lets the scan run on and waits for the launch to end, so that no task is still using the
    // model when the test finishes.
    world->scanGate->open();
    ASSERT_TRUE(waitUntil([&] {
        turns();
        return launch->isFinished();
    }));
    settle();
}

TEST_F(ContentViewAssetActionsTest, CopyingTextSaysSoThenTellsTheOutcomeEachForThreeSeconds) {
    const auto receipt = shot(QStringLiteral("receipt"), QStringLiteral("Total due 42.00"));
    // Text of nothing but spaces counts as no text.
    const auto blank = shot(QStringLiteral("blank"), QStringLiteral("   "));
    setLibrary({receipt, blank});
    removalModel();
    makeView();
    recordStatus();
    const processing::ScreenshotStateMachine& machine = world->rig.machine;

    struct Case {
        library::ScreenshotSource screenshot;
        QString message;
        QStringList clipboard;
    };
    // The order of the rows matters: the second expects the receipt's text to be still the only
    // entry, which shows that a screenshot without text leaves the clipboard alone.
    for (const Case& c : {Case{receipt, QStringLiteral("Copied screenshot text"), {QStringLiteral("Total due 42.00")}},
                          Case{blank, QStringLiteral("No text found in screenshot"), {QStringLiteral("Total due 42.00")}}}) {
        SCOPED_TRACE(c.message.toStdString());
        // Drops the first row's messages, including the empty one from its expiry, which would
        // otherwise stand before this row's two.
        statuses.clear();
        view->copyText(c.screenshot);
        EXPECT_EQ(machine.statusMessage(), QStringLiteral("Copying screenshot text…"));
        ASSERT_TRUE(waitUntil([&] { return machine.statusMessage() == c.message; }));
        EXPECT_EQ(statuses, (QStringList{QStringLiteral("Copying screenshot text…"), c.message}));
        EXPECT_EQ(clipboardTexts, c.clipboard);
        // 2900 ms and then 100 ms bracket the three seconds: the message must still stand at 2.9 s
        // and go at 3.0 s.
        advance(std::chrono::milliseconds(2900));
        EXPECT_EQ(machine.statusMessage(), c.message);
        advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(waitUntil([&] { return machine.statusMessage().isEmpty(); }));
    }
}

TEST_F(ContentViewAssetActionsTest, SharingOneScreenshotOrTheSelectionHandsTheirFilesInLibraryOrderToTheShareMenu) {
    const auto a = pngShot(QStringLiteral("a"));
    const auto gone = shot(QStringLiteral("gone")); // never written: its image does not load
    const auto b = pngShot(QStringLiteral("b"));
    const auto c = pngShot(QStringLiteral("c"));
    setLibrary({a, gone, b, c});
    removalModel();
    ContentView& content = makeView();
    const auto url = [](const library::ScreenshotSource& screenshot) { return screenshot.customAsset()->url; };

    content.shareAsset(b, &content.gridView());
    ASSERT_TRUE(waitUntil([&] { return shares.size() == 1; }));
    EXPECT_EQ(shares[0].files, QList<QUrl>{url(b)});
    EXPECT_EQ(shares[0].anchor, &content.gridView());

    // Selected last to first, with one whose image is gone: the others in the library's order.
    select({c, gone, a});
    ASSERT_TRUE(waitUntil([&] { return content.selectionHeader().shareButton()->isVisible(); }));
    EXPECT_TRUE(content.selectionHeader().shareButton()->isEnabled());
    QTest::mouseClick(content.selectionHeader().shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shares.size() == 2; }));
    EXPECT_EQ(shares[1].files, (QList<QUrl>{url(a), url(c)}));
    // For a selection the menu is anchored to the button that was clicked, whereas shareAsset
    // passes on the widget it was given.
    EXPECT_EQ(shares[1].anchor, static_cast<QWidget*>(content.selectionHeader().shareButton()));
}

TEST_F(ContentViewAssetActionsTest, TheGallerysCellMenuCopiesSharesAndDeletesItsScreenshot) {
    const auto a = pngShot(QStringLiteral("a"));
    const auto b = pngShot(QStringLiteral("b"));
    removalModel();
    ContentView& content = makeView();
    // Joining a bound window's library, the screenshots reach its gallery.
    setLibrary({a, b});
    recordStatus();
    GalleryGridScrollView& grid = content.gridView().scrollView();
    ASSERT_TRUE(waitUntil([&] { return content.gridView().assets().size() == 2; }));
    // Asks for b's cell menu through the grid's own signal, then finds the action by its text. The
    // index is looked up on every call, as it belongs to the gallery's current list. A missing
    // screenshot, menu or action gives nullptr, which the callers assert on before triggering.
    const auto menuItem = [&](const QString& text) -> QAction* {
        const std::optional<std::size_t> index = content.gridView().assets().indexOf(b);
        if (!index) return nullptr;
        Q_EMIT grid.itemMenuRequested(b.id(), int(*index), content.mapToGlobal(QPoint(300, 200)));
        auto* menu = content.gridView().findChild<ScreenshotThumbnailCellMenu*>();
        if (!menu) return nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    };

    QAction* copy = menuItem(QStringLiteral("Copy Text"));
    ASSERT_TRUE(copy);
    copy->trigger();
    ASSERT_TRUE(waitUntil([&] { return statuses.contains(QStringLiteral("Copied screenshot text")); }));
    EXPECT_EQ(statuses.front(), QStringLiteral("Copying screenshot text…"));
    // The text found for a screenshot from pngShot is its name here, so "b" shows that the menu
    // acted on its own cell and not on a.
    EXPECT_EQ(clipboardTexts, QStringList{QStringLiteral("b")});

    QAction* share = menuItem(QStringLiteral("Share…"));
    ASSERT_TRUE(share);
    share->trigger();
    ASSERT_TRUE(waitUntil([&] { return shares.size() == 1; }));
    EXPECT_EQ(shares[0].files, QList<QUrl>{b.customAsset()->url});
    // The menu opens in the gallery, where its cell menu was.
    ASSERT_TRUE(shares[0].anchor);
    EXPECT_TRUE(content.gridView().isAncestorOf(shares[0].anchor));

    QAction* remove = menuItem(QStringLiteral("Delete…"));
    ASSERT_TRUE(remove);
    remove->trigger();
    ASSERT_EQ(confirmations->asked.size(), 1u);
    // The cell menu asks the uncounted question for one screenshot, as deleteAsset does, not the
    // selection's "Delete 1 Screenshot?".
    EXPECT_EQ(confirmations->asked[0].title, QStringLiteral("Delete Screenshot?"));
    confirmations->answer(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !onDisk(b) && libraryIDs() == QStringList{a.id()}; }));
}

// The live question on the window, grabbed in a light and a dark palette, and the content after the
// deletion it confirmed.
TEST_F(ContentViewAssetActionsTest, TheLiveQuestionIsAWindowModalBoxWhoseReturnAndEscapeCancel) {
    // Uses the real message box in place of the scripted presenter. Each palette deletes a
    // screenshot of its own, and the third is there to be left over.
    QList<library::ScreenshotSource> screenshots;
    for (const QString& name : {QStringLiteral("Screenshot 2026-03-14 at 09.41.07"), QStringLiteral("second"),
                                QStringLiteral("kept")}) {
        screenshots.append(shot(name));
        QImage picture(480, 300, QImage::Format_RGB32);
        // The size is read after the append, so the hues are 110, 220 and 330, all within the 0 to
        // 359 that fromHsv accepts.
        picture.fill(QColor::fromHsv(int(screenshots.size()) * 110, 90, 230));
        glimmerdeck::test::writeImage(picture, screenshots.back().customAsset()->url.toLocalFile());
    }
    const auto first = screenshots[0];
    const auto second = screenshots[1];
    setLibrary(screenshots);
    removalModel();
    // The palette belongs to the whole application, so it is put back after the loop for the tests
    // that follow.
    const QPalette before = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        // The app's palette, which the box (a window of its own) takes as the app's windows do.
        QApplication::setPalette(detailGrabs::palette(dark));
        // A new window for each palette. It owns the content as its child, so both are gone before
        // the next round.
        QWidget window;
        window.resize(1000, 700);
        auto live = std::make_shared<MessageBoxConfirmationPresenter>(&window);
        ContentView::Dependencies dependencies = viewDependencies();
        // Only this view gets the live presenter, so its questions appear as boxes and not in the
        // rig's list.
        dependencies.confirmations = live;
        auto* content = new ContentView(std::move(dependencies), &window);
        content->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        const auto shown = dark ? second : first;
        content->deleteAsset(shown);
        // The box must exist as soon as deleteAsset returns; only its appearance on screen is
        // waited for.
        QMessageBox* box = live->currentBox();
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // completeBaseName drops only what follows the last dot, which the dots in "09.41.07" call
        // for: baseName would stop at "Screenshot 2026-03-14 at 09".
        EXPECT_EQ(box->informativeText(), QStringLiteral("This will permanently delete %1.png from disk.")
                                              .arg(QFileInfo(shown.id()).completeBaseName()));
        EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Cancel"));
        detailGrabs::save(box->grab().toImage(), root(), QStringLiteral("delete-question-%1.png").arg(detailGrabs::paletteName(dark)));

        // Return, as Escape, presses Cancel: the file stays. Sent to the box itself: offscreen, the box
        // never becomes the active window, and the gallery behind it would take the key.
        QKeyEvent press(QEvent::KeyPress, dark ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &press);
        ASSERT_TRUE(waitUntil([&] { return !live->currentBox(); }));
        turns();
        EXPECT_TRUE(onDisk(shown));

        // The cancelled question is over, so this raises a new one. Its box is fetched afresh, as
        // the earlier pointer belongs to the closed box.
        content->deleteAsset(shown);
        ASSERT_TRUE(live->currentBox());
        QPushButton* confirm = nullptr;
        for (QAbstractButton* button : live->currentBox()->buttons()) {
            // Found by its text, because the box's default is Cancel and the confirming button has
            // to be picked on purpose.
            if (button->text() == QStringLiteral("Delete")) confirm = static_cast<QPushButton*>(button);
        }
        ASSERT_TRUE(confirm);
        confirm->click();
        ASSERT_TRUE(waitUntil([&] { return !onDisk(shown) && !libraryIDs().contains(shown.id()); }));
        // Lets the content catch up with the deletion, so that the picture shows the gallery
        // without the screenshot.
        settle();
        detailGrabs::save(window.grab().toImage(), root(), QStringLiteral("content-after-deletion-%1.png").arg(detailGrabs::paletteName(dark)));
    }
    QApplication::setPalette(before);
    // The light round removed the first screenshot and the dark round the second, which leaves the
    // one at index 2.
    EXPECT_EQ(libraryIDs(), QStringList{screenshots[2].id()});
}

} // namespace
} // namespace glimmerdeck::ui::test
