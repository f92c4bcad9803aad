/*
 * Measures inserting into and querying the vector database with reproducible clustered vectors.
 * The insert benchmark fills a fresh on-disk database in small writes and reads the heap before
 * and after. The query benchmark opens a directory that was filled once per dimension and count
 * and is kept for the whole process, so graph and exact search see identical data. Graph results
 * are then scored against a brute-force scan over the same vectors, matched through ids that
 * derive from the vector's position.
 */
#include "HeapUsage.h"
#include "engines/vectordb/HnswIndex.h"
#include "engines/vectordb/VectorDatabase.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>

using namespace glimmerdeck;
using glimmerdeck::bench::heapBytesInUse;

namespace {

const QString kCollection = QStringLiteral("bench");

// Unit vectors around a few hundred random centres, as real embeddings cluster by content.
class ClusteredVectors {
public:
    ClusteredVectors(std::size_t dimension, std::uint32_t seed) : m_dimension(dimension), m_rng(seed) {
        m_centres.resize(300);
        for (auto& c : m_centres) {
            c.resize(dimension);
            for (float& x : c) x = m_normal(m_rng);
            normalise(c);
        }
    }
    // Copies a random centre, shifts every component a little and scales back to unit length. Each
    // call advances the generator, so the same seed and dimension give the same sequence.
    std::vector<float> next() {
        std::vector<float> v = m_centres[m_rng() % m_centres.size()];
        // Dividing by the root of the dimension keeps the whole shift near length 0.35 whatever
        // the dimension: at 1024 each component gets about 0.011, and 32 times that is 0.35 again.
        const float noise = 0.35f / std::sqrt(float(m_dimension));
        for (float& x : v) x += noise * m_normal(m_rng);
        normalise(v);
        return v;
    }

private:
    // The vector must not be all zeros, because its length is the divisor.
    static void normalise(std::vector<float>& v) {
        float norm = 0;
        for (float x : v) norm += x * x;
        norm = std::sqrt(norm);
        for (float& x : v) x /= norm;
    }
    std::size_t m_dimension;
    std::mt19937 m_rng;
    std::normal_distribution<float> m_normal;
    std::vector<std::vector<float>> m_centres;
};

// An id depends only on the vector's position, which lets the recall check rebuild the id expected
// for any scanned index.
std::vector<QString> idsFor(std::size_t from, std::size_t count) {
    std::vector<QString> ids;
    for (std::size_t i = from; i < from + count; ++i) ids.push_back(QStringLiteral("asset-%1\u001ft0").arg(i));
    return ids;
}

// One filled database per shape, shared by the query benchmarks of both search modes.
struct Filled {
    // Deletes the directory when destroyed; the static cache below keeps it alive until the
    // process ends.
    QTemporaryDir dir;
    std::vector<std::vector<float>> vectors;
    std::vector<std::vector<float>> queries;
};

// Builds the data on the first request for a shape and returns the same object afterwards. The
// reference stays valid as the map grows, since each entry is held through its own pointer.
Filled& filled(std::size_t dimension, std::size_t count) {
    static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<Filled>> cache;
    auto& slot = cache[{dimension, count}];
    if (slot) return *slot;
    slot = std::make_unique<Filled>();
    ClusteredVectors source(dimension, 11);
    for (std::size_t i = 0; i < count; ++i) slot->vectors.push_back(source.next());
    // Drawn from the same source after the stored vectors, so the queries share their centres
    // without being copies of them.
    for (std::size_t i = 0; i < 200; ++i) slot->queries.push_back(source.next());
    VectorDatabase db;
    db.open(slot->dir.path());
    db.createCollection(kCollection);
    for (std::size_t start = 0; start < count; start += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, count - start);
        db.add(kCollection, idsFor(start, n), {slot->vectors.begin() + long(start), slot->vectors.begin() + long(start + n)},
               std::vector<QString>(n));
    }
    // Closed here because each query benchmark opens the directory again with its own search
    // options.
    db.close();
    return *slot;
}

