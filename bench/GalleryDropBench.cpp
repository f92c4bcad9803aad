// The main-thread time the gallery takes to receive a drop of many files: the drag's enter, every
// URL's verdict (one stat each) and the hand-off of the kept ones, as the events are delivered; then
// the routing of the kept files into a library of 10k, 50k or 100k screenshots, whose copies and merge
// run off the main thread, by its longest main-thread stall beside the same run's references (one plain
// pass over the library's ids; the longest stall of an idle event loop). Both should stay well under a frame (16 ms) for a
// drop of 1,000 screenshots.
#include "CorpusPassReference.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include "ui/gallery/GalleryDropTarget.h"
#include "ui/window/DroppedFilesRouter.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

void BM_GalleryDropOfFiles(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < count; ++i) {
        const QString file = dir.filePath(QStringLiteral("Screenshot %1.png").arg(i));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the dropped files");
            return;
        }
        out.write("png");
        urls.append(QUrl::fromLocalFile(file));
    }
    QMimeData mime;
    mime.setUrls(urls);
    QWidget widget;
    glimmerdeck::ui::GalleryDropTarget target;
    target.install(&widget);
    qsizetype kept = 0;
    QObject::connect(&target, &glimmerdeck::ui::GalleryDropTarget::filesDropped,
                     [&kept](const QList<QUrl>& dropped) { kept = dropped.size(); });
    for (auto _ : state) {
        // The drag enters first: a drop goes only to the widget that took the enter.
        QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &enter);
        QDropEvent drop(QPointF(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &drop);
        benchmark::DoNotOptimize(kept);
    }
    if (kept != count) state.SkipWithError("the drop did not keep every file");
    state.SetItemsProcessed(state.iterations() * count);
}

// A drop of `range(0)` new files from outside the watched folders, routed in full: copied into the
// copied images folder, merged into the list, the folder made a watched folder.
void BM_DroppedFilesRouting(benchmark::State& state) {
    const int count = int(state.range(0));
    const int libraryCount = int(state.range(1));
    glimmerdeck::bench::SceneBench scene(libraryCount);
    QTemporaryDir outside;
    glimmerdeck::ui::DroppedFilesRouter router(*scene.scene,
                                               QUrl::fromLocalFile(outside.filePath(QStringLiteral("Copied Images"))));
    double longestStallMs = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<QUrl> urls;
        for (int i = 0; i < count; ++i) {
            const QString file = outside.filePath(QStringLiteral("Dropped %1-%2.png").arg(round).arg(i));
            QFile out(file);
            if (out.open(QIODevice::WriteOnly)) out.write(QByteArray::number(i));
            urls.append(QUrl::fromLocalFile(file));
        }
        ++round;
        state.ResumeTiming();
        glimmerdeck::bench::MainThreadStallProbe probe;
        probe.start();
        router.handleFilesDropped(urls);
        glimmerdeck::bench::pumpUntil([&] { return !router.isRouting() && !scene.scene->isApplyingFolderChange(); });
        scene.settle();
        probe.stop();
        longestStallMs = std::max(longestStallMs, probe.longestStallMs());
    }
    if (scene.app.library.assets().size() < std::size_t(libraryCount + count)) state.SkipWithError("the drop was not listed");
    state.counters["stall_max_ms"] = longestStallMs;
    state.counters["reference_ms"] = glimmerdeck::bench::corpusPassReferenceMs(scene.photos.assets());
    state.counters["idle_reference_ms"] = glimmerdeck::bench::idleLongestStallMs();
}

} // namespace

BENCHMARK(BM_GalleryDropOfFiles)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DroppedFilesRouting)
    ->ArgsProduct({{1000}, {10'000, 50'000, 100'000}})
    ->ArgNames({"files", "screenshots"})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
