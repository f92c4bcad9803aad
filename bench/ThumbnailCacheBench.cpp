#include "app/LiveScreenshotThumbnailImageCache.h"
#include "HeapUsage.h"
#include "library/CustomAsset.h"
#include "library/ScreenshotSource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using glimmerdeck::app::LiveScreenshotThumbnailImageCache;
using glimmerdeck::library::CustomAsset;
using glimmerdeck::library::ScreenshotSource;

namespace {

constexpr double thumbnailCacheMiB = 1024.0 * 1024.0;

std::vector<ScreenshotSource> thumbnailCacheShots(int count) {
    std::vector<ScreenshotSource> shots;
    shots.reserve(count);
    for (int n = 0; n < count; ++n) {
        const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(n);
        const auto date = QDateTime::fromSecsSinceEpoch(1'700'000'000 + n * 61);
        shots.emplace_back(CustomAsset(path, QUrl::fromLocalFile(path), date, 400'000 + n, date.addMSecs(250)));
    }
    return shots;
}

QImage thumbnailCacheImage(int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkCyan); // touches every page, as a decode does
    return image;
}

double thumbnailCachePercentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(share * double(values.size())))];
}

double thumbnailCacheResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

constexpr int thumbnailCacheThreads = 8;

// Runs `operation(random)` on eight threads started together, `perThread` times on each; the
// operation returns the microseconds of what it timed, or nothing when it timed nothing.
template<typename Operation>
std::vector<double> thumbnailCacheTimedOnThreads(int perThread, Operation operation) {
    std::vector<std::vector<double>> perThreadTimes(thumbnailCacheThreads);
    std::latch start(thumbnailCacheThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < thumbnailCacheThreads; ++t) {
        workers.emplace_back([&, t] {
            std::mt19937 random(t);
            std::vector<double>& mine = perThreadTimes[t];
            mine.reserve(perThread);
            start.arrive_and_wait();
            while (int(mine.size()) < perThread) {
                if (const std::optional<double> micros = operation(random)) mine.push_back(*micros);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    std::vector<double> all;
    for (const auto& times : perThreadTimes) all.insert(all.end(), times.begin(), times.end());
    return all;
}

double thumbnailCacheMicrosSince(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
}

// Eight threads over a full cache of grid-sized thumbnails (300 at 256 x 256), each timing its own
// lookups one by one; one operation in sixteen stores a thumbnail, as finished decodes do, so lookups
// meet writers. A lookup forms the screenshot's id and revision, as the loads' lookups do; key_p99_us
// is the same threads forming those texts alone, what the machine's scheduling costs without the cache.
void BM_ThumbnailCacheLookupEightThreads(benchmark::State& state) {
    constexpr int lookupsPerThread = 50'000;
    const auto shots = thumbnailCacheShots(LiveScreenshotThumbnailImageCache::countLimit);
    const QImage image = thumbnailCacheImage(256);
    LiveScreenshotThumbnailImageCache cache;
    for (const ScreenshotSource& shot : shots) cache.storeImage(image, shot);
    std::vector<double> lookups;
    std::vector<double> keys;
    std::atomic<std::int64_t> misses = 0;
    for (auto _ : state) {
        const auto round = thumbnailCacheTimedOnThreads(lookupsPerThread, [&](std::mt19937& random) -> std::optional<double> {
            const ScreenshotSource& shot = shots[random() % shots.size()];
            if (random() % 16 == 0) {
                cache.storeImage(image, shot);
                return std::nullopt;
            }
            const auto begin = std::chrono::steady_clock::now();
            const auto hit = cache.cachedImage(shot, QSizeF(200, 200));
            const double micros = thumbnailCacheMicrosSince(begin);
            if (!hit) ++misses;
            return micros;
        });
        lookups.insert(lookups.end(), round.begin(), round.end());
        state.PauseTiming();
        const auto keyRound = thumbnailCacheTimedOnThreads(lookupsPerThread, [&](std::mt19937& random) -> std::optional<double> {
            const ScreenshotSource& shot = shots[random() % shots.size()];
            const auto begin = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(shot.id());
            benchmark::DoNotOptimize(shot.revision());
            return thumbnailCacheMicrosSince(begin);
        });
        keys.insert(keys.end(), keyRound.begin(), keyRound.end());
        state.ResumeTiming();
    }
    state.counters["lookups"] = double(lookups.size());
    state.counters["misses"] = double(misses.load());
    state.counters["p50_us"] = thumbnailCachePercentile(lookups, 0.50);
    state.counters["p99_us"] = thumbnailCachePercentile(lookups, 0.99);
    state.counters["max_us"] = thumbnailCachePercentile(lookups, 1.0);
    state.counters["key_p99_us"] = thumbnailCachePercentile(keys, 0.99);
}
BENCHMARK(BM_ThumbnailCacheLookupEightThreads)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// 2,000 distinct 840 x 840 ARGB thumbnails (2.7 MiB each, 5.3 GiB in all) stored one after another,
// each freed by its maker once stored: the cost bound must hold the resident growth near 128 MiB.
void BM_ThumbnailCacheResidentAfterInserts(benchmark::State& state) {
    constexpr int inserts = 2'000;
    const auto shots = thumbnailCacheShots(inserts);
    double residentGrowth = 0;
    double heapGrowth = 0;
    int stored = 0;
    for (auto _ : state) {
        const double residentBefore = thumbnailCacheResidentBytes();
        const double heapBefore = double(glimmerdeck::bench::heapBytesInUse());
        LiveScreenshotThumbnailImageCache cache;
        for (const ScreenshotSource& shot : shots) cache.storeImage(thumbnailCacheImage(840), shot);
        residentGrowth = thumbnailCacheResidentBytes() - residentBefore;
        heapGrowth = double(glimmerdeck::bench::heapBytesInUse()) - heapBefore;
        stored = cache.storedCount();
    }
    state.counters["entries_held"] = stored;
    state.counters["resident_growth_MiB"] = residentGrowth / thumbnailCacheMiB;
    state.counters["heap_growth_MiB"] = heapGrowth / thumbnailCacheMiB;
    state.counters["bound_MiB"] = double(LiveScreenshotThumbnailImageCache::costLimit) / thumbnailCacheMiB;
    state.counters["unbounded_MiB"] = double(inserts) * 840 * 840 * 4 / thumbnailCacheMiB;
}
BENCHMARK(BM_ThumbnailCacheResidentAfterInserts)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
