#include "AssertionRecorder.h"

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace glimmerdeck;

namespace {

// Waits for a permit, then says on which thread it went on.
QCoro::Task<> waitThenReport(AsyncSemaphore* semaphore, std::atomic<QThread*>* resumedOn) {
    co_await semaphore->wait();
    *resumedOn = QThread::currentThread();
}

void waitForWaiter(const AsyncSemaphore& semaphore) {
    while (semaphore.waiterCount() == 0) QThread::yieldCurrentThread();
}

} // namespace

TEST(ThreadResumer, ACoroutineSuspendedInPoolWorkGoesOnWhereItIsWoken) {
    test::AssertionRecorder recorder;
    AsyncSemaphore semaphore(0);
    QThreadPool pool;
    std::atomic<QThread*> resumedOn{nullptr};
    auto onPool = runOn(Executor::pool(&pool), [&] { return waitThenReport(&semaphore, &resumedOn); });
    waitForWaiter(semaphore);
    // Until the pool work has returned, its frames are still being suspended: resuming the waiter
    // before then could finish it ahead of the continuation its caller is about to register.
    pool.waitForDone();
    semaphore.signal(); // a pool thread runs no loop: the waiter goes on right here
    EXPECT_EQ(resumedOn.load(), QThread::currentThread());
    blockingWait(std::move(onPool));
    EXPECT_EQ(recorder.count(), 0);
}

TEST(ThreadResumer, AResumptionNoThreadCanTakeFailsACheck) {
    if (!test::AssertionRecorder::checksEnabled()) GTEST_SKIP() << "needs a build with GLIMMERDECK_CHECKS";
    struct Case {
        const char* name;
        // Leaves a coroutine suspended on a thread that can no longer take its resumption.
        std::function<void(AsyncSemaphore&, std::atomic<QThread*>&)> suspend;
    };
    const std::vector<Case> cases = {
        {"an actor thread whose loop has ended",
         [](AsyncSemaphore& semaphore, std::atomic<QThread*>& resumedOn) {
             auto actor = std::make_unique<ActorThread>(QStringLiteral("ended"));
             actor->executor().post([&] { waitThenReport(&semaphore, &resumedOn); });
             waitForWaiter(semaphore);
         }},
        {"a thread without an event dispatcher",
         [](AsyncSemaphore& semaphore, std::atomic<QThread*>& resumedOn) {
             std::thread([&] { waitThenReport(&semaphore, &resumedOn); }).join();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AsyncSemaphore semaphore(0);
        std::atomic<QThread*> resumedOn{nullptr};
        c.suspend(semaphore, resumedOn);
        ASSERT_EQ(semaphore.waiterCount(), 1u);
        test::AssertionRecorder recorder;
        semaphore.signal();
        EXPECT_EQ(recorder.count(), 1);
        EXPECT_EQ(resumedOn.load(), QThread::currentThread()) << "the unchecked fallback runs it on the waking thread";
    }
}
