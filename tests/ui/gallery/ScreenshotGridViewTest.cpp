// The gallery over real screenshot files: the empty grid's message table, the footer texts, the click
// rules through the real selection model, the shapes files report back into the layout, the cells
// on screen handed to the viewport tracker, and the thumbnails a new refresh version loads again.
#include "ui/gallery/ScreenshotGridView.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/OnePictureCache.h"

#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/GalleryDropPrompt.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/models/SelectionViewModel.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::waitUntil;
using Flags = ScreenshotGridView::StatusFlags;
using Message = ScreenshotGridView::StatusMessage;

TEST(ScreenshotGridViewStatusTest, TheFirstMatchingRowOfTheTableWins) {
    const struct {
        const char* name;
        QString text;
        Flags flags;
        Message message;
    } cases[] = {
        {"spaces only is no query", QStringLiteral("   \n"), {}, {"No Screenshots Yet", "Drag screenshots or folders here to get started", false}},
        {"pending beats incomplete", QStringLiteral(" cat "), {.isSearchPending = true, .searchResultsMayBeIncomplete = true},
         {"Searching screenshots…", "Looking through your library.", true}},
        {"incomplete names the trimmed query", QStringLiteral(" cat "), {.searchResultsMayBeIncomplete = true},
         {"Improving Search…", "More results for 'cat' may appear as setup finishes", true}},
        {"no results", QStringLiteral("cat"), {.hasActiveRefinementFilter = true, .isContentSyncPending = true},
         {"No screenshots found for \"cat\"", "Try a different word, app, or phrase.", false}},
        {"a filter beats the sync", QString(), {.hasActiveRefinementFilter = true, .isContentSyncPending = true},
         {"No Screenshots Match Current Filters", "Try clearing one of the active filters", false}},
        {"loading", QString(), {.isContentSyncPending = true, .isSearchPending = true},
         {"Loading Screenshots…", "Finishing startup sync", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenshotGridView::statusMessage(c.text, c.flags), c.message) << c.name;
}

TEST(ScreenshotGridViewStatusTest, FooterTexts) {
    EXPECT_EQ(ScreenshotGridView::duplicateToggleText(3, false), QStringLiteral("Show 3 duplicate screenshots"));
    EXPECT_EQ(ScreenshotGridView::duplicateToggleText(3, true), QStringLiteral("Hide 3 duplicate screenshots"));
    EXPECT_EQ(ScreenshotGridView::hiddenToggleText(2, true), QStringLiteral("Hide (2) hidden results"));
    EXPECT_EQ(ScreenshotGridView::hiddenToggleText(1, false), QStringLiteral("Show (1) hidden results"));
    EXPECT_EQ(ScreenshotGridView::hiddenToggleAccessibleName(2, true), QStringLiteral("Hide 2 hidden results"));
}

constexpr int kGridViewFiles = 40;

class ScreenshotGridViewTest : public glimmerdeck::test::TempRootTest {
protected:
    // The loaders of the cells that went end their cancelled loads before the files do.
    void TearDown() override {
        EXPECT_TRUE(waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        TempRootTest::TearDown();
    }

    void SetUp() override {
        TempRootTest::SetUp();
        const QString folder = path(QStringLiteral("shots"));
        QDir().mkpath(folder);
        for (int i = 0; i < kGridViewFiles; ++i) {
            // Every third file is wide: its measured shape differs from the fallback.
            QImage picture(i % 3 == 0 ? QSize(320, 160) : QSize(200, 300), QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 29) % 360, 150, 210));
            ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("shot-%1.png").arg(i, 2, 10, QLatin1Char('0')))));
        }
        for (const auto& screenshot :
             sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(folder), true, std::nullopt)) {
            byID.insert(screenshot.id(), screenshot);
        }
        QStringList ids = byID.keys();
        ids.sort();
        for (const QString& id : ids) assets.append(*byID.constFind(id));
    }

    std::unique_ptr<ScreenshotGridView> makeView() {
        ScreenshotGridView::Dependencies dependencies;
        dependencies.selection = &selection;
        dependencies.screenshotFor = [this](const QString& id) -> std::optional<library::ScreenshotSource> {
            if (!tableHoldsScreenshots) return std::nullopt;
            const auto it = byID.constFind(id);
            return it == byID.cend() ? std::nullopt : std::optional(*it);
        };
        dependencies.thumbnails.cachedImage = [this](const library::ScreenshotSource& asset, std::optional<QSizeF> size) {
            return pictures->cachedImage(asset, size);
        };
        dependencies.thumbnails.storeImage = [this](const QImage& image, const library::ScreenshotSource& asset) {
            pictures->storeImage(image, asset);
        };
        dependencies.clock = clock;
        dependencies.load = load;
        ScreenshotGridView::Actions actions;
        actions.open = [this](const library::ScreenshotSource& screenshot) { opened.push_back(screenshot.id()); };
        actions.filesDropped = [this](const QList<QUrl>& urls) { dropped.append(urls); };
        auto view = std::make_unique<ScreenshotGridView>(std::move(dependencies), std::move(actions));
        view->resize(1000, 700);
        view->show();
        return view;
    }

    // The ids of the cells near the viewport, each bound to its controller.
    static QSet<QString> boundIDs(const ScreenshotGridView& view) {
        QSet<QString> ids;
        for (const GalleryGridRenderedItem& item : view.scrollView().renderedItems()) ids.insert(item.id);
        return ids;
    }

    // Whether some cell is at least half on screen and every such cell shows `colour` at its centre;
    // `onScreen` counts them.
    static bool cellsShow(const ScreenshotGridView& view, const QColor& colour, int* onScreen = nullptr) {
        const GalleryGridScrollView& grid = view.scrollView();
        const QImage image = grid.viewport()->grab().toImage();
        const QRectF area(QPointF(0, 0), QSizeF(grid.viewport()->size()));
        int cells = 0;
        for (const GalleryGridRenderedItem& item : grid.renderedItems()) {
            const QRectF frame = grid.cellFrame(item);
            if (!area.contains(frame.center())) continue;
            ++cells;
            if (image.pixelColor(frame.center().toPoint()) != colour) return false;
        }
        if (onScreen) *onScreen = cells;
        return cells > 0;
    }

    // Clicks the cell of the screenshot at `index` of the list.
    void click(ScreenshotGridView& view, int index, Qt::KeyboardModifiers modifiers = {}) {
        Q_EMIT view.scrollView().itemClicked(assets[std::size_t(index)].id(), index, modifiers);
    }

    QHash<QString, library::ScreenshotSource> byID;
    library::ScreenshotSourceSet assets;
    // Set before makeView: empty ones take the system clock and the library's loads; without the
    // table the library has not loaded yet.
    std::shared_ptr<Clock> clock;
    ScreenshotThumbnailLoader::FullLoad load;
    bool tableHoldsScreenshots = true;
    SelectionViewModel selection;
    std::shared_ptr<OnePictureCache> pictures = std::make_shared<OnePictureCache>();
    std::vector<QString> opened;
    QList<QUrl> dropped;
};

