// The gallery grid at 1440 × 900 over 10k screenshot files, painted by its own raster backing store
// (the offscreen platform), each cell near the viewport with its thumbnail controller over the app's
// bounded thumbnail cache: the time of each scroll step at a fixed speed (the scroll with its cell
// bindings, its paint and the thumbnails that landed meanwhile) on a first pass with a cold cache and a second one, as p50/p95/p99 and
// frames over 16.7 ms (goal: p95 at most 8 ms, none over 33 ms); the time until a screenful shows its
// thumbnails after a jump to the middle; the longest main-thread stall; and the growth of the resident
// set while scrolling through all of them beside the cache's bound.

#include "BenchFigures.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include "app/LiveScreenshotThumbnailImageCache.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/GalleryGridPlaceholderCellPainter.h"
#include "ui/GalleryGridScrollView.h"
#include "ui/ScreenshotThumbnailCellController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::MainThreadStallProbe;
using glimmerdeck::bench::percentile;
using glimmerdeck::bench::pumpUntil;

namespace {

constexpr int kGridScreenshots = 10'000;
constexpr int kGridScrollStepPx = 60; // per frame: 3,600 points a second at 60 frames a second
constexpr double kGridFrameMs = 1000.0 / 60;

// Small screenshots of three shapes, each its own colour with a frame.
void writeGridScreenshots(const QString& folder) {
    const QSize shapes[] = {{160, 100}, {90, 160}, {120, 120}};
    for (int i = 0; i < kGridScreenshots; ++i) {
        const QString sub = folder + QStringLiteral("/Shots %1").arg(i % 10);
        if (i < 10) QDir().mkpath(sub);
        QImage image(shapes[i % 3], QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 150, 220));
        QPainter(&image).drawRect(image.rect().adjusted(2, 2, -3, -3));
        image.save(sub + QStringLiteral("/Screenshot %1.png").arg(i, 5, 10, QLatin1Char('0')));
    }
}

struct GridScrollPass {
    std::vector<double> stepMs;
    double longestStallMs = 0;
    double peakResidentBytes = 0;
};

