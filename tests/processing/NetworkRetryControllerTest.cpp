#include "processing/NetworkRetryController.h"

#include "support/processing/TestScreenshots.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::ScreenshotSource;
using test::idsOf;
using test::photoShot;

constexpr std::int64_t kLimit = 5;

class NetworkRetryControllerTest : public ::testing::Test {
protected:
    NetworkRetryController controller;
    const ScreenshotSource a = photoShot(QStringLiteral("A/L0/001"));
    const ScreenshotSource b = photoShot(QStringLiteral("B/L0/001"));
};

TEST_F(NetworkRetryControllerTest, BackOffGrowsByHalfWithTheMostParkedScreenshotUpToThirtySeconds) {
    struct Case {
        int parkings;
        double delay;
    };
    const Case cases[] = {{1, 2}, {2, 3}, {3, 4.5}, {4, 6.75}, {5, 10.125}, {7, 22.78125}, {8, 30}, {40, 30}};
    for (const auto& [parkings, delay] : cases) {
        SCOPED_TRACE(parkings);
        NetworkRetryController fresh;
        fresh.enqueue({b}, 100);
        for (int i = 0; i < parkings; ++i) EXPECT_TRUE(fresh.enqueue({a}, 100).isEmpty());
        EXPECT_EQ(fresh.retryCount(a.id()), parkings);
        EXPECT_DOUBLE_EQ(fresh.retryDelay(), delay);
    }
}

TEST_F(NetworkRetryControllerTest, OneScreenshotTwiceInOneCallCountsTwoAndParksOnce) {
    EXPECT_EQ(controller.retryDelay(), 2.0); // nothing parked
    EXPECT_TRUE(controller.enqueue({a, b, a}, kLimit).isEmpty());
    EXPECT_EQ(controller.retryCount(a.id()), 2);
    EXPECT_EQ(controller.retryCount(b.id()), 1);
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList({a.id(), b.id()}));
    EXPECT_EQ(controller.pendingCount(), 2);
    EXPECT_EQ(controller.retryDelay(), 3.0);
}

TEST_F(NetworkRetryControllerTest, TheSixthParkingIsRefused) {
    for (int parking = 1; parking <= 5; ++parking) {
        EXPECT_TRUE(controller.enqueue({a}, kLimit).isEmpty());
        const auto taken = controller.takePending(kLimit);
        EXPECT_EQ(idsOf(taken.assets), QStringList{a.id()});
        EXPECT_TRUE(taken.overLimit.isEmpty());
    }
    EXPECT_EQ(controller.enqueue({a, b}, kLimit), QStringList{a.id()});
    EXPECT_EQ(controller.retryCount(a.id()), 6);
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList{b.id()});
    EXPECT_EQ(controller.pendingCount(), 1);
}

TEST_F(NetworkRetryControllerTest, TakingEverythingEmptiesTheParkingAndResetsTheDelay) {
    const auto none = controller.takePending(kLimit);
    EXPECT_TRUE(none.assets.isEmpty());
    EXPECT_TRUE(none.overLimit.isEmpty());

    controller.enqueue({a}, kLimit);
    controller.enqueue({a, b}, kLimit);
    controller.enqueue({a}, kLimit);
    EXPECT_EQ(controller.retryDelay(), 4.5);
    const auto taken = controller.takePending(kLimit);
    EXPECT_EQ(idsOf(taken.assets), QStringList({a.id(), b.id()}));
    EXPECT_EQ(controller.pendingCount(), 0);
    EXPECT_EQ(controller.retryDelay(), 2.0);
    EXPECT_EQ(controller.retryCount(a.id()), 3); // counts are kept

    // A lower limit at take time sorts a screenshot out as over the limit.
    controller.enqueue({a, b}, kLimit);
    const auto limited = controller.takePending(3);
    EXPECT_EQ(idsOf(limited.assets), QStringList{b.id()});
    EXPECT_EQ(limited.overLimit, QStringList{a.id()});
}

TEST_F(NetworkRetryControllerTest, RequeuedScreenshotsJoinTheParkingUncounted) {
    controller.enqueue({b}, kLimit);
    ScreenshotAssetSet untried;
    untried.append(a);
    untried.append(b);
    controller.requeue(untried);
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList({b.id(), a.id()}));
    EXPECT_EQ(controller.pendingCount(), 2);
    EXPECT_EQ(controller.retryCount(a.id()), 0);
    EXPECT_EQ(controller.retryCount(b.id()), 1);
}

TEST_F(NetworkRetryControllerTest, RemovedScreenshotsLeaveTheParkingButKeepTheirCounts) {
    controller.enqueue({a, b}, kLimit);
    controller.removeAssets({a.id()});
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList{b.id()});
    EXPECT_EQ(controller.pendingCount(), 1);
    EXPECT_EQ(controller.retryCount(a.id()), 1);
}

TEST_F(NetworkRetryControllerTest, ForgottenScreenshotsLeaveTheParkingWithTheirCounts) {
    const ScreenshotSource file = test::fileShot(QStringLiteral("c.png"));
    controller.enqueue({a, b, file}, kLimit);
    controller.enqueue({a}, kLimit);
    controller.forgetAssets({a.id(), QStringLiteral("photos://unknown")});
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList({b.id(), file.id()}));
    EXPECT_EQ(controller.retryCount(a.id()), 0);
    EXPECT_EQ(controller.retryCount(b.id()), 1);

    controller.forgetAssetsWithIdPrefix(QStringLiteral("photos://"));
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList{file.id()});
    EXPECT_EQ(controller.pendingCount(), 1);
    EXPECT_EQ(controller.retryCount(b.id()), 0);
    EXPECT_EQ(controller.retryCount(file.id()), 1);

    // A recovered screenshot keeps its place but counts from zero again.
    controller.forgetRetryCount(file.id());
    EXPECT_EQ(idsOf(controller.pendingAssets()), QStringList{file.id()});
    EXPECT_EQ(controller.retryCount(file.id()), 0);
}

} // namespace
} // namespace glimmerdeck::processing
