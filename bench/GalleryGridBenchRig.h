#pragma once

#include "app/LiveScreenshotThumbnailImageCache.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/GalleryAspectRatioStore.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/ScreenshotThumbnailCellPainter.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QtConcurrent>

#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace glimmerdeck::bench {

// `count` small screenshot files of three shapes in ten subfolders of `folder`, each its own colour with
// a frame, listed in the grid's order (by path).
class GalleryGridBenchFiles {
public:
    GalleryGridBenchFiles(const QString& folder, int count) {
        for (int i = 0; i < 10; ++i) QDir().mkpath(folder + QStringLiteral("/Shots %1").arg(i));
        std::vector<int> indexes(static_cast<std::size_t>(count));
        std::iota(indexes.begin(), indexes.end(), 0);
        QtConcurrent::blockingMap(indexes, [&folder](int i) {
            const QSize shapes[] = {{160, 100}, {90, 160}, {120, 120}};
            QImage image(shapes[i % 3], QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 150, 220));
            QPainter(&image).drawRect(image.rect().adjusted(2, 2, -3, -3));
            image.save(folder + QStringLiteral("/Shots %1/Screenshot %2.png").arg(i % 10).arg(i, 6, 10, QLatin1Char('0')));
        });
        for (const auto& screenshot :
             sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(folder), true, std::nullopt)) {
            screenshots.insert(screenshot.id(), screenshot);
            ids.append(screenshot.id());
        }
        ids.sort();
        for (const QString& id : std::as_const(ids)) list.append(*screenshots.constFind(id));
    }

    QHash<QString, library::ScreenshotSource> screenshots;
    QStringList ids;
    library::ScreenshotSourceSet list; // parallel to ids
};

// The gallery grid over the files, painted by the window's screenshot cell with its loading pulse, each
// cell near the viewport with its thumbnail controller over a new instance of the app's bounded
// thumbnail cache, wired as the window wires them: the items and their shapes come from the window's
// aspect-ratio store, to which each cell reports the shape of the first picture it shows (so a file
// starts at the fallback shape, and the grid lays out again as cells come in). Not shown yet: the
// benchmark sizes and shows it.
class GalleryGridBenchGrid {
public:
    explicit GalleryGridBenchGrid(const GalleryGridBenchFiles& files) {
        const auto screenshotFor = [&files](const QString& id) -> std::optional<library::ScreenshotSource> {
            const auto it = files.screenshots.constFind(id);
            return it == files.screenshots.cend() ? std::nullopt : std::optional(*it);
        };
        ui::GalleryGridScrollView::Dependencies dependencies;
        ui::ScreenshotThumbnailCellPainter::Dependencies cells;
        cells.isSelected = [](const QString&) { return false; };
        cells.isHidden = [](const QString&) { return false; };
        cells.screenshotFor = screenshotFor;
        cells.itemCount = [&files] { return int(files.ids.size()); };
        dependencies.painter = std::make_shared<const ui::ScreenshotThumbnailCellPainter>(std::move(cells));
        dependencies.makeController = [this, screenshotFor] {
            ui::ScreenshotThumbnailLoader::Dependencies loading;
            loading.thumbnails.cachedImage = [cache = m_cache](const library::ScreenshotSource& asset,
                                                               std::optional<QSizeF> size) {
                return cache->cachedImage(asset, size);
            };
            loading.thumbnails.storeImage = [cache = m_cache](const QImage& image, const library::ScreenshotSource& asset) {
                cache->storeImage(image, asset);
            };
            auto made = std::make_unique<ui::ScreenshotThumbnailCellController>(
                loading, screenshotFor, nullptr, &m_pulse,
                [this](const library::ScreenshotSource& screenshot, int currentIndex, double ratio) {
                    m_shapes.recordCustomAspectRatio(screenshot, ratio, currentIndex);
                });
            m_controllers.push_back(made.get());
            return made;
        };
        m_grid = std::make_unique<ui::GalleryGridScrollView>(std::move(dependencies));
        QObject::connect(&m_shapes, &ui::GalleryAspectRatioStore::layoutRevisionChanged, m_grid.get(),
                         [this](qint64 revision) {
                             m_grid->setItems(m_shapes.itemIDs(), m_shapes.sharedAspectRatios(), revision);
                         });
        m_shapes.setAssets(files.list);
    }
    GalleryGridBenchGrid(const GalleryGridBenchGrid&) = delete;
    GalleryGridBenchGrid& operator=(const GalleryGridBenchGrid&) = delete;

    ui::GalleryGridScrollView& view() const { return *m_grid; }
    const ui::GalleryAspectRatioStore& shapes() const { return m_shapes; }
    // Every controller made so far, bound or waiting in the grid's pool.
    const std::vector<ui::ScreenshotThumbnailCellController*>& controllers() const { return m_controllers; }

    // Some cell is bound and every bound one shows its thumbnail.
    bool boundCellsShowThumbnails() const {
        int bound = 0;
        for (const auto* controller : m_controllers) {
            if (!controller->loader().taskID()) continue;
            ++bound;
            if (controller->loader().phase().kind() != ui::BrowseImagePhase::Case::loaded) return false;
        }
        return bound > 0;
    }

private:
    ui::ScreenshotPlaceholderPulse m_pulse{Clock::system()};
    const std::shared_ptr<app::LiveScreenshotThumbnailImageCache> m_cache =
        std::make_shared<app::LiveScreenshotThumbnailImageCache>();
    std::vector<ui::ScreenshotThumbnailCellController*> m_controllers;
    ui::GalleryAspectRatioStore m_shapes{Clock::system()};
    std::unique_ptr<ui::GalleryGridScrollView> m_grid; // last: its controllers go before the cache and the store
};

} // namespace glimmerdeck::bench
