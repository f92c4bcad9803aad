#include "core/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace glimmerdeck;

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

// The caller gathers every chunk once, in chunk order, each only after its work is done, whether
// helpers take part or not.
TEST(ParallelChunksTest, GathersFinishedChunksInOrder) {
    for (const std::size_t helpers : {std::size_t(0), std::size_t(5)}) {
        const std::size_t chunks = 300;
        std::vector<std::atomic<bool>> worked(chunks);
        std::vector<std::size_t> gathered;
        bool gatheredBeforeWork = false;
        runParallelChunks(
            chunks, helpers, [&](std::size_t chunk) { worked[chunk] = true; },
            [&](std::size_t chunk) {
                gatheredBeforeWork = gatheredBeforeWork || !worked[chunk];
                gathered.push_back(chunk);
            });
        std::vector<std::size_t> expected(chunks);
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) expected[chunk] = chunk;
        EXPECT_EQ(gathered, expected) << helpers << " helpers";
        EXPECT_FALSE(gatheredBeforeWork) << helpers << " helpers";
    }
}