// Inserts `count` vectors in writes of 12 (one screenshot's tiles) into a new database on disk,
// including the catalogue transaction and the index saves it triggers. Reports the heap memory the
// open, filled database holds per vector.
void BM_VectorDatabaseInsert(benchmark::State& state) {
    const auto dimension = static_cast<std::size_t>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    ClusteredVectors source(dimension, 5);
    std::vector<std::vector<float>> vectors;
    for (std::size_t i = 0; i < count; ++i) vectors.push_back(source.next());
    double bytesPerVector = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        // Read after the vectors exist and before the database does, so the input data does not
        // count towards the growth.
        const std::size_t before = heapBytesInUse();
        VectorDatabase db;
        db.open(dir.path());
        db.createCollection(kCollection);
        for (std::size_t start = 0; start < count; start += 12) {
            // The last write may be shorter: 10,000 vectors make 833 writes of 12 and one of 4.
            const std::size_t n = std::min<std::size_t>(12, count - start);
            db.add(kCollection, idsFor(start, n), {vectors.begin() + long(start), vectors.begin() + long(start + n)},
                   std::vector<QString>(n));
        }
        db.flush();
        const std::size_t after = heapBytesInUse();
        // Taking the smaller reading keeps the unsigned subtraction from wrapping; if the heap
        // shrank, the result is 0.
        bytesPerVector = double(after - std::min(before, after)) / double(count);
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    state.counters["heap_bytes_per_vector"] = bytesPerVector;
    state.counters["heap_MB_per_100k"] = bytesPerVector * 100000 / (1024.0 * 1024.0);
}

// k = 10 nearest neighbours through the graph (mode 0) or by comparing every vector (mode 1), on the
// same data in the same run; the graph's recall against the exact answer is reported.
void BM_VectorDatabaseQuery(benchmark::State& state) {
    const auto dimension = static_cast<std::size_t>(state.range(0));
    const auto count = static_cast<std::size_t>(state.range(1));
    const bool exact = state.range(2) == 1;
    Filled& data = filled(dimension, count);
    VectorDatabase::Options options;
    // The two extremes force the choice of search whatever the collection's size.
    options.exactSearchLimit = exact ? std::numeric_limits<std::size_t>::max() : 0;
    VectorDatabase db(options);
    db.open(data.dir.path());
    db.count(kCollection); // loads the index outside the timed loop
    std::size_t q = 0;
    for (auto _ : state) {
        auto result = db.query(kCollection, {data.queries[q++ % data.queries.size()]}, 10, VectorInclude{false, false, true});
        benchmark::DoNotOptimize(result);
    }
    if (!exact) {
        // Recall against a plain scan done here, outside the database.
        std::size_t found = 0;
        const std::size_t checked = 50;
        for (std::size_t qi = 0; qi < checked; ++qi) {
            const auto& query = data.queries[qi];
            std::vector<std::pair<float, std::size_t>> scan(count);
            for (std::size_t i = 0; i < count; ++i) {
                float d = 0;
                // The squared distance is enough, as leaving out the root does not change the
                // order. For unit vectors it also ranks like cosine similarity.
                for (std::size_t j = 0; j < dimension; ++j) d += (query[j] - data.vectors[i][j]) * (query[j] - data.vectors[i][j]);
                scan[i] = {d, i};
            }
            // Only the ten nearest need sorting, which requires a count of at least ten. Equal
            // distances fall back to the lower index.
            std::partial_sort(scan.begin(), scan.begin() + 10, scan.end());
            const auto got = db.query(kCollection, {query}, 10, VectorInclude{}).ids[0];
            for (std::size_t t = 0; t < 10; ++t) found += std::count(got.begin(), got.end(), idsFor(scan[t].second, 1)[0]);
        }
        // 50 queries with 10 neighbours each make 500 expected ids; finding 490 of them gives
        // 0.98.
        state.counters["recall_at_10"] = double(found) / double(checked * 10);
    }
    state.SetItemsProcessed(state.iterations());
}

void insertArguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t dimension : {768, 1024}) {
        for (std::int64_t count : {10000, 100000}) b->Args({dimension, count});
    }
}

void queryArguments(benchmark::internal::Benchmark* b) {
    for (std::int64_t dimension : {768, 1024}) {
        for (std::int64_t count : {10000, 100000}) {
            // The mode varies fastest, so both searches of one shape are registered side by side
            // and share its filled database.
            for (std::int64_t mode : {0, 1}) b->Args({dimension, count, mode});
        }
    }
}

} // namespace

BENCHMARK(BM_VectorDatabaseInsert)->Apply(insertArguments)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VectorDatabaseQuery)->Apply(queryArguments)->Unit(benchmark::kMicrosecond)->ArgNames({"dim", "n", "exact"});
