/*
 * Times an id-keyed ordered set at 100,000 assets: filling it, replacing elements already present
 * and sorting it by date. All three benchmarks draw on the same generated assets, whose ids are
 * distinct.
 */
#include "core/OrderedSet.h"

#include <QString>

#include <benchmark/benchmark.h>

using glimmerdeck::OrderedSet;

namespace {
struct Asset {
    QString id;
    qint64 created;
};
struct AssetId {
    const QString& operator()(const Asset& a) const { return a.id; }
};

std::vector<Asset> makeAssets(int n) {
    std::vector<Asset> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // The multiplier scatters the dates so the sort gets unsorted input: with n = 100,000, i =
        // 1 gives 7919 and i = 13 gives 2947. The product is an int, at most 791,892,081 here.
        out.push_back({QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i), i * 7919 % n});
    }
    return out;
}

void BM_OrderedSetAppend(benchmark::State& state) {
    const auto assets = makeAssets(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new set each iteration, so its construction and destruction are timed too.
        OrderedSet<Asset, AssetId> set;
        for (const auto& a : assets) set.append(a);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OrderedSetReplaceInPlace(benchmark::State& state) {
    const auto assets = makeAssets(static_cast<int>(state.range(0)));
    OrderedSet<Asset, AssetId> set;
    for (const auto& a : assets) set.append(a);
    for (auto _ : state) {
        // Each id is already present, so the size stays the same. The date comes from the source
        // list, so it doesn't climb with iterations.
        for (const auto& a : assets) set.updateOrAppend({a.id, a.created + 1});
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OrderedSetStableSortNewestFirst(benchmark::State& state) {
    const auto assets = makeAssets(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Sorting works in place, so each iteration refills an unsorted set with the clock paused.
        state.PauseTiming();
        OrderedSet<Asset, AssetId> set;
        for (const auto& a : assets) set.append(a);
        state.ResumeTiming();
        set.sort([](const Asset& l, const Asset& r) { return l.created > r.created; });
        benchmark::DoNotOptimize(set[0].created);
    }
}
} // namespace

BENCHMARK(BM_OrderedSetAppend)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSetReplaceInPlace)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderedSetStableSortNewestFirst)->Arg(100'000)->Unit(benchmark::kMillisecond);