TEST_F(ScreenshotGridViewTest, AnEmptyGridShowsItsMessageAndAListShowsTheGrid) {
    const auto view = makeView();
    EXPECT_FALSE(view->isShowingGrid());
    EXPECT_EQ(view->shownStatusMessage().title, QStringLiteral("No Screenshots Yet"));
    view->setStatusFlags({.isContentSyncPending = true});
    EXPECT_EQ(view->shownStatusMessage().title, QStringLiteral("Loading Screenshots…"));

    view->setAssets(assets);
    EXPECT_TRUE(view->isShowingGrid());
    EXPECT_EQ(view->scrollView().itemIDs().size(), kGridViewFiles);
    view->setAssets(library::ScreenshotSourceSet());
    EXPECT_FALSE(view->isShowingGrid());
}

// A list long enough to have its items made on the pool shows once they are made, the ids, ratios and
// positions all of it; until then the grid shows the list before. A shorter list set meanwhile wins.
TEST_F(ScreenshotGridViewTest, ALongListShowsOnceItsItemsAreMadeUnlessALaterListOvertakesIt) {
    const auto view = makeView();
    view->setAssets(assets);
    library::ScreenshotSourceSet longList = assets;
    for (std::size_t i = 0; longList.size() < ScreenshotGridView::itemsMadeOnPoolFrom; ++i) {
        const QString file = path(QStringLiteral("absent/shot-%1.png").arg(i));
        longList.append(library::ScreenshotSource(
            library::CustomAsset(file, QUrl::fromLocalFile(file), std::nullopt, 100, std::nullopt)));
    }
    view->setAssets(longList);
    EXPECT_EQ(view->scrollView().itemIDs().size(), kGridViewFiles);
    ASSERT_TRUE(waitUntil([&] { return view->assets().size() == longList.size(); }));
    const QStringList& ids = view->scrollView().itemIDs();
    ASSERT_EQ(ids.size(), qsizetype(longList.size()));
    for (std::size_t i = 0; i < longList.size(); ++i) ASSERT_EQ(ids[qsizetype(i)], longList[i].id());
    EXPECT_EQ(view->aspectRatios().itemIndex()->value(longList[longList.size() - 1].id(), -1), ids.size() - 1);
    EXPECT_EQ(view->aspectRatios().aspectRatios().size(), longList.size());

    // Lists set while one is made: the last of them is made next and stays.
    library::ScreenshotSourceSet reversed;
    for (std::size_t i = longList.size(); i-- > 0;) reversed.append(longList[i]);
    library::ScreenshotSourceSet shorter = longList;
    shorter.remove(longList[longList.size() - 1]);
    view->setAssets(reversed);
    view->setAssets(shorter);
    view->setAssets(longList);
    ASSERT_TRUE(waitUntil([&] { return view->assets().isSharedWith(longList); }));
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_TRUE(view->assets().isSharedWith(longList));
    EXPECT_EQ(view->scrollView().itemIDs().first(), longList[0].id());

    // A short list set while a long one is made shows at once, and the long one never does.
    view->setAssets(reversed);
    view->setAssets(assets);
    EXPECT_EQ(view->assets().size(), assets.size());
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(view->assets().size(), assets.size());
    EXPECT_EQ(view->scrollView().itemIDs().size(), kGridViewFiles);
}

