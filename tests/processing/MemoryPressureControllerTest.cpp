#include "processing/MemoryPressureController.h"

#include "support/processing/TestScreenshots.h"
#include "support/TestGate.h"

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::processing {
namespace {

using glimmerdeck::test::TestGate;
using test::runMainThreadTurns;
using Kind = MemoryPressureController::ResourceOperation::Kind;

// Operations that write what they do into one journal, each optionally held at a gate midway.
class MemoryPressureControllerTest : public ::testing::Test {
protected:
    MemoryPressureController::Operation step(QString name, std::shared_ptr<TestGate> gate = nullptr) {
        return [this, name, gate]() -> QCoro::Task<> {
            journal << name + QStringLiteral(" started");
            if (gate) co_await gate->pass();
            journal << name + QStringLiteral(" ended");
        };
    }
    std::function<void()> completion(QString name) {
        return [this, name] { journal << name + QStringLiteral(" completed"); };
    }

    std::unique_ptr<MemoryPressureController> controller = std::make_unique<MemoryPressureController>();
    QStringList journal;
};

TEST_F(MemoryPressureControllerTest, TheFirstReleaseRunsAtOnceAndRaisesTheGeneration) {
    EXPECT_EQ(controller->resourceOperation().kind, Kind::idle);
    EXPECT_EQ(controller->resourceLifecycleGeneration(), 0u);
    controller->beginRelease(step(QStringLiteral("release")));
    EXPECT_EQ(controller->resourceLifecycleGeneration(), 1u);
    EXPECT_EQ(controller->resourceOperation().kind, Kind::release);
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList({QStringLiteral("release started"), QStringLiteral("release ended")}));
    // The finished release is still the one named.
    EXPECT_EQ(controller->resourceOperation().kind, Kind::release);
}

TEST_F(MemoryPressureControllerTest, AResumeStartsOnlyAfterTheReleaseReturned) {
    const auto gate = std::make_shared<TestGate>();
    controller->beginRelease(step(QStringLiteral("release"), gate));
    controller->beginResume(step(QStringLiteral("resume")), completion(QStringLiteral("resume")));
    EXPECT_EQ(controller->resourceOperation().kind, Kind::resume);
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList{QStringLiteral("release started")});
    gate->open();
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList({QStringLiteral("release started"), QStringLiteral("release ended"),
                                    QStringLiteral("resume started"), QStringLiteral("resume ended"),
                                    QStringLiteral("resume completed")}));
    EXPECT_EQ(controller->resourceLifecycleGeneration(), 1u); // a resume does not raise it
}

TEST_F(MemoryPressureControllerTest, AReleaseDuringARunningResumeWaitsForItAndCancelsItsCompletion) {
    const auto gate = std::make_shared<TestGate>();
    controller->beginResume(step(QStringLiteral("resume"), gate), completion(QStringLiteral("resume")));
    runMainThreadTurns();
    ASSERT_EQ(journal, QStringList{QStringLiteral("resume started")});
    controller->beginRelease(step(QStringLiteral("release")));
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList{QStringLiteral("resume started")});
    gate->open();
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList({QStringLiteral("resume started"), QStringLiteral("resume ended"),
                                    QStringLiteral("release started"), QStringLiteral("release ended")}));
}

TEST_F(MemoryPressureControllerTest, OfTwoResumesOnlyTheSecondTakesEffect) {
    const auto gate = std::make_shared<TestGate>();
    controller->beginRelease(step(QStringLiteral("release"), gate));
    controller->beginResume(step(QStringLiteral("first")), completion(QStringLiteral("first")));
    controller->beginResume(step(QStringLiteral("second")), completion(QStringLiteral("second")));
    runMainThreadTurns();
    gate->open();
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList({QStringLiteral("release started"), QStringLiteral("release ended"),
                                    QStringLiteral("second started"), QStringLiteral("second ended"),
                                    QStringLiteral("second completed")}));
}

TEST_F(MemoryPressureControllerTest, AResumeOvertakenWhileRunningSkipsItsCompletionEvenWithoutAnotherRelease) {
    const auto gate = std::make_shared<TestGate>();
    controller->beginResume(step(QStringLiteral("first"), gate), completion(QStringLiteral("first")));
    runMainThreadTurns();
    controller->beginResume(step(QStringLiteral("second")), completion(QStringLiteral("second")));
    gate->open();
    runMainThreadTurns();
    EXPECT_EQ(journal, QStringList({QStringLiteral("first started"), QStringLiteral("first ended"),
                                    QStringLiteral("second started"), QStringLiteral("second ended"),
                                    QStringLiteral("second completed")}));
}

TEST_F(MemoryPressureControllerTest, ADestroyedControllerDoesNothingMore) {
    // A resume waiting for a release, and a resume whose operation is running.
    for (const bool resumeRunning : {false, true}) {
        SCOPED_TRACE(resumeRunning);
        journal.clear();
        auto doomed = std::make_unique<MemoryPressureController>();
        const auto gate = std::make_shared<TestGate>();
        if (resumeRunning) {
            doomed->beginResume(step(QStringLiteral("resume"), gate), completion(QStringLiteral("resume")));
        } else {
            doomed->beginRelease(step(QStringLiteral("release"), gate));
            doomed->beginResume(step(QStringLiteral("resume")), completion(QStringLiteral("resume")));
        }
        runMainThreadTurns();
        doomed.reset();
        gate->open();
        runMainThreadTurns();
        const QStringList expected = resumeRunning
                                         ? QStringList({QStringLiteral("resume started"), QStringLiteral("resume ended")})
                                         : QStringList({QStringLiteral("release started"), QStringLiteral("release ended")});
        EXPECT_EQ(journal, expected);
    }
}

TEST_F(MemoryPressureControllerTest, TheSourceIsHeldOnceArmed) {
    EXPECT_FALSE(controller->isArmed());
    auto source = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = source;
    controller->arm(std::move(source));
    EXPECT_TRUE(controller->isArmed());
    EXPECT_FALSE(watched.expired());
    controller.reset();
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace glimmerdeck::processing
