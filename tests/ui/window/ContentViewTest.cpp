// The main window's content over a bound scene model with real screenshot files and their recognised
// texts in the window's cache: the gallery shows every file's picture, typing a word and pressing
// Return narrows it to the screenshot that holds it, a selection swaps the toolbar's search for the
// selection header, and the status line counts what is shown. Each window runs each command once. With GLIMMERDECK_GRAB_DIR set, the
// content is grabbed to PNG there in a light and a dark palette, for a person to look at.
#include "ui/models/SceneModelRig.h"

#include "support/EventLoopWait.h"
#include "support/ui/OnePictureCache.h"

#include "core/VirtualClock.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/SearchBarView.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/SelectionViewModel.h"
#include "ui/search/ToolbarSearchBar.h"
#include "ui/window/ContentView.h"
#include "ui/window/StatusBarView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimeZone>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;

constexpr int kContentViewShots = 24;

class ContentViewTest : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        QStringList files;
        for (int i = 0; i < kContentViewShots; ++i) {
            const QString text = i == 7 ? QStringLiteral("boarding pass zeppelin") : QStringLiteral("weekly report %1").arg(i);
            QImage picture(i % 2 ? QSize(480, 300) : QSize(300, 480), QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 31) % 360, 90, 230));
            QPainter(&picture).drawText(QPointF(16, 32), text);
            files.append(writeShot(QStringLiteral("shot-%1").arg(i, 2, 10, QLatin1Char('0')), picture, text));
            // Taken every third day from 23 February 2026, at noon: shot-03 on 1 March, shot-13 on 31
            // March; shot-00 a year before, in March 2025.
            const QDateTime taken = i == 0 ? QDateTime(QDate(2025, 3, 15), QTime(12, 0), QTimeZone::utc())
                                           : QDateTime(QDate(2026, 2, 20).addDays(3 * i), QTime(12, 0), QTimeZone::utc());
            QFile file(files.back());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(taken, QFileDevice::FileModificationTime));
        }
        ASSERT_TRUE(launchOverShots(kContentViewShots)) << model->displayedAssets().size() << " shown";
        ASSERT_EQ(model->displayedAssets().size(), std::size_t(kContentViewShots));

        // Their texts are recognised and stored: search is available.
        for (const QString& file : files) world->rig.ledger->processedAssetIDs.insert(file);

        makeView();
        view->show();
    }
    void makeView() {
        ContentView::Dependencies dependencies;
        dependencies.scene = model.get();
        dependencies.stateMachine = &world->rig.machine;
        pictures->serve(dependencies.views.detailLoader.thumbnails);
        dependencies.copiedImagesFolder = QUrl::fromLocalFile(QDir(root()).filePath(QStringLiteral("Copied")));
        dependencies.clock = clock;
        dependencies.dockBadge = [this](std::optional<int> count) { dockBadges.push_back(count); };
        view = std::make_unique<ContentView>(std::move(dependencies));
        view->resize(1200, 800);
    }
    void TearDown() override {
        view.reset();
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        SceneModelRig::TearDown();
    }

    // How many cells wholly on screen show a picture.
    int cellsShowingPictures() const {
        int showing = 0;
        const GalleryGridScrollView& grid = view->gridView().scrollView();
        for (const GalleryGridRenderedItem& item : grid.renderedItems()) {
            const QImage image = grid.viewport()->grab(grid.cellFrame(item).toAlignedRect()).toImage();
            // A picture is the file's flat colour; the placeholder is shades of the window's grey.
            const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
            if (centre.hsvSaturation() > 40) ++showing;
        }
        return showing;
    }

    void grabTo(const QString& name) const {
        const QString folder = qEnvironmentVariable("GLIMMERDECK_GRAB_DIR");
        if (!folder.isEmpty()) view->grab().save(QDir(folder).filePath(name));
    }

    std::shared_ptr<OnePictureCache> pictures = std::make_shared<OnePictureCache>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ContentView> view;
    // What the view handed its dock badge, in order.
    std::vector<std::optional<int>> dockBadges;
};

