/*
 * Checks how the live resources pause, resume, restore and release work when memory is short. The
 * visual-description service is replaced by a fake that writes each call into a list, while the
 * image cache is real and the search and SigLIP 2 services come from the processing stack. Each
 * test drives one or more entry points and then compares the whole call list, so an extra, missing
 * or reordered call fails it. The release test also holds a run open with a gate to prove that
 * nothing is freed too early.
 */
#include "support/processing/ProcessingFakes.h"
#include "support/processing/TestScreenshots.h"

#include "analysis/ImageCacheService.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "processing/LiveProcessingResources.h"
#include "support/LiveProcessingStack.h"
#include "support/TestGate.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using glimmerdeck::test::TestGate;

// The visual-description service as the brake sees it: notes every call in order.
class RecordingVisualDescriptions final : public VisualDescriptionWorkControlling {
public:
    QCoro::Task<> stop(QString reason) override {
        calls << QStringLiteral("stop: ") + reason;
        co_return;
    }
    QCoro::Task<> liftTemporarySuspension() override {
        calls << QStringLiteral("lift");
        co_return;
    }
    QCoro::Task<bool> startMetadataRefreshIfNeeded(bool force, double delaySeconds) override {
        // The bool is formatted as a number, so a forced refresh without delay is noted as
        // "refresh force 1 after 0".
        calls << QStringLiteral("refresh force %1 after %2").arg(force).arg(delaySeconds);
        co_return refreshStarts;
    }
    QCoro::Task<> scheduleDrain(double delaySeconds) override {
        calls << QStringLiteral("drain after %1").arg(delaySeconds);
        co_return;
    }

    // The answer to the next refresh request; false makes the caller fall back to scheduling a
    // drain.
    bool refreshStarts = false;
    QStringList calls;
};

class LiveProcessingResourcesTest : public test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        stack = std::make_unique<fixtures::LiveProcessingStack>(root());
        imageCache = std::make_unique<ImageCacheService>(clock);
        resources = std::make_unique<LiveProcessingResources>(*imageCache, visual, stack->semanticSearch, *stack->siglip);
    }
    // Reverse of SetUp: resources was built on the image cache and the stack, so it goes before
    // them, and the stack goes before the base class cleans up.
    void TearDown() override {
        resources.reset();
        imageCache.reset();
        stack.reset();
        ProcessingLogTest::TearDown();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RecordingVisualDescriptions> visual = std::make_shared<RecordingVisualDescriptions>();
    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    std::unique_ptr<ImageCacheService> imageCache;
    std::unique_ptr<LiveProcessingResources> resources;
};

TEST_F(LiveProcessingResourcesTest, AWarningStopsTheVisualWorkForTheWarning) {
    blockingWait(resources->pauseDeferredEnrichment());
    EXPECT_EQ(visual->calls, QStringList{"stop: memory warning"});
}

// Resuming lifts the suspension and refreshes the metadata; only when no refresh starts is a drain
// scheduled, 15 s later. A restore does the same and loads no model.
TEST_F(LiveProcessingResourcesTest, ResumeAndRestoreRefreshOrScheduleADrain) {
    struct Row {
        bool restore;
        bool refreshStarts;
        QStringList calls;
    };
    const Row rows[] = {
        {false, true, {"lift", "refresh force 1 after 0"}},
        {false, false, {"lift", "refresh force 1 after 0", "drain after 15"}},
        {true, false, {"lift", "refresh force 1 after 0", "drain after 15"}},
    };
    for (const Row& row : rows) {
        // The fake is shared by all rows, so the calls of the previous row must not leak into this
        // comparison.
        visual->calls.clear();
        visual->refreshStarts = row.refreshStarts;
        blockingWait(row.restore ? resources->restoreProcessingResources() : resources->resumeDeferredEnrichment());
        EXPECT_EQ(visual->calls, row.calls) << row.restore << row.refreshStarts;
    }
    EXPECT_EQ(stack->siglip->residencyState().residency, SigLIP2EmbeddingService::Residency::unloaded);
}

// The release waits for the cancelled run, then empties the image cache, stops the visual work and
// unloads the text model and both SigLIP 2 encoders.
TEST_F(LiveProcessingResourcesTest, AReleaseWaitsForTheRunThenFreesCacheWorkerAndModels) {
    blockingWait(stack->semanticSearch.loadModel());
    ASSERT_TRUE(blockingWait(stack->siglip->ensureImageEncoderLoaded(false)));
    // Without a loaded model here, the unloaded check at the end would prove nothing.
    ASSERT_NE(stack->siglip->residencyState().residency, SigLIP2EmbeddingService::Residency::unloaded);
    imageCache->store(QImage(8, 8, QImage::Format_RGB32), QStringLiteral("/shots/a.png"));
    ASSERT_EQ(imageCache->count(), 1);

    auto gate = std::make_shared<TestGate>();
    // The run ignores its cancellation token, so cancel() alone does not end it; it stays
    // suspended until the gate opens.
    auto run = TaskHandle::start([gate](CancellationToken) -> QCoro::Task<> { co_await gate->pass(); });
    run->cancel();
    auto release = TaskHandle::start([this, run](CancellationToken) { return resources->releaseProcessingResources(run); });
    // Gives the release the chance to go as far as it can. Without these turns the checks below
    // could pass merely because it had not started.
    test::runMainThreadTurns();
    EXPECT_FALSE(release->isFinished());
    EXPECT_EQ(imageCache->count(), 1);
    EXPECT_TRUE(visual->calls.isEmpty());

    gate->open();
    ASSERT_TRUE(test::pumpUntil([&] { return release->isFinished(); }));
    EXPECT_EQ(imageCache->count(), 0);
    // The reason differs from the "memory warning" of a pause, so the two paths can be told apart.
    EXPECT_EQ(visual->calls, QStringList{"stop: memory pressure"});
    EXPECT_EQ(stack->siglip->residencyState().residency, SigLIP2EmbeddingService::Residency::unloaded);
    EXPECT_EQ(logged("Released text embedding model (memory pressure)"), 1);
    EXPECT_EQ(logged("Released all SigLIP 2 models (memory pressure)"), 1);
}

} // namespace
} // namespace glimmerdeck::processing
