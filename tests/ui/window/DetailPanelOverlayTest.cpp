// The main window's detail panel over a launched scene with real screenshot files: a click on a cell
// opens the panel over the gallery at the size the modal layout gives its screenshot, the backdrop, a
// new search text and the sheet manager close it, the inspector tab widens it and stays for the next
// screenshot, and the provisional image is handed back once. A double click opens it once; Escape and
// Delete typed in it close it and delete its screenshot.
#include "ui/actions/ScriptedConfirmations.h"
#include "ui/detail/DetailLoaderSeams.h"
#include "ui/models/SceneModelRig.h"

#include "support/EventLoopWait.h"
#include "support/ui/OnePictureCache.h"

#include "library/PhotosAsset.h"
#include "ui/detail/DetailActionButtonsView.h"
#include "ui/detail/DetailModalLayout.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/window/ContentView.h"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;

// The gallery shows three files of different shapes, and the tests open them by clicking cells or
// through the sheet manager. The panel is then compared with what the modal layout works out for
// the same ratio, so a panel sized for the wrong screenshot shows up as a wrong frame.
class DetailPanelOverlayTest : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        // Landscape, portrait and square, with ratios 1.5, about 0.667 and 1.0: no two files give
        // the same expected ratio.
        const QSize shapes[] = {{600, 400}, {400, 600}, {500, 500}};
        for (int i = 0; i < 3; ++i) {
            QImage picture(shapes[i], QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(60 + i * 100, 80, 230));
            files.append(writeShot(QStringLiteral("shot-%1").arg(i), picture, QStringLiteral("text %1").arg(i)));
        }
        ASSERT_TRUE(launchOverShots(files.size()));

        ContentView::Dependencies dependencies;
        dependencies.scene = model.get();
        dependencies.stateMachine = &world->rig.machine;
        dependencies.views.detailLoader = fileDetailLoaderDependencies();
        // Has to follow the assignment above, which replaces the whole loader and would wipe out
        // the thumbnails set here.
        pictures->serve(dependencies.views.detailLoader.thumbnails);
        dependencies.detail = ScreenshotDetailView::Dependencies{};
        // Shared with the view, so a test can read what was asked and give the answer itself.
        dependencies.confirmations = confirmations;
        view = std::make_unique<ContentView>(std::move(dependencies));
        view->resize(1200, 800);
        view->show();
        // Widgets get the keyboard focus only in the active window, and several tests wait for the
        // focus to reach the panel.
        QApplication::setActiveWindow(view.get());
        // Every file needs its rendered cell before a test begins, because clickCell does nothing
        // for a file without one.
        ASSERT_TRUE(waitUntil([&] { return view->gridView().scrollView().renderedItems().size() == std::size_t(files.size()); }));
    }
    void TearDown() override {
        // The view holds plain pointers to the model and the state machine, so it goes before the
        // rig that owns them.
        view.reset();
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        SceneModelRig::TearDown();
    }

    DetailPanelOverlay& panel() const { return *view->detailPanel(); }
    // Cells are found by file path, which is also the asset's id, and clicked at their centre in
    // viewport coordinates. A file that has no rendered cell is passed over silently; the test
    // then fails at its wait for the panel.
    void clickCell(const QString& file) {
        GalleryGridScrollView& grid = view->gridView().scrollView();
        for (const GalleryGridRenderedItem& item : grid.renderedItems()) {
            if (item.id == file) QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.cellFrame(item).center().toPoint());
        }
    }
    // Uses the product's own layout over the overlay's whole area, so the tests check which ratio
    // and inspector width the panel passes in, not the layout's arithmetic. An open inspector
    // counts as 340 wide, a closed one as 0.
    QRect expectedFrame(double ratio, bool inspector) const {
        const DetailModalLayout layout{.aspectRatio = ratio, .inspectorWidth = inspector ? 340.0 : 0.0};
        return layout.panelFrame(QRectF(panel().rect())).toRect();
    }

    QStringList files;
    std::shared_ptr<ScriptedConfirmations> confirmations = std::make_shared<ScriptedConfirmations>();
    std::shared_ptr<OnePictureCache> pictures = std::make_shared<OnePictureCache>();
    std::unique_ptr<ContentView> view;
};