TEST_F(ContentViewTest, ShowsTheLibrarySearchesItAndSwapsTheSearchForTheSelection) {
    ASSERT_TRUE(waitUntil([&] { return view->gridView().isShowingGrid() && cellsShowingPictures() >= 6; }));
    EXPECT_EQ(view->gridView().assets().size(), std::size_t(kContentViewShots));
    EXPECT_EQ(view->statusBar().presentation().filteredAssetsCount, kContentViewShots);
    EXPECT_TRUE(view->showsToolbarSearch());
    grabTo(QStringLiteral("content-full.png"));

    // A person types a word and presses Return.
    QLineEdit* field = view->toolbarSearchBar().searchField();
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    QTest::keyClicks(field, QStringLiteral("zeppelin"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->gridView().assets().size() == 1; }));
    EXPECT_EQ(QFileInfo(view->gridView().assets()[0].id()).completeBaseName(), QStringLiteral("shot-07"));
    EXPECT_EQ(view->state().query, QStringLiteral("zeppelin"));
    EXPECT_EQ(view->statusBar().presentation().filteredAssetsCount, 1);
    // The grid lays the one result out at the top, with nothing left to scroll.
    const GalleryGridScrollView& grid = view->gridView().scrollView();
    ASSERT_TRUE(waitUntil([&] { return grid.displayedSnapshot().itemIDs.size() == 1; }));
    EXPECT_EQ(grid.verticalScrollBar()->maximum(), 0);
    grabTo(QStringLiteral("content-search.png"));

    // Clearing the field and submitting shows the whole library again.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view->gridView().assets().size() == std::size_t(kContentViewShots); }));

    // A selection puts the header in place of the toolbar's search.
    SelectionViewModel& selection = model->selectionViewModel();
    const library::ScreenshotSourceSet shown = view->gridView().assets();
    ASSERT_TRUE(selection.handleClick(shown[0], 0, shown, Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([&] { return !view->showsToolbarSearch(); }));
    EXPECT_TRUE(view->selectionHeader().isVisible());
    EXPECT_TRUE(view->selectionHeader().showsSelectionBar());
    selection.clearSelection();
    ASSERT_TRUE(waitUntil([&] { return view->showsToolbarSearch(); }));
    EXPECT_FALSE(view->selectionHeader().isVisible());
}

TEST_F(ContentViewTest, RunsEachWindowCommandOnceAndOnePublishedBeforeTheWindowShowedWhenItShows) {
    AppCommandRouter& router = world->router;
    SelectionViewModel& selection = model->selectionViewModel();
    DetailSheetManager& sheet = model->sheetManager();
    using Case = DetailSheetManager::PresentationState::Case;
    const library::ScreenshotSourceSet shown = model->displayedAssets();

    router.publish(MainWindowCommand::selectAllScreenshots());
    EXPECT_EQ(selection.selectedItems().size(), kContentViewShots);
    router.publish(MainWindowCommand::cancelCurrentContext());
    EXPECT_TRUE(selection.selectedItems().isEmpty());

    // With a screenshot open, cancelling closes it and keeps the selection; cancelling again clears it,
    // and a third time does nothing.
    ASSERT_TRUE(selection.handleClick(shown[2], 2, shown, Qt::ControlModifier));
    router.publish(MainWindowCommand::openScreenshot(shown[3].id()));
    ASSERT_TRUE(waitUntil([&] { return sheet.presentationState().kind() != Case::closed; }));
    router.publish(MainWindowCommand::cancelCurrentContext());
    EXPECT_EQ(sheet.presentationState().kind(), Case::closed);
    EXPECT_EQ(selection.selectedItems().size(), 1);
    router.publish(MainWindowCommand::cancelCurrentContext());
    EXPECT_TRUE(selection.selectedItems().isEmpty());
    router.publish(MainWindowCommand::cancelCurrentContext());
    EXPECT_TRUE(selection.selectedItems().isEmpty());
    EXPECT_EQ(sheet.presentationState().kind(), Case::closed);

    // A command the window already ran is not run again by a later look at the router.
    ASSERT_TRUE(selection.handleClick(shown[5], 5, shown, Qt::ControlModifier));
    EXPECT_FALSE(model->takePendingMainWindowCommand().has_value());
    EXPECT_EQ(selection.selectedItems().size(), 1);
    selection.clearSelection();

    // Published while no window shows its content: the next content runs it once shown.
    view.reset();
    router.publish(MainWindowCommand::selectAllScreenshots());
    makeView();
    EXPECT_TRUE(selection.selectedItems().isEmpty());
    view->show();
    EXPECT_EQ(selection.selectedItems().size(), kContentViewShots);
}

