#include "engines/inference/CpuThreadpool.h"

#include <gtest/gtest.h>

#include <sched.h>

using glimmerdeck::inference::cpuThreadCount;

namespace {

TEST(CpuThreadpool, aRequestedCountIsTakenAsItIs) {
    EXPECT_EQ(cpuThreadCount(3), 3);
    EXPECT_EQ(cpuThreadCount(1), 1);
}

// By default one thread per core the process may run on, not per core of the machine.
TEST(CpuThreadpool, theDefaultFollowsTheCoresThisThreadMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(cpuThreadCount(0), CPU_COUNT(&saved));
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(cpuThreadCount(0), 1);
    EXPECT_EQ(cpuThreadCount(-2), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

} // namespace
