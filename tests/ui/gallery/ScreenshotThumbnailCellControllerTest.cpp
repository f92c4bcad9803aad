// The gallery grid over real screenshot files with a thumbnail cell controller per visible cell: every
// cell wholly on screen comes to show its own file's picture, loaded off the main thread through the
// library, and a controller recycled by scrolling shows its new cell's picture, never the old one.
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/OnePictureCache.h"

#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QScreen>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace glimmerdeck::ui::test {
namespace {

constexpr int kThumbnailCellFiles = 60;

QColor thumbnailCellColour(int index) { return QColor::fromHsv((index * 37) % 360, 160, 210); }

class ScreenshotThumbnailCellControllerTest : public glimmerdeck::test::TempRootTest {
protected:
    // The loaders of the cells that went end their cancelled loads before the files do.
    void TearDown() override {
        EXPECT_TRUE(glimmerdeck::test::waitUntil([] { return ScreenshotThumbnailCellController::releasingLoaderCount() == 0; }));
        TempRootTest::TearDown();
    }

    void SetUp() override {
        TempRootTest::SetUp();
        const QString folder = path(QStringLiteral("shots"));
        QDir().mkpath(folder);
        for (int i = 0; i < kThumbnailCellFiles; ++i) {
            QImage picture(i % 2 ? QSize(300, 200) : QSize(200, 300), QImage::Format_RGB32);
            picture.fill(thumbnailCellColour(i));
            ASSERT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("shot-%1.png").arg(i, 2, 10, QLatin1Char('0')))));
        }
        for (const auto& screenshot : sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(folder), true,
                                                                                            std::nullopt)) {
            const QString name = QFileInfo(screenshot.id()).completeBaseName();
            colours.insert(screenshot.id(), thumbnailCellColour(name.mid(5).toInt()));
            screenshots.insert(screenshot.id(), screenshot);
            ids.append(screenshot.id());
        }
        ids.sort();
        // The files' own shapes: odd ones are landscape.
        for (const QString& id : std::as_const(ids)) ratios.push_back(QFileInfo(id).completeBaseName().mid(5).toInt() % 2 ? 1.5 : 2.0 / 3.0);
    }

    std::unique_ptr<GalleryGridScrollView> makeGrid() {
        GalleryGridScrollView::Dependencies dependencies;
        dependencies.painter =
            std::make_shared<GalleryGridPlaceholderCellPainter>(ScreenshotThumbnailCellController::plainCellPictures());
        dependencies.makeController = [this] {
            ScreenshotThumbnailLoader::Dependencies loading;
            loading.thumbnails.cachedImage = [this](const library::ScreenshotSource& asset, std::optional<QSizeF> size) {
                return pictures->cachedImage(asset, size);
            };
            loading.thumbnails.storeImage = [this](const QImage& image, const library::ScreenshotSource& asset) {
                pictures->storeImage(image, asset);
            };
            ++controllersMade;
            auto made = std::make_unique<ScreenshotThumbnailCellController>(
                loading, [this](const QString& id) -> std::optional<library::ScreenshotSource> {
                    const auto it = screenshots.constFind(id);
                    return it == screenshots.cend() ? std::nullopt : std::optional(*it);
                });
            controllers.push_back(made.get());
            return made;
        };
        auto grid = std::make_unique<GalleryGridScrollView>(std::move(dependencies));
        grid->setItems(ids, ratios, 1);
        grid->resize(1000, 700);
        grid->show();
        return grid;
    }

    // Cells wholly on screen whose centre does not show their own file's colour (after a repaint).
    static int mismatches(GalleryGridScrollView& grid, const QHash<QString, QColor>& colours, int* checked = nullptr) {
        const QImage image = grid.viewport()->grab().toImage();
        const QRectF area(QPointF(0, 0), QSizeF(grid.viewport()->size()));
        int wrong = 0;
        int cells = 0;
        for (const auto& item : grid.renderedItems()) {
            const QRectF frame = grid.cellFrame(item);
            if (!area.contains(frame)) continue;
            ++cells;
            const QColor shown = image.pixelColor(frame.center().toPoint());
            const QColor wanted = colours.value(item.id);
            if (std::abs(shown.red() - wanted.red()) > 4 || std::abs(shown.green() - wanted.green()) > 4 ||
                std::abs(shown.blue() - wanted.blue()) > 4) {
                ++wrong;
            }
        }
        if (checked) *checked = cells;
        return wrong;
    }

    QStringList ids;
    std::vector<double> ratios;
    QHash<QString, QColor> colours;
    QHash<QString, library::ScreenshotSource> screenshots;
    std::shared_ptr<OnePictureCache> pictures = std::make_shared<OnePictureCache>();
    int controllersMade = 0;
    std::vector<const ScreenshotThumbnailCellController*> controllers;
    // How many bound cells show a picture now.
    int showingPictures() const {
        int showing = 0;
        for (const auto* controller : controllers) showing += ScreenshotThumbnailCellController::shownImage(controller).isNull() ? 0 : 1;
        return showing;
    }
};

