#include "core/AsyncKit.h"
#include "sources/CancellablePhotoRequestState.h"
#include "sources/PhotosAuthorizationContinuation.h"
#include "support/ScriptedPhotoAssetProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <latch>
#include <thread>

namespace glimmerdeck::sources {
namespace {

using Value = std::optional<int>;
using State = CancellablePhotoRequestState<Value>;

// Suspends on a continuation, hands it to `body`, and gives what it was resumed with.
QCoro::Task<Value> awaitWith(std::function<void(PhotoRequestContinuation<Value>)> body) {
    auto awaiter = withPhotoRequestContinuation<Value>("test", std::move(body));
    co_return co_await awaitRef(awaiter);
}

// Runs `work` on a thread of its own (as a library thread or a cancelling thread would) and waits for it.
void onOtherThread(const std::function<void()>& work) { std::thread(work).join(); }

class CancellablePhotoRequestStateTest : public ::testing::Test {
protected:
    test::ScriptedPhotoAssetProvider provider;
};

TEST_F(CancellablePhotoRequestStateTest, ACancelBeforeTheRequestIdResumesOnceAndCancelsTheRequestWhenTheIdComes) {
    auto state = std::make_shared<State>(provider);
    const Value result = blockingWait(awaitWith([&](PhotoRequestContinuation<Value> continuation) {
        state->installContinuation(std::move(continuation));
        onOtherThread([&] {
            auto handedOut = state->cancel();
            ASSERT_TRUE(handedOut);
            std::move(*handedOut).resume(Value{});
        });
        EXPECT_EQ(provider.cancelCount(7), 0) << "no id yet, nothing to cancel";
        state->setRequestID(7);
    }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(provider.cancelCount(7), 1);
    EXPECT_FALSE(state->claimCompletion()) << "the late result is dropped";
}

TEST_F(CancellablePhotoRequestStateTest, ACancelBeforeInstallationResumesAtInstallationAndTheRequestIsCancelledOnce) {
    auto state = std::make_shared<State>(provider);
    onOtherThread([&] { EXPECT_FALSE(state->cancel()) << "no continuation to hand out yet"; });
    const Value result = blockingWait(awaitWith([&](PhotoRequestContinuation<Value> continuation) {
        state->installContinuation(std::move(continuation));
        state->setRequestID(8);
    }));
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(provider.cancelCount(8), 1);
    EXPECT_FALSE(state->cancel());
    EXPECT_EQ(provider.totalCancelCount(), 1);
}

TEST_F(CancellablePhotoRequestStateTest, TwoCancelsAndALateResultResumeOnceAndCancelOnce) {
    for (int round = 0; round < 200; ++round) {
        auto state = std::make_shared<State>(provider);
        std::atomic<int> handedOut{0};
        const Value result = blockingWait(awaitWith([&](PhotoRequestContinuation<Value> continuation) {
            state->installContinuation(std::move(continuation));
            state->setRequestID(round);
            std::latch start(3);
            auto racer = [&](int value, bool isCancel) {
                start.arrive_and_wait();
                auto won = isCancel ? state->cancel() : state->claimCompletion();
                if (won) {
                    ++handedOut;
                    std::move(*won).resume(value);
                }
            };
            std::thread timeout(racer, -1, true);
            std::thread caller(racer, -2, true);
            std::thread library(racer, 42, false);
            timeout.join();
            caller.join();
            library.join();
        }));
        ASSERT_EQ(handedOut.load(), 1);
        ASSERT_TRUE(result);
        // The library is cancelled exactly when a cancel won, and then once.
        ASSERT_EQ(provider.cancelCount(round), *result == 42 ? 0 : 1) << "round " << round;
    }
}

TEST_F(CancellablePhotoRequestStateTest, ACancelAfterCompletionTouchesNothing) {
    auto state = std::make_shared<State>(provider);
    const Value result = blockingWait(awaitWith([&](PhotoRequestContinuation<Value> continuation) {
        state->installContinuation(std::move(continuation));
        state->setRequestID(3);
        onOtherThread([&] { std::move(*state->claimCompletion()).resume(5); });
    }));
    EXPECT_EQ(result, 5);
    EXPECT_FALSE(state->cancel());
    EXPECT_EQ(provider.cancelCount(3), 0);
    EXPECT_FALSE(state->isActive());
}

TEST(PhotosAuthorizationContinuationTest, TheFirstOfTheAnswerAndTheTimeOutWinsEitherWay) {
    using Status = platform::PhotoAuthorizationStatus;
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> wins{0};
        std::atomic<bool> answerWon{false};
        const Status status = blockingWait([&]() -> QCoro::Task<Status> {
            auto awaiter = withPhotoRequestContinuation<Status>("test", [&](PhotoRequestContinuation<Status> c) {
                PhotosAuthorizationContinuation bridge(std::move(c));
                std::latch start(2);
                std::thread answer([&] {
                    start.arrive_and_wait();
                    if (bridge.resumeOnce(Status::authorized)) {
                        ++wins;
                        answerWon = true;
                    }
                });
                std::thread timeout([&] {
                    start.arrive_and_wait();
                    if (bridge.resumeOnce(Status::notDetermined)) ++wins;
                });
                answer.join();
                timeout.join();
            });
            co_return co_await awaitRef(awaiter);
        }());
        ASSERT_EQ(wins.load(), 1);
        ASSERT_EQ(status, answerWon ? Status::authorized : Status::notDetermined);
    }
}

} // namespace
} // namespace glimmerdeck::sources
