#include "DescriptionServiceRig.h"

#include "descriptions/LiveVisualDescriptionProviders.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

class LiveVisualDescriptionProvidersTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        rig = std::make_unique<ServiceRig>(paths());
        rig->start();
    }
    void TearDown() override {
        rig.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<ServiceRig> rig;
};

TEST_F(LiveVisualDescriptionProvidersTest, ASearchLeaseHoldsTheServiceUntilItIsFinished) {
    LiveInteractiveSearchLeaseProvider provider(rig->serviceHandle());
    rig->enqueue({QStringLiteral("a")});
    auto acquiring = provider.acquire({});
    const search::SearchInteractiveLease lease = blockingWait(std::move(acquiring));
    EXPECT_EQ(rig->peer().leaseCount(), 1);
    blockingWait(lease.state->finish());
    blockingWait(lease.state->finish()); // once only
    EXPECT_EQ(rig->peer().leaseCount(), 0);
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
}

TEST_F(LiveVisualDescriptionProvidersTest, ASearchCancelledBeforeItsLeaseIsGrantedHoldsNone) {
    LiveInteractiveSearchLeaseProvider provider(rig->serviceHandle());
    CancellationSource search;
    search.cancel();
    auto acquiring = provider.acquire(search.token());
    EXPECT_THROW(blockingWait(std::move(acquiring)), CancellationError);
    EXPECT_EQ(rig->peer().leaseCount(), 0);
}

TEST_F(LiveVisualDescriptionProvidersTest, CoreProcessingCarriesTheGenerationAndQueuesTheBatchAtItsEnd) {
    LiveCoreProcessingLifecycle lifecycle(rig->serviceHandle());
    auto beginning = lifecycle.begin();
    const std::int64_t token = blockingWait(std::move(beginning));
    EXPECT_EQ(token, 0);
    EXPECT_EQ(rig->peer().coreProcessingCount(), 1);
    auto ending = lifecycle.end(token, {photo(QStringLiteral("a"))});
    blockingWait(std::move(ending));
    EXPECT_EQ(rig->peer().coreProcessingCount(), 0);
    EXPECT_EQ(rig->peer().queue(), QStringList{idOf(QStringLiteral("a"))});
    EXPECT_EQ(rig->peer().runPhase(), QStringLiteral("scheduled"));
}

TEST_F(LiveVisualDescriptionProvidersTest, ABackfillQueuesTheScreenshotsForABatchFifteenSecondsLater) {
    LiveLowOCRBackfillScheduler scheduler(rig->serviceHandle());
    auto requesting = scheduler.requestBackfill({photo(QStringLiteral("a")), photo(QStringLiteral("b"))});
    blockingWait(std::move(requesting));
    rig->runFor(14s);
    EXPECT_TRUE(rig->requests().isEmpty());
    rig->runFor(1s);
    ASSERT_EQ(rig->requests().size(), 1);
    EXPECT_EQ(rig->requestedNames(0), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
} // namespace glimmerdeck::descriptions::test