TEST_F(ScreenshotThumbnailCellControllerTest, EveryCellOnScreenShowsItsOwnFilesThumbnailAlsoAfterScrolling) {
    const auto grid = makeGrid();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return grid->storedSnapshot() != nullptr; }));
    int checked = 0;
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return mismatches(*grid, colours, &checked) == 0 && checked > 0; }))
        << mismatches(*grid, colours) << " of " << checked << " cells wrong at the top";
    EXPECT_GE(checked, 4);
    const int atTop = controllersMade;
    // Thumbnails were decoded and kept for the cells' next visit.
    EXPECT_GE(pictures->pictures.size(), checked);

    grid->scrollToLast();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return mismatches(*grid, colours, &checked) == 0 && checked > 0; }))
        << mismatches(*grid, colours) << " of " << checked << " cells wrong at the end";
    EXPECT_TRUE(grid->renderedItems().back().id == ids.back());
    // The cells that left gave their controllers to the ones that came.
    EXPECT_LE(controllersMade, atTop + static_cast<int>(grid->renderedItems().size()));
}

// Scrolling moves what is on screen and paints only the band that came in: after small steps, what the
// window shows is what a fresh paint of the grid gives.
TEST_F(ScreenshotThumbnailCellControllerTest, WhatAScrollLeavesOnScreenIsWhatAFreshPaintShows) {
    const auto grid = makeGrid();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return grid->storedSnapshot() != nullptr; }));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return mismatches(*grid, colours) == 0; }));
    for (int step = 1; step <= 25; ++step) {
        grid->verticalScrollBar()->setValue(step * 37);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return mismatches(*grid, colours) == 0; }));
    QCoreApplication::processEvents();
    const QImage fresh = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = grid->viewport()->mapTo(grid.get(), QPoint(0, 0));
    const QImage onScreen = grid->screen()
                                ->grabWindow(grid->winId(), origin.x(), origin.y(), fresh.width(), fresh.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), fresh.size());
    int differing = 0;
    for (int y = 0; y < fresh.height(); y += 3) {
        for (int x = 0; x < fresh.width(); x += 3) {
            const QColor a = fresh.pixelColor(x, y);
            const QColor b = onScreen.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) > 8 || std::abs(a.green() - b.green()) > 8 || std::abs(a.blue() - b.blue()) > 8)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

// While the grid's window is minimised its cells hold no pictures; shown again they take them back from
// the cache.
TEST_F(ScreenshotThumbnailCellControllerTest, AMinimisedWindowsCellsGiveTheirPicturesBack) {
    const auto grid = makeGrid();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return grid->storedSnapshot() != nullptr; }));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return mismatches(*grid, colours) == 0; }));
    const int shown = showingPictures();
    ASSERT_GT(shown, 0);

    grid->showMinimized();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return showingPictures() == 0; }));
    grid->showNormal();
    // Cells near the edges may have still been loading when counted: at least as many show again.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return showingPictures() >= shown && mismatches(*grid, colours) == 0; }));
}

} // namespace
} // namespace glimmerdeck::ui::test
