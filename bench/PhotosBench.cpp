/*
 * Times a date-window query over made-up screenshots and the filling of a resolved-asset cache.
 * Both benchmarks build their input before the timed loop, so generating identifiers and dates
 * stays out of the figures; the Arg at registration sets the library size.
 */
#include "platform/photos/PhotoAssetQuery.h"
#include "sources/ResolvedPhotoAssetCache.h"

#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using glimmerdeck::platform::PhotoAsset;
using glimmerdeck::platform::PhotoAssetQuery;

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'720'000'000, QTimeZone::utc());

// `n` screenshots spread evenly over the last two years.
std::vector<PhotoAsset> library(int n) {
    std::vector<PhotoAsset> assets;
    assets.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        PhotoAsset asset;
        // The padded index alone keeps identifiers distinct. The int product i * 7919 fits up to i
        // = 271,181, which limits how large n may grow.
        asset.localIdentifier = QStringLiteral("7a3f0c2e-%1-5d1b-9c44-%2").arg(i, 6, 10, QLatin1Char('0')).arg(i * 7919 % n);
        // Newest first: with n = 10,000, index 1 lies 6,307 seconds before kNow. The product
        // exceeds 32 bits, hence qint64.
        asset.creationDate = kNow.addSecs(-qint64(i) * 730 * 86400 / n);
        asset.pixelWidth = 2880;
        asset.pixelHeight = 1800;
        assets.push_back(asset);
    }
    return assets;
}

// Goal: one 30-day window over an index of 10,000 screenshots in under 10 ms.
void BM_PhotoWindowOverIndex(benchmark::State& state) {
    const auto assets = library(int(state.range(0)));
    auto query = PhotoAssetQuery::screenshots();
    query.createdFrom = kNow.addDays(-60);
    query.createdUntil = kNow.addDays(-30);
    // Of 10,000 screenshots, indices 411 to 821 fall between these bounds.
    query.createdUntilInclusive = false;
    for (auto _ : state) {
        auto window = query.apply(assets);
        benchmark::DoNotOptimize(window.size());
    }
}

// Goal: 100,000 insertions into the resolved-item cache, evicting past 4096, in under 50 ms.
void BM_ResolvedAssetCacheInsertions(benchmark::State& state) {
    const auto assets = library(int(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop so that each iteration starts empty; its construction and
        // destruction are timed too.
        glimmerdeck::sources::ResolvedPhotoAssetCache cache;
        for (const auto& asset : assets) cache.insert(asset);
        benchmark::DoNotOptimize(cache.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_PhotoWindowOverIndex)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolvedAssetCacheInsertions)->Arg(100'000)->Unit(benchmark::kMillisecond);