void BM_GalleryGridScroll(benchmark::State& state) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Screenshots"));
    writeGridScreenshots(folder);
    QHash<QString, library::ScreenshotSource> screenshots;
    QStringList ids;
    std::vector<double> ratios;
    for (const auto& screenshot : sources::ScreenshotLibrary::scanFolderForScreenshots(QUrl::fromLocalFile(folder), true,
                                                                                        std::nullopt)) {
        screenshots.insert(screenshot.id(), screenshot);
        ids.append(screenshot.id());
    }
    ids.sort();
    for (const QString& id : std::as_const(ids)) {
        const int index = QFileInfo(id).completeBaseName().section(QLatin1Char(' '), 1).toInt();
        ratios.push_back(index % 3 == 0 ? 1.6 : index % 3 == 1 ? 90.0 / 160 : 1.0);
    }

    for (auto _ : state) {
        const auto cache = std::make_shared<app::LiveScreenshotThumbnailImageCache>();
        std::vector<ui::ScreenshotThumbnailCellController*> controllers;
        ui::GalleryGridScrollView::Dependencies dependencies;
        dependencies.painter =
            std::make_shared<ui::GalleryGridPlaceholderCellPainter>(ui::ScreenshotThumbnailCellController::plainCellPictures());
        dependencies.makeController = [&] {
            ui::ScreenshotThumbnailLoader::Dependencies loading;
            loading.thumbnails.cachedImage = [cache](const library::ScreenshotSource& asset, std::optional<QSizeF> size) {
                return cache->cachedImage(asset, size);
            };
            loading.thumbnails.storeImage = [cache](const QImage& image, const library::ScreenshotSource& asset) {
                cache->storeImage(image, asset);
            };
            auto made = std::make_unique<ui::ScreenshotThumbnailCellController>(
                loading, [&screenshots](const QString& id) -> std::optional<library::ScreenshotSource> {
                    const auto it = screenshots.constFind(id);
                    return it == screenshots.cend() ? std::nullopt : std::optional(*it);
                });
            controllers.push_back(made.get());
            return made;
        };
        ui::GalleryGridScrollView grid(std::move(dependencies));
        grid.setItems(ids, ratios, 1);
        grid.resize(1440, 900);
        grid.show();
        if (!pumpUntil([&] { return grid.storedSnapshot() != nullptr; })) {
            state.SkipWithError("the layout did not land");
            return;
        }
        QScrollBar& bar = *grid.verticalScrollBar();
        const double residentBefore = bench::residentBytes();

        // One pass from the top to the end, one frame a step.
        const auto scrollPass = [&] {
            GridScrollPass pass;
            bar.setValue(0);
            QCoreApplication::processEvents();
            MainThreadStallProbe probe;
            probe.start();
            for (int y = 0; y <= bar.maximum(); y += kGridScrollStepPx) {
                QElapsedTimer step;
                step.start();
                bar.setValue(y);
                // The frame: the scroll's paint and whatever loads landed meanwhile.
                QCoreApplication::processEvents();
                pass.stepMs.push_back(double(step.nsecsElapsed()) / 1e6);
                if (y % (kGridScrollStepPx * 50) == 0) pass.peakResidentBytes = std::max(pass.peakResidentBytes, bench::residentBytes());
            }
            probe.stop();
            pass.longestStallMs = probe.longestStallMs();
            return pass;
        };
        const GridScrollPass cold = scrollPass();
        const GridScrollPass warm = scrollPass();

        // A jump to the middle, which the bounded cache no longer holds: until every bound cell shows.
        QElapsedTimer jump;
        jump.start();
        bar.setValue(bar.maximum() / 2);
        grid.viewport()->repaint();
        const bool shown = pumpUntil([&] {
            int bound = 0;
            for (const auto* controller : controllers) {
                if (!controller->loader().taskID()) continue;
                ++bound;
                if (controller->loader().phase().kind() != ui::BrowseImagePhase::Case::loaded) return false;
            }
            return bound > 0;
        });
        const double jumpMs = double(jump.nsecsElapsed()) / 1e6;
        if (!shown) {
            state.SkipWithError("the screenful after the jump did not show");
            return;
        }

        state.SetIterationTime(percentile(cold.stepMs, 0.95) / 1000.0);
        const auto report = [&state](const char* prefix, const std::vector<double>& steps) {
            const std::string p(prefix);
            state.counters[p + "_p50_ms"] = percentile(steps, 0.50);
            state.counters[p + "_p95_ms"] = percentile(steps, 0.95);
            state.counters[p + "_p99_ms"] = percentile(steps, 0.99);
            state.counters[p + "_max_ms"] = percentile(steps, 1.0);
            state.counters[p + "_over_frame"] =
                double(std::count_if(steps.begin(), steps.end(), [](double ms) { return ms > kGridFrameMs; }));
        };
        report("cold", cold.stepMs);
        report("warm", warm.stepMs);
        state.counters["steps"] = double(cold.stepMs.size());
        state.counters["p95_goal_ms"] = 8;
        state.counters["max_goal_ms"] = 33;
        state.counters["jump_ms"] = jumpMs;
        state.counters["longest_stall_ms"] = std::max(cold.longestStallMs, warm.longestStallMs);
        state.counters["rss_growth_MiB"] =
            (std::max(cold.peakResidentBytes, warm.peakResidentBytes) - residentBefore) / (1024.0 * 1024.0);
        state.counters["cache_bound_MiB"] = double(app::LiveScreenshotThumbnailImageCache::costLimit) / (1024.0 * 1024.0);
        state.counters["controllers"] = double(controllers.size());
    }
}

} // namespace

BENCHMARK(BM_GalleryGridScroll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