// A drag of a screenshot file over the empty grid shows the drop prompt in place of the message; the
// drop hands the file on and the message comes back.
TEST_F(ScreenshotGridViewTest, ADragOverTheEmptyGridShowsThePromptAndTheDropHandsTheFileOn) {
    const auto view = makeView();
    QMimeData mime;
    const QUrl file = QUrl::fromLocalFile(assets[0].id());
    mime.setUrls({file});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(view->isShowingDropPrompt());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_EQ(dropped, QList<QUrl>{file});
    EXPECT_FALSE(view->isShowingDropPrompt());
    EXPECT_FALSE(view->isShowingGrid());
    // The prompt's fade ends before the view goes.
    ASSERT_TRUE(waitUntil([&] { return !view->dropPrompt().isAnimating(); }));
    QCoreApplication::processEvents();
}

// A plain click opens only when nothing is selected; a Ctrl click toggles; a plain click with a
// selection clears it and opens nothing.
TEST_F(ScreenshotGridViewTest, ClicksGoThroughTheSelectionFirst) {
    const auto view = makeView();
    view->setAssets(assets);
    click(*view, 2);
    EXPECT_EQ(opened, std::vector<QString>{assets[2].id()});

    click(*view, 3, Qt::ControlModifier);
    click(*view, 5, Qt::ControlModifier);
    EXPECT_EQ(selection.selectedItems(), (QSet<QString>{assets[3].id(), assets[5].id()}));
    // The selected cells show their ring, drawn inside the cell's edge in the highlight colour.
    const auto ringShown = [&](int index) {
        QCoreApplication::processEvents();
        const GalleryGridScrollView& grid = view->scrollView();
        for (const GalleryGridRenderedItem& item : grid.renderedItems()) {
            if (item.id != assets[std::size_t(index)].id()) continue;
            const QRectF frame = grid.cellFrame(item);
            const QImage image = grid.viewport()->grab().toImage();
            const QColor edge = image.pixelColor(QPoint(int(frame.left()) + 1, int(frame.center().y())));
            return edge == grid.palette().color(QPalette::Highlight);
        }
        return false;
    };
    EXPECT_TRUE(ringShown(3));
    EXPECT_TRUE(ringShown(5));
    EXPECT_FALSE(ringShown(4));
    click(*view, 7);
    EXPECT_TRUE(selection.selectedItems().isEmpty());
    EXPECT_EQ(opened.size(), 1u);
    click(*view, 7);
    EXPECT_EQ(opened.back(), assets[7].id());

    // A layout that lags behind names another screenshot at the index: nothing happens.
    Q_EMIT view->scrollView().itemClicked(assets[1].id(), 8, {});
    EXPECT_EQ(opened.size(), 2u);
}

