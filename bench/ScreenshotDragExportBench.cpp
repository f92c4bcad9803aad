// A 50 MB screenshot dragged out of the app must never stall the window: a receiver's requests are
// answered on the main thread, so the export costs a link (or hands out the file itself) and the image
// bytes are mapped, not read. The longest stall of the main thread is measured while a receiver asks
// for the file list and then takes the image bytes the way a selection transfer does, a chunk per
// event-loop turn. For comparison, the copy the export avoids is timed on its own.
#include "MainThreadStallProbe.h"

#include "core/SystemClock.h"
#include "ui/actions/ScreenshotDragMimeData.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr qint64 kDragExportBytes = 50LL * 1024 * 1024;
// What one turn of a selection transfer sends.
constexpr qint64 kDragExportChunk = 256 * 1024;

bool writeDragExportSource(const QString& file) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = char(i * 131 % 251);
    for (qint64 written = 0; written < kDragExportBytes; written += block.size()) out.write(block);
    return out.flush();
}

// range(0): 1 = export folder beside the file (a link), 0 = on another file system (the file itself).
void BM_ScreenshotDragExportStall(benchmark::State& state) {
    const bool sameFileSystem = state.range(0) == 1;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Large screenshot.png"));
    if (!writeDragExportSource(source)) {
        state.SkipWithError("cannot write the 50 MB file");
        return;
    }
    // /dev/shm is a tmpfs, as the runtime folder that holds the app's temporary folder usually is.
    std::unique_ptr<QTemporaryDir> elsewhere =
        sameFileSystem ? nullptr : std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/glimmerdeck-bench-XXXXXX"));
    const QString exportRoot = sameFileSystem ? dir.filePath(QStringLiteral("exports")) : elsewhere->path();
    const auto clock = std::make_shared<glimmerdeck::SystemClock>();
    double longestStallMs = 0, answerMs = 0;
    bool linked = true;
    for (auto _ : state) {
        glimmerdeck::ui::ScreenshotDragMimeData mime({{source, QStringLiteral("Large screenshot.png")}},
                                                     glimmerdeck::ui::ScreenshotDragExportFolder(exportRoot), clock);
        glimmerdeck::bench::MainThreadStallProbe probe;
        probe.start();
        QCoreApplication::processEvents();
        QElapsedTimer answer;
        answer.start();
        const QByteArray list = mime.data(QStringLiteral("text/uri-list"));
        answerMs = std::max(answerMs, double(answer.nsecsElapsed()) / 1e6);
        linked = linked && QUrl::fromEncoded(list.trimmed()).toLocalFile().startsWith(exportRoot);
        const QByteArray image = mime.data(QStringLiteral("image/png"));
        qint64 checksum = 0;
        for (qint64 sent = 0; sent < image.size(); sent += kDragExportChunk) {
            const qint64 end = std::min(image.size(), sent + kDragExportChunk);
            for (qint64 i = sent; i < end; i += 4096) checksum += image[i];
            QCoreApplication::processEvents();
        }
        probe.stop();
        benchmark::DoNotOptimize(checksum);
        longestStallMs = std::max(longestStallMs, probe.longestStallMs());
        if (image.size() != kDragExportBytes) state.SkipWithError("the image bytes are not the file's");
        state.PauseTiming();
        QDir(exportRoot).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["list_answer_ms"] = answerMs;
    state.counters["linked"] = linked ? 1 : 0;
}

// The copy a synchronous export would make of the same file, for comparison.
void BM_ScreenshotDragExportCopyAvoided(benchmark::State& state) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("Large screenshot.png"));
    if (!writeDragExportSource(source)) {
        state.SkipWithError("cannot write the 50 MB file");
        return;
    }
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/glimmerdeck-bench-XXXXXX"));
    const QString target = elsewhere.filePath(QStringLiteral("copy.png"));
    for (auto _ : state) {
        QFile::remove(target);
        benchmark::DoNotOptimize(QFile::copy(source, target));
    }
    state.SetBytesProcessed(state.iterations() * kDragExportBytes);
}

} // namespace

BENCHMARK(BM_ScreenshotDragExportStall)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScreenshotDragExportCopyAvoided)->Unit(benchmark::kMillisecond)->Iterations(5);
