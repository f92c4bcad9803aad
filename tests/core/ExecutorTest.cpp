#include "core/AsyncKit.h"
#include "core/CpuBudget.h"
#include "core/ReleaseOnPool.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

int currentThreadNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

std::int64_t currentThreadCpuNanoseconds() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::int64_t(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// The first core this process may run on, or -1.
int firstAllowedCore() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) return cpu;
    return -1;
}

bool keepCurrentThreadOn(int core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0; // 0: the calling thread alone
}

// Tells which thread destroyed it.
struct FreedOn {
    std::promise<std::thread::id> thread;
    ~FreedOn() { thread.set_value(std::this_thread::get_id()); }
};

} // namespace

TEST(Executor, ValuesReleasedOnThePoolAreFreedByAPoolThread) {
    auto list = std::make_shared<FreedOn>();
    auto table = std::make_shared<FreedOn>();
    std::future<std::thread::id> listFreed = list->thread.get_future();
    std::future<std::thread::id> tableFreed = table->thread.get_future();
    releaseOnPool(std::move(list), std::move(table));
    ASSERT_EQ(listFreed.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(tableFreed.wait_for(10s), std::future_status::ready);
    EXPECT_NE(listFreed.get(), std::this_thread::get_id());
    EXPECT_NE(tableFreed.get(), std::this_thread::get_id());
}

TEST(Executor, PoolThreadsRunBelowTheThreadsThatPostAndNeverRiseAgain) {
    const int posting = currentThreadNice();
    if (posting >= CpuBudget::poolThreadNice) GTEST_SKIP() << "the test runs at nice " << posting << " already";
    QThreadPool pool;
    pool.setMaxThreadCount(1); // every item on the same thread
    EXPECT_EQ(blockingWait(runOn(Executor::pool(&pool), [] { return currentThreadNice(); })), CpuBudget::poolThreadNice);
    EXPECT_EQ(blockingWait(runOn(Executor::pool(), [] { return currentThreadNice(); })), CpuBudget::poolThreadNice)
        << "the shared pool too";
    EXPECT_EQ(currentThreadNice(), posting) << "only the pool's threads";

    // A thread that went on to batch work stays there.
    blockingWait(runOn(Executor::pool(&pool), [] { CpuBudget::lowerCurrentThreadPriority(); }));
    EXPECT_EQ(blockingWait(runOn(Executor::pool(&pool), [] { return currentThreadNice(); })), CpuBudget::batchThreadNice);
}

// A pool thread and a thread at the poster's priority keep one core busy together: the pool's work is
// not starved, and the other thread gets the larger share (by the nice values' weights, about three to one).
TEST(Executor, APoolThreadSharingACoreWithABusyThreadGetsTheSmallerShareButRuns) {
    const int core = firstAllowedCore();
    ASSERT_GE(core, 0);
    std::atomic<bool> stop = false;
    std::atomic<int> ready = 0;
    std::atomic<std::int64_t> busyNanoseconds = 0;
    const auto spin = [&](std::atomic<std::int64_t>& used) {
        ++ready;
        const std::int64_t start = currentThreadCpuNanoseconds();
        while (!stop.load(std::memory_order_relaxed)) {}
        used = currentThreadCpuNanoseconds() - start;
    };
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::atomic<std::int64_t> poolNanoseconds = 0;
    auto pooled = runOn(Executor::pool(&pool), [&] {
        if (keepCurrentThreadOn(core)) spin(poolNanoseconds);
    });
    std::thread busy([&] {
        if (keepCurrentThreadOn(core)) spin(busyNanoseconds);
    });
    // Both spin on the core for a while once both are there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ready < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(600ms);
    stop = true;
    busy.join();
    blockingWait(std::move(pooled));
    ASSERT_EQ(ready, 2) << "a thread could not be kept on core " << core;
    EXPECT_GT(poolNanoseconds.load(), busyNanoseconds.load() / 10) << "the pool's work hardly ran";
    EXPECT_GT(busyNanoseconds.load(), poolNanoseconds.load());
}

// Qt's raster engine splits a large fill over its global pool and waits for the parts: while every
// thread of the shared pool is held by long work, a paint still finishes.
TEST(Executor, APaintFinishesWhileEveryThreadOfTheSharedPoolIsHeld) {
    QThreadPool* shared = Executor::sharedPool();
    ASSERT_NE(shared, QThreadPool::globalInstance());
    const int threads = shared->maxThreadCount();
    auto held = std::make_shared<QSemaphore>();
    auto started = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i) {
        Executor::pool().post([held, started] {
            started->release();
            held->acquire();
        });
    }
    ASSERT_TRUE(started->tryAcquire(threads, 10'000));
    // Should the paint wait for the pool after all, the pool is let go, so that the test ends.
    std::atomic<bool> letGo{false};
    std::promise<void> painted;
    std::thread watchdog([&, finished = painted.get_future()] {
        if (finished.wait_for(20s) == std::future_status::ready) return;
        letGo = true;
        held->release(threads);
    });

    // Translucent: blended span by span, which the engine splits; an opaque fill is written at once.
    QImage image(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 128));
    painter.end();
    painted.set_value();
    watchdog.join();
    EXPECT_FALSE(letGo.load());
    EXPECT_EQ(qGray(image.pixel(1024, 1024)), 127);
    if (!letGo) held->release(threads);
    shared->waitForDone();
}