// Keys on the grid step the selection through the shown screenshots and Return opens it; a held
// Return opens once.
TEST_F(ScreenshotGridViewTest, ArrowsStepTheSelectionAndReturnOpensIt) {
    const auto view = makeView();
    view->setAssets(assets);
    view->setKeyboardEnabled(true);
    QWidget& grid = view->scrollView();
    const auto selectedIndex = [&]() -> std::optional<std::size_t> {
        if (selection.selectedItems().size() != 1) return std::nullopt;
        return assets.indexOf(*byID.constFind(*selection.selectedItems().cbegin()));
    };
    QTest::keyClick(&grid, Qt::Key_Right);
    const std::optional<std::size_t> first = selectedIndex();
    ASSERT_TRUE(first.has_value());
    EXPECT_LE(*first, 1u); // the first step starts at the top of the list
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Down);
    QTest::keyClick(&grid, Qt::Key_Up);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(selectedIndex(), *first + 2);
    QTest::keyClick(&grid, Qt::Key_Return);
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&grid, &held);
    EXPECT_EQ(opened, std::vector<QString>{assets[*first + 2].id()});
    EXPECT_TRUE(selection.selectedItems().isEmpty()); // opening ends the selection
    // Disabled, the keys go on to the scroll view and select nothing.
    view->setKeyboardEnabled(false);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_TRUE(selection.selectedItems().isEmpty());
}

// The first image of a wide file tells its shape: the layout is redone with it, and the cells on
// screen reach the viewport tracker.
TEST_F(ScreenshotGridViewTest, FilesReportTheirShapeAndTheCellsOnScreenAreTracked) {
    const auto view = makeView();
    view->setAssets(assets);
    const qint64 firstRevision = view->aspectRatios().layoutRevision();
    ASSERT_TRUE(waitUntil([&] {
        const auto& ratios = view->aspectRatios().aspectRatios();
        return view->aspectRatios().layoutRevision() > firstRevision && !ratios.empty() && ratios[0] == 2.0;
    }));
    ASSERT_TRUE(waitUntil([&] { return !view->viewportTracker().visibleAssetIDs().isEmpty(); }));
    for (const QString& id : view->viewportTracker().visibleAssetIDs()) EXPECT_TRUE(byID.contains(id));

    const QSet<QString> atTop = view->viewportTracker().visibleAssetIDs();
    view->scrollView().scrollToLast();
    ASSERT_TRUE(waitUntil([&] { return view->viewportTracker().visibleAssetIDs().contains(assets[kGridViewFiles - 1].id()); }));
    EXPECT_NE(view->viewportTracker().visibleAssetIDs(), atTop);

    view->hide();
    EXPECT_TRUE(view->viewportTracker().visibleAssetIDs().isEmpty());
}

QCoro::Task<library::ImageLoadResult> gridViewLoadedAtOnce(library::ImageLoadResult result) { co_return result; }