TEST_F(DetailPanelOverlayTest, AClickOnACellOpensThePanelOverTheGalleryAndTheBackdropClosesIt) {
    ASSERT_FALSE(panel().isVisible());
    clickCell(files[0]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    // Kept to tell presentations apart: when the same screenshot is opened again, its asset is
    // equal and only this id differs.
    const QUuid first = panel().item()->id;
    EXPECT_EQ(panel().item()->asset.id(), files[0]);
    // The first file is 600 by 400, and 600 / 400 = 1.5.
    EXPECT_DOUBLE_EQ(panel().item()->aspectRatio, 1.5);
    EXPECT_NE(qobject_cast<ScreenshotDetailView*>(panel().content()), nullptr);
    EXPECT_TRUE(panel().isVisible());
    // The overlay covers the whole view and the panel is a smaller rectangle inside it, so a click
    // beside the panel still lands on the overlay.
    EXPECT_EQ(panel().geometry(), view->rect());
    EXPECT_EQ(panel().panelGeometry(), expectedFrame(1.5, false));
    EXPECT_EQ(QApplication::focusWidget(), panel().content());
    // The selection is untouched: a plain click opens.
    EXPECT_TRUE(model->selectionViewModel().selectedItems().isEmpty());

    // A click beside the panel closes it; a click on the panel does not.
    const QPoint onPanel = panel().panelGeometry().center();
    // The event is sent to the overlay itself, even though the content lies there, so the overlay
    // has to decide by position whether the click was on the panel.
    QTest::mouseClick(&panel(), Qt::LeftButton, {}, onPanel);
    turns();
    EXPECT_TRUE(panel().item().has_value());
    // A point near the corner, but not (0, 0): QTest takes a null point to mean the widget's
    // centre, which would hit the panel.
    QTest::mouseClick(&panel(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(panel().content(), nullptr);
    EXPECT_EQ(panel().panelGeometry(), QRect());

    // Closed, the same screenshot opens again at once, in a new presentation.
    clickCell(files[0]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    EXPECT_NE(panel().item()->id, first);
}

TEST_F(DetailPanelOverlayTest, ANewSearchTextClosesThePanelAndTheSameTextDoesNot) {
    // Set before the panel opens, so that setting the same text below is no change.
    model->searchViewModel().setSearchText(QStringLiteral("text"));
    clickCell(files[1]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    model->searchViewModel().setSearchText(QStringLiteral("text"));
    turns();
    EXPECT_TRUE(panel().item().has_value());
    model->searchViewModel().setSearchText(QStringLiteral("text 1"));
    // The sheet manager stops presenting within the call, while the panel is given time to follow.
    EXPECT_FALSE(model->sheetManager().isPresenting());
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
}

TEST_F(DetailPanelOverlayTest, TheInspectorTabWidensThePanelAndStaysForTheNextScreenshot) {
    clickCell(files[1]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    // The second file is 400 by 600, about 0.667.
    const double portrait = 400.0 / 600.0;
    EXPECT_EQ(panel().panelGeometry(), expectedFrame(portrait, false));
    panel().setInspectorTab(DetailInspectorTab::info);
    EXPECT_EQ(panel().panelGeometry(), expectedFrame(portrait, true));
    // The content reports the shape of what it shows now.
    panel().setShownAspectRatio(1.0);
    // The layout takes two ratios: the one the panel was opened with stays at 0.667, and the shape
    // now shown, 1.0, is passed beside it.
    EXPECT_EQ(panel().panelGeometry(),
              (DetailModalLayout{.aspectRatio = portrait, .inspectorWidth = 340}.panelFrame(QRectF(panel().rect()), 1.0).toRect()));

    model->sheetManager().resetPresentation();
    // The old item must be gone before the next click; otherwise the wait after that click would
    // be met by the old presentation.
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
    clickCell(files[2]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    // The tab outlives the presentation: the new panel opens at once with the inspector's width
    // added.
    EXPECT_EQ(panel().inspectorTab(), DetailInspectorTab::info);
    EXPECT_EQ(panel().panelGeometry(), expectedFrame(1.0, true));
}

TEST_F(DetailPanelOverlayTest, TheProvisionalImageIsHandedBackOnceForItsOwnPresentation) {
    const library::ScreenshotSource shot(library::CustomAsset(QUrl::fromLocalFile(files[2])));
    // The thumbnail is 120 by 80, ratio 1.5, while the file itself is 500 by 500, ratio 1.0. A
    // ratio of 1.5 below can therefore come only from the cached image.
    QImage thumbnail(QSize(120, 80), QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    // Stored before the click, because the image is looked up for the presentation as it opens.
    pictures->storeImage(thumbnail, shot);
    clickCell(files[2]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    // The cached thumbnail came with the presentation and sizes the panel.
    ASSERT_TRUE(panel().item()->image.has_value());
    EXPECT_DOUBLE_EQ(panel().item()->aspectRatio, 1.5);
    ASSERT_TRUE(model->sheetManager().currentImage().has_value());
    // Remembered to check at the end that giving up the image does not rebuild the content.
    QWidget* const content = panel().content();

    // An id that is not the current presentation's is ignored, so a late release meant for another
    // presentation cannot take this one's image.
    panel().releasePreloadedImage(QUuid::createUuid());
    EXPECT_TRUE(panel().item()->image.has_value());
    // The matching id drops the image in both places that hold it, the panel's item and the sheet
    // manager.
    panel().releasePreloadedImage(panel().item()->id);
    EXPECT_FALSE(panel().item()->image.has_value());
    EXPECT_FALSE(model->sheetManager().currentImage().has_value());
    EXPECT_EQ(panel().content(), content);
}

TEST_F(DetailPanelOverlayTest, ADoubleClickOpensThePanelOnce) {
    QSignalSpy shown(&panel(), &DetailPanelOverlay::shownChanged);
    // The two presses of a double click, each a tap that asks for the screenshot.
    clickCell(files[1]);
    clickCell(files[1]);
    ASSERT_TRUE(waitUntil([&] { return panel().item().has_value(); }));
    const QUuid presentation = panel().item()->id;
    // Gives a second presentation the chance to replace the first; the same id and a single
    // shownChanged show that none did.
    turns();
    EXPECT_EQ(panel().item()->id, presentation);
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(DetailPanelOverlayTest, EscapeInThePanelClosesItThenClearsTheSelectionAndDeleteDeletesItsScreenshot) {
    SelectionViewModel& selection = model->selectionViewModel();
    // A copy taken before anything is deleted, so the indices keep naming the same screenshots to
    // the end of the test.
    const library::ScreenshotSourceSet shown = model->displayedAssets();
    // Goes from the displayed order to the file, since that order need not be the order in which
    // the files were written. Works only for screenshots from a folder, which have a custom asset.
    const auto fileOf = [&](int i) { return shown[std::size_t(i)].customAsset()->url.toLocalFile(); };
    const auto deletion = [&](int i) {
        return QStringLiteral("This will permanently delete ") + QFileInfo(fileOf(i)).fileName() + QStringLiteral(" from disk.");
    };
    // The selected screenshot is not one that the panel opens, so an action on the selection could
    // not be mistaken for one on the panel's screenshot.
    ASSERT_TRUE(selection.handleClick(shown[2], 2, shown, Qt::ControlModifier));
    model->sheetManager().present(shown[0]);
    // Keys are typed only after the content has the focus, as they would be by a person.
    ASSERT_TRUE(waitUntil([&] { return panel().content() && QApplication::focusWidget() == panel().content(); }));

    // Escape: the panel closes and the gallery takes the keys back; again, the selection goes.
    QTest::keyClick(panel().content(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
    // One Escape does one thing: the panel has closed and the selection is still there.
    EXPECT_EQ(selection.selectedItems().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return view->gridView().isAncestorOf(QApplication::focusWidget()); }));
    // Sent to whichever widget inside the gallery now has the focus, which proves that the keys
    // really went back there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(selection.selectedItems().isEmpty());

    // Delete in the panel asks about its screenshot; once it is deleted the panel closes.
    model->sheetManager().present(shown[0]);
    ASSERT_TRUE(waitUntil([&] { return panel().content() && QApplication::focusWidget() == panel().content(); }));
    QTest::keyClick(panel().content(), Qt::Key_Delete);
    // The question is put while the key is being handled, so no wait is needed; the deletion
    // itself waits for the answer.
    ASSERT_EQ(confirmations->asked.size(), 1u);
    EXPECT_EQ(confirmations->asked[0].informativeText, deletion(0));
    confirmations->answer(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
    EXPECT_FALSE(QFileInfo::exists(fileOf(0)));
    // Deleting has to reach both the disk and the library's own record.
    EXPECT_FALSE(world->library.assetWithID(shown[0].id()).has_value());

    // The panel's own Delete… item does the same.
    model->sheetManager().present(shown[1]);
    // The focus does not matter here, because the action is triggered directly and no key is
    // typed.
    ASSERT_TRUE(waitUntil([&] { return panel().content() != nullptr; }));
    auto* detail = qobject_cast<ScreenshotDetailView*>(panel().content());
    ASSERT_TRUE(detail);
    detail->actionBar().deleteAction()->trigger();
    ASSERT_EQ(confirmations->asked.size(), 2u);
    EXPECT_EQ(confirmations->asked[1].informativeText, deletion(1));
    confirmations->answer(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return !panel().item().has_value(); }));
    EXPECT_FALSE(QFileInfo::exists(fileOf(1)));
    // The screenshot that was selected at the start, and never opened, is still on disk.
    EXPECT_TRUE(QFileInfo::exists(fileOf(2)));
}

TEST_F(DetailPanelOverlayTest, DeleteAfterAnArrowStepAsksAboutTheScreenshotShownNotTheOneOpened) {
    const library::ScreenshotSourceSet shown = model->displayedAssets();
    model->sheetManager().present(shown[0]);
    ASSERT_TRUE(waitUntil([&] { return panel().content() && QApplication::focusWidget() == panel().content(); }));
    auto* detail = qobject_cast<ScreenshotDetailView*>(panel().content());
    ASSERT_TRUE(detail);
    QTest::keyClick(detail, Qt::Key_Right);
    // Delete must wait for the step to finish; pressed earlier, it could rightly ask about the
    // first screenshot.
    ASSERT_TRUE(waitUntil([&] { return detail->displayedScreenshot().id() == shown[1].id(); }));

    QTest::keyClick(detail, Qt::Key_Delete);
    ASSERT_EQ(confirmations->asked.size(), 1u);
    EXPECT_EQ(confirmations->asked[0].informativeText,
              QStringLiteral("This will permanently delete ") + QFileInfo(shown[1].customAsset()->url.toLocalFile()).fileName() +
                  QStringLiteral(" from disk."));
    // Cancel deletes nothing: neither the screenshot shown nor the one first opened.
    confirmations->answer(QStringLiteral("Cancel"));
    for (const library::ScreenshotSource& screenshot : shown) {
        EXPECT_TRUE(QFileInfo::exists(screenshot.customAsset()->url.toLocalFile()));
    }
}

// Needs no window or rig, because the ratio is worked out by a static function from an asset and
// an optional image.
TEST(DetailPanelAspectRatioTest, TakesTheImageThenTheRecordOrHeader) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString rotated = root.filePath(QStringLiteral("rotated.jpg"));
    // Stored as 400 by 300 with orientation 6, a quarter turn, so it is seen as 300 by 400: the
    // ratio is 0.75, where the stored size would give 1.33.
    glimmerdeck::test::writeBytes(rotated, glimmerdeck::test::jpegWithOrientation(QImage(QSize(400, 300), QImage::Format_RGB32), 6));
    library::PhotosAsset wide;
    wide.localIdentifier = QStringLiteral("wide");
    wide.pixelWidth = 1200;
    wide.pixelHeight = 800;
    // Its pixel size is left unset, so without an image there is nothing to divide and the
    // fallback of 0.72 is expected, as for a file that is gone.
    library::PhotosAsset unsized;
    unsized.localIdentifier = QStringLiteral("unsized");
    struct Case {
        const char* name;
        library::ScreenshotSource asset;
        std::optional<QImage> image;
        double ratio;
    };
    // The pairings show which source wins. The cached image goes with the unsized item, so 1.5 can
    // come only from the image. The empty image goes with the 1200 by 800 item, so 1.5 shows that
    // an image without a size is passed over for the record.
    const Case cases[] = {
        {"a cached image", library::ScreenshotSource(unsized), QImage(QSize(1200, 800), QImage::Format_RGB32), 1.5},
        {"a Photos item's pixel size", library::ScreenshotSource(wide), std::nullopt, 1.5},
        {"a Photos item of no size", library::ScreenshotSource(unsized), std::nullopt, 0.72},
        {"an empty image", library::ScreenshotSource(wide), QImage(), 1.5},
        {"a file turned by its orientation", library::CustomAsset(QUrl::fromLocalFile(rotated)), std::nullopt, 0.75},
        {"a file that is gone", library::CustomAsset(QUrl::fromLocalFile(rotated + QStringLiteral(".gone"))), std::nullopt, 0.72},
    };
    // A failed row does not stop the others, and its name is printed with the failure.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DetailPanelOverlay::aspectRatioFor(c.asset, c.image), c.ratio) << c.name;
}

} // namespace
} // namespace glimmerdeck::ui::test
