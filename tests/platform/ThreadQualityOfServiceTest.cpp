/*
 * Starts short-lived threads that lower themselves through runCurrentThreadAtUtility, then
 * compares their nice values with the values from before the call. All changes happen on those
 * threads, so the test runner's own priority stays as it was.
 */
#include "platform/scheduling/ThreadQualityOfService.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

using namespace glimmerdeck::platform;

namespace {

// A nice value of -1 is legal and is also what getpriority returns on failure, so only errno,
// cleared beforehand, tells the two apart.
int niceOf(pid_t thread) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    EXPECT_EQ(errno, 0);
    return nice;
}

// Only the calling thread moves, once, and threads it starts afterwards inherit the value.
TEST(ThreadQualityOfService, UtilityRaisesOnlyTheCallingThreadsNiceValueOnce) {
    const pid_t mainThread = gettid();
    const int before = niceOf(mainThread);
    int first = 0;
    int second = 0;
    int child = 0;
    bool answered = false;
    std::thread worker([&] {
        const int own = niceOf(gettid());
        answered = runCurrentThreadAtUtility();
        first = niceOf(gettid()) - own;
        EXPECT_TRUE(runCurrentThreadAtUtility());
        second = niceOf(gettid()) - own;
        std::thread([&] { child = niceOf(gettid()) - own; }).join();
    });
    worker.join();
    EXPECT_TRUE(answered);
    // The increment is cut off at 19: with before at 19, expected is 0.
    const int expected = std::min(19, before + utilityNiceIncrement) - before;
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected) << "a second call must not lower the thread further";
    EXPECT_EQ(child, expected);
    EXPECT_EQ(niceOf(mainThread), before);
}

// A thread already near the bottom ends at 19, the lowest share there is.
TEST(ThreadQualityOfService, UtilityStopsAtTheLowestNiceValue) {
    int reached = 0;
    std::thread([&] {
        // A failed ASSERT leaves only the lambda, so reached stays 0 and the check after the join
        // fails as well.
        ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 17), 0);
        EXPECT_TRUE(runCurrentThreadAtUtility());
        reached = niceOf(gettid());
    }).join();
    EXPECT_EQ(reached, 19);
}

} // namespace