// The first loads give each cell a picture too small for it, which a file's cell keeps without asking
// again, and the clock stands still, so no retry, prefetch or relayout runs: only a new refresh version
// can make a cell load again. It reloads each cell near the viewport once, none beyond them, and the
// larger picture it brings then shows.
TEST_F(ScreenshotGridViewTest, ANewRefreshVersionReloadsEachBoundCellOnce) {
    clock = std::make_shared<VirtualClock>();
    QHash<QString, int> loads;
    QImage answer(100, 150, QImage::Format_RGB32); // a file's picture below the 448-pixel target
    answer.fill(Qt::blue);
    load = [&](library::ScreenshotSource asset, QSizeF, library::ScreenshotSource::PreviewCallback, CancellationToken) {
        ++loads[asset.id()];
        return gridViewLoadedAtOnce(library::ImageLoadResult::success(answer));
    };
    auto view = makeView();
    view->setAssets(assets);
    // Settled: the grid laid out at its size and every cell near the viewport loaded its first picture.
    int cellsOnScreen = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (!view->scrollView().storedSnapshot()) return false;
        const QSet<QString> ids = boundIDs(*view);
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return loads.contains(id); }) &&
               cellsShow(*view, Qt::blue, &cellsOnScreen);
    }));
    glimmerdeck::test::drainBackgroundWork();
    const QSet<QString> bound = boundIDs(*view);
    const QHash<QString, int> before = loads;
    ASSERT_GE(cellsOnScreen, 4);
    ASSERT_LT(bound.size(), kGridViewFiles); // some cells are beyond the bound ones

    answer = QImage(448, 672, QImage::Format_RGB32);
    answer.fill(Qt::red);
    view->setThumbnailRefreshVersion(1);
    EXPECT_TRUE(waitUntil([&] { return cellsShow(*view, Qt::red); })) << "the cells on screen kept their first pictures";
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(boundIDs(*view), bound);
    for (const library::ScreenshotSource& screenshot : assets) {
        const QString& id = screenshot.id();
        EXPECT_EQ(loads.value(id), before.value(id) + (bound.contains(id) ? 1 : 0)) << id.toStdString();
    }

    // The same version again loads nothing.
    const QHash<QString, int> after = loads;
    view->setThumbnailRefreshVersion(1);
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(loads, after);
    // The refresh and prefetch waits the view cancels as it goes end on the loop.
    view.reset();
    glimmerdeck::test::drainBackgroundWork();
}

// The first page a launch shows comes before the library has loaded, so the library's table holds none
// of its screenshots yet: each cell loads the screenshot of the list it shows, and only that one.
TEST_F(ScreenshotGridViewTest, CellsTheLibrarysTableDoesNotHoldYetLoadTheScreenshotsOfTheirList) {
    clock = std::make_shared<VirtualClock>();
    tableHoldsScreenshots = false;
    QHash<QString, library::ScreenshotSource> asked;
    QImage answer(448, 672, QImage::Format_RGB32);
    answer.fill(Qt::green);
    load = [&](library::ScreenshotSource asset, QSizeF, library::ScreenshotSource::PreviewCallback, CancellationToken) {
        asked.insert(asset.id(), asset);
        return gridViewLoadedAtOnce(library::ImageLoadResult::success(answer));
    };
    auto view = makeView();
    view->setAssets(assets);
    int cellsOnScreen = 0;
    ASSERT_TRUE(waitUntil([&] { return cellsShow(*view, Qt::green, &cellsOnScreen); })) << "the cells found no screenshot";
    EXPECT_GE(cellsOnScreen, 4);
    for (const QString& id : boundIDs(*view)) {
        const auto it = asked.constFind(id);
        ASSERT_NE(it, asked.cend()) << id.toStdString();
        EXPECT_EQ(*it, *byID.constFind(id));
    }

    view.reset();
    glimmerdeck::test::drainBackgroundWork();
}

} // namespace
} // namespace glimmerdeck::ui::test
