// A window's warm start over a watched folder of 10k and 50k screenshot files: the time from the scene's
// launch until the grid first shows a startup page, for the page saved by the previous launch (read back
// from the cache database and checked against the disk) and, in the same run, for a live first page
// (the launch's walk over the saved folder, then the page built from it). The saved page is timed through
// the real scene launch; the live page through the same steps the launch takes, since with this
// headless library's empty index the library is loaded before a live page could be shown. The launch's
// hand-over to the live grid is reported beside them, with the saved page's cells on screen that move
// when the live grid replaces it (goal 0): both lists laid out by the grid itself, with the shapes the
// gallery gives them, in the grid area of the window at its first size.

#include "SceneBenchRig.h"

#include "core/AsyncKit.h"
#include "core/TaskHandle.h"
#include "core/VirtualClock.h"
#include "library/SQLiteCacheService.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/StartupBrowsePreview.h"
#include "ui/gallery/GalleryAspectRatioStore.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/PhotoLibraryViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using namespace glimmerdeck;
using glimmerdeck::bench::pumpUntil;

namespace {

// `count` small image files in 8 subfolders of one watched folder.
void writeScreenshots(const QString& folder, int count) {
    const QByteArray bytes(512, 'x'); // listed by name; the page never decodes
    for (int i = 0; i < count; ++i) {
        const QString sub = folder + QStringLiteral("/Shots %1").arg(i % 8);
        if (i < 8) QDir().mkpath(sub);
        QFile file(sub + QStringLiteral("/Screenshot %1.png").arg(i));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }
}

// One launch of a window scene over the shared cache database: the milliseconds until it first shows a
// startup page (negative when it showed none) and until its launch handed over to the live grid.
struct LaunchFigures {
    double previewMs = -1;
    double handoffMs = 0;
    qsizetype previewAssets = 0;
    library::ScreenshotSourceSet preview; // the first page shown
    library::ScreenshotSourceSet live;    // the grid's list once the launch has handed over
};

// The grid area of the window at its first size (1280 × 800 less the sidebar, toolbar and status line).
constexpr QSize kPreviewGridArea{1040, 700};

// The cells of `before` at least partly on screen, at the top of the grid, whose frame differs (or that
// are gone) once the grid shows `after` instead.
struct MovedCells {
    int onScreen = 0;
    int moved = 0;
};

MovedCells cellsMovedAtHandoff(const library::ScreenshotSourceSet& before, const library::ScreenshotSourceSet& after) {
    ui::GalleryAspectRatioStore shapes(std::make_shared<VirtualClock>());
    ui::GalleryGridScrollView grid;
    grid.resize(kPreviewGridArea);
    grid.show();
    const QRectF area(QPointF(0, 0), QSizeF(kPreviewGridArea));
    // The frames on screen, by id, once the grid shows its full layout of `assets`.
    const auto framesShown = [&](const library::ScreenshotSourceSet& assets) {
        shapes.setAssets(assets);
        grid.setItems(shapes.itemIDs(), shapes.aspectRatios(), shapes.layoutRevision());
        pumpUntil([&] { return grid.storedSnapshot() && grid.storedSnapshot()->itemIDs == shapes.itemIDs(); });
        QHash<QString, QRectF> frames;
        for (const ui::GalleryGridRenderedItem& item : grid.renderedItems()) {
            if (const QRectF frame = grid.cellFrame(item); frame.intersects(area)) frames.insert(item.id, frame);
        }
        return frames;
    };
    const QHash<QString, QRectF> previewed = framesShown(before);
    const QHash<QString, QRectF> handedOver = framesShown(after);
    MovedCells cells;
    for (auto it = previewed.cbegin(); it != previewed.cend(); ++it) {
        ++cells.onScreen;
        if (handedOver.value(it.key()) != it.value()) ++cells.moved;
    }
    return cells;
}

LaunchFigures launchWindow(const QString& folder, const std::shared_ptr<library::SQLiteCacheService>& cache) {
    const auto reader = std::make_shared<sources::LiveStartupBrowseReader>(
        cache, [](QStringList) -> QCoro::Task<QSet<QString>> { co_return QSet<QString>(); });
    bench::HeadlessLibrary app(folder, reader);
    bench::BenchSearchEngine search;
    ui::PhotoLibraryViewModel photos{app.library};
    ui::FolderViewModel folders{app.library};
    ui::AppCommandRouter router;
    ui::MainWindowSceneModel scene(
        app.session, bench::sceneDependencies(app, search, photos, folders, router, std::make_shared<VirtualClock>()));

    LaunchFigures figures;
    QElapsedTimer timer;
    QObject::connect(&scene, &ui::MainWindowSceneModel::startupBrowseVersionChanged, &scene, [&] {
        if (figures.previewMs >= 0 || !scene.isStartupBrowseActive()) return;
        if (const qsizetype shown = qsizetype(scene.displayedAssets().size()); shown > 0) {
            figures.previewMs = double(timer.nsecsElapsed()) / 1e6;
            figures.previewAssets = shown;
            figures.preview = scene.displayedAssets();
        }
    });
    app.session.startSourcesIfNeeded();
    scene.bindScene();
    timer.start();
    const auto launch = TaskHandle::start([&scene](CancellationToken token) { return scene.launchScene(true, token); });
    pumpUntil([&] { return launch->isFinished(); });
    figures.handoffMs = double(timer.nsecsElapsed()) / 1e6;
    // The first page's save runs on after the launch.
    pumpUntil([&] { return !scene.pendingFilterUpdateTask(); });
    for (int round = 0; round < 20; ++round) {
        glimmerdeck::Executor::sharedPool()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    figures.live = scene.displayedAssets();
    return figures;
}

// The live first page: the launch's walk over the saved folder, then the page built from it.
double livePageMs(const QString& folder, const std::shared_ptr<library::SQLiteCacheService>& cache) {
    sources::LiveStartupBrowseReader reader(cache, [](QStringList) -> QCoro::Task<QSet<QString>> {
        co_return QSet<QString>();
    });
    QElapsedTimer timer;
    timer.start();
    const QUrl watched = QUrl::fromLocalFile(folder);
    const sources::SavedFolderLaunchScan scan = blockingWait(sources::scanSavedFolders({watched}, {}, {}));
    const sources::StartupBrowsePreview page = blockingWait(reader.loadPreview(
        scan.folders, scan.assets, scan.completeFolderCounts,
        sources::StartupBrowsePreview::makeScope(library::ViewMode::allScreenshots(), std::nullopt), {}));
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    return page.assets.isEmpty() ? -1 : elapsed;
}

void BM_StartupPreview(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Screenshots"));
    writeScreenshots(folder, count);
    const auto cache = std::make_shared<library::SQLiteCacheService>(root.filePath(QStringLiteral("cache.sqlite")));
    blockingWait(cache->ensureInitialized());

    for (auto _ : state) {
        const LaunchFigures first = launchWindow(folder, cache); // saves the first page
        const LaunchFigures again = launchWindow(folder, cache); // shows it while the library loads
        const double live = livePageMs(folder, cache);
        const MovedCells handoff = cellsMovedAtHandoff(again.preview, again.live);
        state.SetIterationTime(again.previewMs / 1000.0);
        state.counters["saved_page_ms"] = again.previewMs;
        state.counters["saved_page_assets"] = double(again.previewAssets);
        state.counters["live_page_ms"] = live;
        state.counters["handoff_ms"] = again.handoffMs;
        state.counters["first_launch_handoff_ms"] = first.handoffMs;
        state.counters["live_grid_assets"] = double(again.live.size());
        state.counters["handoff_cells_on_screen"] = handoff.onScreen;
        state.counters["handoff_cells_moved"] = handoff.moved;
        state.counters["handoff_cells_moved_goal"] = 0;
        if (again.previewMs < 0) state.SkipWithError("the saved page was not shown");
    }
}

} // namespace

BENCHMARK(BM_StartupPreview)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