TEST_F(ContentViewTest, TheDockBadgeFollowsTheSelectionCountFromTheFirstShow) {
    using Badges = std::vector<std::optional<int>>;
    // Shown with nothing selected: the badge is told it has nothing to show.
    EXPECT_EQ(dockBadges, Badges{std::nullopt});
    SelectionViewModel& selection = model->selectionViewModel();
    const library::ScreenshotSourceSet shown = model->displayedAssets();

    ASSERT_TRUE(selection.handleClick(shown[0], 0, shown, Qt::ControlModifier));
    EXPECT_EQ(dockBadges, (Badges{std::nullopt, 1}));
    ASSERT_TRUE(selection.handleClick(shown[2], 2, shown, Qt::ShiftModifier));
    ASSERT_EQ(selection.selectedItems().size(), 3);
    EXPECT_EQ(dockBadges, (Badges{std::nullopt, 1, 3}));
    // A renamed screenshot changes the selection but not its count; showing again is no first show.
    selection.replaceSelectedItem(shown[1].id(), QStringLiteral("renamed"));
    ASSERT_TRUE(selection.selectedItems().contains(QStringLiteral("renamed")));
    view->hide();
    view->show();
    EXPECT_EQ(dockBadges, (Badges{std::nullopt, 1, 3}));
    selection.clearSelection();
    EXPECT_EQ(dockBadges, (Badges{std::nullopt, 1, 3, std::nullopt}));

    // A content made over a selection tells its count once it shows, not before.
    selection.selectAll(shown);
    view.reset();
    dockBadges.clear();
    makeView();
    EXPECT_TRUE(dockBadges.empty());
    view->show();
    EXPECT_EQ(dockBadges, Badges{kContentViewShots});
}

TEST_F(ContentViewTest, EachWindowRunsEachCommandOnceForItself) {
    // A second window over the same library, launched as a new window is.
    std::unique_ptr<MainWindowSceneModel> secondModel = world->makeModel();
    secondModel->bindScene();
    blockingWait(secondModel->launchScene(false));
    ContentView::Dependencies dependencies;
    dependencies.scene = secondModel.get();
    dependencies.stateMachine = &world->rig.machine;
    dependencies.clock = clock;
    auto second = std::make_unique<ContentView>(std::move(dependencies));
    second->show();
    SelectionViewModel& first = model->selectionViewModel();
    SelectionViewModel& other = secondModel->selectionViewModel();
    ASSERT_TRUE(waitUntil([&] { return secondModel->displayedAssets().size() == std::size_t(kContentViewShots); }));

    world->router.publish(MainWindowCommand::selectAllScreenshots());
    EXPECT_EQ(first.selectedItems().size(), kContentViewShots);
    EXPECT_EQ(other.selectedItems().size(), kContentViewShots);
    // Each window's record is its own: neither runs it again, and clearing one leaves the other.
    first.clearSelection();
    EXPECT_FALSE(model->takePendingMainWindowCommand().has_value());
    EXPECT_FALSE(secondModel->takePendingMainWindowCommand().has_value());
    EXPECT_TRUE(first.selectedItems().isEmpty());
    EXPECT_EQ(other.selectedItems().size(), kContentViewShots);
    world->router.publish(MainWindowCommand::cancelCurrentContext());
    EXPECT_TRUE(other.selectedItems().isEmpty());
    second.reset();
    secondModel.reset();
}

