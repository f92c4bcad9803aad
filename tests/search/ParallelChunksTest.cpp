#include "search/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace glimmerdeck::search;

TEST(ParallelChunksTest, RunsEveryChunkExactlyOnce) {
    for (const std::size_t chunks : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(200)}) {
        std::vector<std::atomic<int>> runs(chunks);
        runParallelChunks(chunks, 5, [&](std::size_t chunk) { runs[chunk].fetch_add(1); });
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) EXPECT_EQ(runs[chunk].load(), 1) << chunk << " of " << chunks;
    }
}

// Without helpers the caller does all the work itself, so a call never waits for a pool that is busy.
TEST(ParallelChunksTest, TheCallerWorksWithoutHelpers) {
    std::vector<int> runs(50, 0);
    runParallelChunks(runs.size(), 0, [&](std::size_t chunk) { ++runs[chunk]; });
    EXPECT_EQ(runs, std::vector<int>(50, 1));
}
