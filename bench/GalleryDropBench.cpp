// The main-thread time the gallery takes to receive a drop of many files: the drag's enter, every
// URL's verdict (one stat each) and the hand-off of the kept ones, as the events are delivered. It should stay well
// under a frame (16 ms) for a drop of 1,000 screenshots.
#include "ui/GalleryDropTarget.h"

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

} // namespace

BENCHMARK(BM_GalleryDropOfFiles)->Arg(1000)->Unit(benchmark::kMillisecond);
