#include "platform/photos/PhotoLibraryIndex.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using glimmerdeck::platform::PhotoLibraryIndex;

namespace {

constexpr int kFiles = 10'000;
// The goal for listing a library of this many screenshots for the first time.
constexpr double kTargetSeconds = 3.0;

// A folder of 10,000 screenshot-like PNGs (1440 by 900, a few flat panels) in month folders, made once.
const QTemporaryDir& library() {
    static const auto folder = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        QImage image(1440, 900, QImage::Format_RGB32);
        image.fill(QColor(236, 236, 236));
        QPainter painter(&image);
        painter.fillRect(0, 0, 1440, 28, QColor(48, 48, 52));
        painter.fillRect(0, 28, 280, 872, QColor(250, 250, 250));
        painter.fillRect(320, 80, 1060, 760, Qt::white);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        for (int i = 0; i < kFiles; ++i) {
            const QString month = dir->filePath(QStringLiteral("%1").arg(i % 24, 2, 10, QLatin1Char('0')));
            QDir().mkpath(month);
            QFile file(month + QStringLiteral("/Screenshot %1.png").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) std::abort();
        }
        return dir;
    }();
    return *folder;
}

// Every file new: the folder listed and the metadata of each file read (no pixel decoded).
void BM_PhotoLibraryIndexFirstListing(benchmark::State& state) {
    const QString folder = library().path();
    for (auto _ : state) {
        PhotoLibraryIndex index(folder);
        index.refresh();
        if (index.snapshot()->size() != kFiles) state.SkipWithError("files missing from the index");
    }
    state.counters["files"] = kFiles;
    state.counters["target_s"] = kTargetSeconds;
}

// Nothing changed since the last listing: what every fetch pays.
void BM_PhotoLibraryIndexRelisting(benchmark::State& state) {
    PhotoLibraryIndex index(library().path());
    index.refresh();
    for (auto _ : state) {
        index.refresh();
        benchmark::DoNotOptimize(index.snapshot()->size());
    }
    state.counters["files"] = kFiles;
}

} // namespace

BENCHMARK(BM_PhotoLibraryIndexFirstListing)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(BM_PhotoLibraryIndexRelisting)->Unit(benchmark::kMillisecond);
