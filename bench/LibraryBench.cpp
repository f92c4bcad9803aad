// Cache store throughput and screenshot decode times.
#include "core/AsyncKit.h"
#include "library/ImageFileRoutines.h"
#include "library/ImageLoadingContext.h"
#include "library/PerceptualHashService.h"
#include "library/SQLiteCacheService.h"
#include "library/ScreenshotSource.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;

namespace {

// The key-value benchmarks fill and read this one table, so what a set-up writes is what the timed
// calls look up.
const QString kTable = QStringLiteral("ocr_cache");

// Equal numbers give equal keys, so a counter that wraps round comes back to keys already used.
QString keyFor(int i) { return QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i); }

// A screenshot-like 1920 × 1080 image: window frames, text-like strokes and a gradient.
QImage screenshotLikeImage() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(40, 60, 90));
    gradient.setColorAt(1, QColor(200, 210, 230));
    p.fillRect(image.rect(), gradient);
    for (int w = 0; w < 6; ++w) {
        // Each window moves 230 right and 120 down. The last one (w = 5) starts at 1230, 660 and
        // would reach 2130, 1260, so the painter clips it at the image's edge.
        const QRect frame(80 + w * 230, 60 + w * 120, 900, 600);
        p.fillRect(frame, QColor(250, 250, 250));
        p.setPen(Qt::black);
        for (int line = 0; line < 24; ++line) {
            // The top edge moves down 22 per line; the last line starts 20 + 23 * 22 = 526 below
            // the frame's top, still inside its height of 600.
            p.drawText(frame.adjusted(20, 20 + line * 22, -20, 0), QStringLiteral("Line %1 of window %2: the quick brown fox").arg(line).arg(w));
        }
    }
    return image;
}

// The directory is declared before the store: its path is needed to build the store, and it is
// removed only after the store is destroyed.
struct StoreFixture {
    QTemporaryDir dir;
    std::unique_ptr<SQLiteCacheService> store;
    StoreFixture() : store(std::make_unique<SQLiteCacheService>(dir.filePath(QStringLiteral("screenshot_cache.sqlite")))) {
        blockingWait(store->ensureInitialized());
    }
};

void BM_KeyValueSet(benchmark::State& state) {
    StoreFixture f;
    const QString value(int(state.range(0)), QLatin1Char('x'));
    int i = 0;
    // The first 10,000 calls use new keys and call 10,001 starts again at key 0, so a long run
    // uses no more than 10,000 distinct keys.
    for (auto _ : state) blockingWait(f.store->setString(value, keyFor(i++ % 10000), kTable));
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because the calling thread's CPU time leaves out work done elsewhere while it
// waits.
BENCHMARK(BM_KeyValueSet)->Arg(64)->Arg(4096)->UseRealTime();

void BM_KeyValueGet(benchmark::State& state) {
    StoreFixture f;
    // The fill stays outside the timed loop. Its 1000 keys match the modulus below, so each get
    // asks for a key that was set.
    for (int i = 0; i < 1000; ++i) blockingWait(f.store->setString(QString(512, QLatin1Char('y')), keyFor(i), kTable));
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(blockingWait(f.store->getString(keyFor(i++ % 1000), kTable)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyValueGet)->UseRealTime();

void BM_KeyValueGetStrings(benchmark::State& state) {
    StoreFixture f;
    QStringList keys;
    for (int i = 0; i < int(state.range(0)); ++i) {
        keys << keyFor(i);
        blockingWait(f.store->setString(QString(512, QLatin1Char('y')), keys.last(), kTable));
    }
    for (auto _ : state) benchmark::DoNotOptimize(blockingWait(f.store->getStrings(keys, kTable)));
    // Each call counts as one item per key: 10 calls with 1201 keys are 12,010 items, which makes
    // the rate comparable with that of single gets.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyValueGetStrings)->Arg(100)->Arg(1201)->UseRealTime();

struct ImageFixture {
    QTemporaryDir dir;
    // This initializer uses `dir`, so `dir` must stay declared above it.
    QString path = dir.filePath(QStringLiteral("screenshot.png"));
    ImageFixture() { screenshotLikeImage().save(path, "PNG"); }
};

void BM_ThumbnailDecode1080pPng(benchmark::State& state) {
    ImageFixture f;
    for (auto _ : state) {
        const QImage image = fileThumbnailImage(f.path, double(state.range(0)));
        if (image.isNull()) state.SkipWithError("decode failed");
        // constBits() does not detach the image, so keeping the result alive adds no pixel copy to
        // the time.
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ThumbnailDecode1080pPng)->Arg(256)->Arg(1200)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole load path: decode permit, thread pool and hop back.
void BM_LoadThumbnailImage1080pPng(benchmark::State& state) {
    ImageFixture f;
    const ScreenshotSource source = *ScreenshotSource::fromAssetId(f.path);
    for (auto _ : state) {
        const ImageLoadResult result = blockingWait(source.loadThumbnailImage(ImageLoadingContext::shared(), 1200));
        if (!result.isSuccess()) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadThumbnailImage1080pPng)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerceptualHash1080p(benchmark::State& state) {
    // Drawn once before the loop, so the figure holds the hash alone, without drawing or decoding.
    const QImage image = screenshotLikeImage();
    for (auto _ : state) benchmark::DoNotOptimize(PerceptualHashService::computeHash(image));
}
BENCHMARK(BM_PerceptualHash1080p)->Unit(benchmark::kMillisecond);

} // namespace