// A month typed with its year, in each of its common forms, shows that month's screenshots and none of
// another year's; the month's name alone stays every year's.
TEST_F(ContentViewTest, AMonthWithItsYearShowsThatMonthsScreenshots) {
    const auto shownNames = [&] {
        QStringList names;
        for (const auto& asset : view->gridView().assets()) names.append(QFileInfo(asset.id()).completeBaseName());
        names.sort();
        return names;
    };
    QStringList march2026;
    for (int i = 3; i <= 13; ++i) march2026.append(QStringLiteral("shot-%1").arg(i, 2, 10, QLatin1Char('0')));
    QLineEdit* field = view->toolbarSearchBar().searchField();
    ASSERT_TRUE(waitUntil([&] { return field->isEnabled(); }));
    for (const QString& month : {QStringLiteral("March 2026"), QStringLiteral("2026-03"), QStringLiteral("Mar 2026")}) {
        SCOPED_TRACE(month.toStdString());
        field->selectAll();
        QTest::keyClicks(field, month);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return shownNames() == march2026; })) << shownNames().join(' ').toStdString();
        EXPECT_EQ(model->gridStore().filteredAssets().size(), march2026.size());
        EXPECT_EQ(view->statusBar().presentation().filteredAssetsCount, march2026.size());
        if (month == QStringLiteral("March 2026")) {
            // Two whole rows of four.
            ASSERT_TRUE(waitUntil([&] { return cellsShowingPictures() >= 8; }));
            grabTo(QStringLiteral("content-search-month.png"));
        }
    }
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("March"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList{QStringLiteral("shot-00")} + march2026; }))
        << shownNames().join(' ').toStdString();
}

TEST_F(ContentViewTest, TheRecentViewHasNoToolbarSearch) {
    ASSERT_TRUE(view->showsToolbarSearch());
    model->setViewMode(library::ViewMode::recent());
    ASSERT_TRUE(waitUntil([&] { return !view->showsToolbarSearch(); }));
    model->setViewMode(library::ViewMode::allScreenshots());
    ASSERT_TRUE(waitUntil([&] { return view->showsToolbarSearch(); }));
}

TEST_F(ContentViewTest, RefreshReloadsTheThumbnailsAndShowsItsIndicatorUntilAFractionOfASecondAfterTheLastOne) {
    AppCommandRouter& router = world->router;
    AssetGridStore& store = model->gridStore();
    const qint64 before = store.thumbnailRefreshVersion();
    EXPECT_FALSE(view->showsRefreshFeedback());
    EXPECT_EQ(view->refreshIndicator().accessibleName(), QStringLiteral("Refreshing Visible Screenshots"));

    router.publish(MainWindowCommand::refreshVisibleScreenshots());
    EXPECT_EQ(store.thumbnailRefreshVersion(), before + 1);
    EXPECT_TRUE(view->showsRefreshFeedback());
    const auto turns = [] {
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    };
    turns();
    clock->advance(std::chrono::milliseconds(500));
    turns();
    EXPECT_TRUE(view->showsRefreshFeedback());

    // A second refresh 0.5 s later keeps it up until 0.7 s after that one.
    router.publish(MainWindowCommand::refreshVisibleScreenshots());
    EXPECT_EQ(store.thumbnailRefreshVersion(), before + 2);
    turns();
    clock->advance(std::chrono::milliseconds(500));
    turns();
    EXPECT_TRUE(view->showsRefreshFeedback()) << "0.5 s after the second refresh";
    clock->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return !view->showsRefreshFeedback(); }));
}

TEST_F(ContentViewTest, FollowsADarkPalette) {
    ASSERT_TRUE(waitUntil([&] { return view->gridView().isShowingGrid() && cellsShowingPictures() >= 6; }));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(40, 40, 44));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Mid, QColor(70, 70, 74));
    dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 165));
    dark.setColor(QPalette::Highlight, QColor(60, 130, 240));
    view->setPalette(dark);
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    grabTo(QStringLiteral("content-dark.png"));
    // The gallery's background follows the palette: its corner is the dark window colour.
    const GalleryGridScrollView& grid = view->gridView().scrollView();
    const QPoint corner = grid.viewport()->mapTo(view.get(), QPoint(grid.viewport()->width() - 4, 4));
    EXPECT_LT(image.pixelColor(corner).lightness(), 80);
}

} // namespace
} // namespace glimmerdeck::ui::test
