/*
 * Checks that cpuThreadCount returns a positive request unchanged and otherwise counts the cores
 * in the calling thread's affinity mask, which the second test narrows step by step and puts back
 * at the end.
 */
#include "engines/inference/CpuThreadpool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

using glimmerdeck::inference::cpuThreadCount;

namespace {

TEST(CpuThreadpool, aRequestedCountIsTakenAsItIs) {
    EXPECT_EQ(cpuThreadCount(3), 3);
    EXPECT_EQ(cpuThreadCount(1), 1);
}

// By default every core the process may run on, not the machine's.
TEST(CpuThreadpool, theDefaultIsEveryCoreThisThreadMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
    for (const std::size_t cores : {std::size_t{1}, std::size_t{2}, std::size_t{3}, allowed.size()}) {
        if (cores > allowed.size()) continue;
        SCOPED_TRACE(cores);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t n = 0; n < cores; ++n) CPU_SET(allowed[n], &some);
        // Pid 0 means the calling thread, so its mask alone is narrowed. With cores = 2 it holds
        // the first two allowed CPUs, and both 0 and -2 must give 2.
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(cpuThreadCount(0), int(cores));
        EXPECT_EQ(cpuThreadCount(-2), int(cores));
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

} // namespace
