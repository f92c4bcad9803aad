#pragma once

#include "app/LiveScreenshotThumbnailImageCache.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace glimmerdeck::bench {

// 10k small screenshot files of three shapes in ten subfolders of `folder`, each its own colour with a
// frame, listed in the grid's order (by path) with each file's own shape.
class GalleryGridBenchFiles {
public:
    static constexpr int count = 10'000;

    explicit GalleryGridBenchFiles(const QString& folder) {
        const QSize shapes[] = {{160, 100}, {90, 160}, {120, 120}};
        for (int i = 0; i < count; ++i) {
            const QString sub = folder + QStringLiteral("/Shots %1").arg(i % 10);
            if (i < 10) QDir().mkpath(sub);
            QImage image(shapes[i % 3], QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 150, 220));
            QPainter(&image).drawRect(image.rect().adjusted(2, 2, -3, -3));
            image.save(sub + QStringLiteral("/Screenshot %1.png").arg(i, 5, 10, QLatin1Char('0')));
        }
        for (const auto& screenshot :
             sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(folder), true, std::nullopt)) {
            screenshots.insert(screenshot.id(), screenshot);
            ids.append(screenshot.id());
        }
        ids.sort();
        for (const QString& id : std::as_const(ids)) {
            const int index = QFileInfo(id).completeBaseName().section(QLatin1Char(' '), 1).toInt();
            ratios.push_back(index % 3 == 0 ? 1.6 : index % 3 == 1 ? 90.0 / 160 : 1.0);
        }
    }

    QHash<QString, library::ScreenshotSource> screenshots;
    QStringList ids;
    std::vector<double> ratios; // parallel to ids
};

// The gallery grid over the files, painted by the plain cell painter, each cell near the viewport with
// its thumbnail controller over a new instance of the app's bounded thumbnail cache. Not shown yet: the
// benchmark sizes and shows it.
class GalleryGridBenchGrid {
public:
    explicit GalleryGridBenchGrid(const GalleryGridBenchFiles& files) {
        ui::GalleryGridScrollView::Dependencies dependencies;
        dependencies.painter =
            std::make_shared<ui::GalleryGridPlaceholderCellPainter>(ui::ScreenshotThumbnailCellController::plainCellPictures());
        dependencies.makeController = [this, &files] {
            ui::ScreenshotThumbnailLoader::Dependencies loading;
            loading.thumbnails.cachedImage = [cache = m_cache](const library::ScreenshotSource& asset,
                                                               std::optional<QSizeF> size) {
                return cache->cachedImage(asset, size);
            };
            loading.thumbnails.storeImage = [cache = m_cache](const QImage& image, const library::ScreenshotSource& asset) {
                cache->storeImage(image, asset);
            };
            auto made = std::make_unique<ui::ScreenshotThumbnailCellController>(
                loading, [&files](const QString& id) -> std::optional<library::ScreenshotSource> {
                    const auto it = files.screenshots.constFind(id);
                    return it == files.screenshots.cend() ? std::nullopt : std::optional(*it);
                });
            m_controllers.push_back(made.get());
            return made;
        };
        m_grid = std::make_unique<ui::GalleryGridScrollView>(std::move(dependencies));
        m_grid->setItems(files.ids, files.ratios, 1);
    }
    GalleryGridBenchGrid(const GalleryGridBenchGrid&) = delete;
    GalleryGridBenchGrid& operator=(const GalleryGridBenchGrid&) = delete;

    ui::GalleryGridScrollView& view() const { return *m_grid; }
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
    const std::shared_ptr<app::LiveScreenshotThumbnailImageCache> m_cache =
        std::make_shared<app::LiveScreenshotThumbnailImageCache>();
    std::vector<ui::ScreenshotThumbnailCellController*> m_controllers;
    std::unique_ptr<ui::GalleryGridScrollView> m_grid; // last: its controllers go before the cache
};

} // namespace glimmerdeck::bench
