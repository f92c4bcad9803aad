/*
 * Stresses a DetailImageCoordinator and compares its snapshot with what the test itself knows: the
 * assets it made and the callers it kept. Every choice is drawn from one generator seeded by the
 * test parameter, so the seed and step of a failure are enough to find it again. Once the random
 * part ends, the test answers open loads, lets the time limit pass and shuts the rig down, then
 * counts how often each caller was resumed.
 */
#include "ui/images/DetailImageCoordinator.h"

#include "ui/images/DetailImageRig.h"

#include <gtest/gtest.h>

#include <random>

namespace glimmerdeck::ui::rigs {
namespace {

using platform::MemoryPressureEvent;

// Holds three images at the grid estimate (3,072,000 bytes) but not four (4,096,000), so longer
// visible lists put the limit under strain.
constexpr std::int64_t budget = 4'000'000;
const QSizeF gridSize{500, 500}; // estimated at 500 × 2048 = 1,024,000 bytes

// Seeded runs of random operations (reports, callers, cancels, load results, pressure, hiding, Photos
// changes, time running out), checking after each one what must always hold.
class DetailImageCoordinatorRandomTest : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        for (int n = 0; n < 6; ++n) assets.push_back(fileAsset(n));
        for (int n = 0; n < 6; ++n) {
            const auto item = photosItem(QStringLiteral("P-%1").arg(n));
            rig.putInLibrary(item);
            assets.push_back(ScreenshotSource(item));
        }
    }

    const ScreenshotSource& anyAsset() { return assets[pick(assets.size())]; }
    // The count must be at least 1, as 0 would wrap the upper bound round to the largest size_t.
    // Lists that can be empty are therefore checked before they are drawn from.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); }

    void step() {
        switch (pick(9)) {
        case 0:
        case 1: {
            std::vector<ScreenshotSource> visible;
            // Ranges from 0 to 12, so an empty report is possible too.
            const std::size_t count = pick(assets.size() + 1);
            for (std::size_t n = 0; n < count; ++n) visible.push_back(anyAsset()); // repeats included
            rig->updateVisibleAssets(visible, gridSize);
            break;
        }
        case 2: {
            auto source = std::make_shared<CancellationSource>();
            // One ask in four uses a size other than the reported grid's. The source is kept
            // beside its caller so that a later step can cancel it, even after the caller is done.
            callers.push_back({ask(*rig, anyAsset(), pick(4) == 0 ? QSizeF(300, 300) : gridSize, source->token()), source});
            break;
        }
        case 3:
            if (!callers.empty()) callers[pick(callers.size())].second->cancel();
            break;
        case 4: {
            const auto open = rig.load.running();
            if (open.empty()) break;
            const QSize sizes[] = {{500, 500}, {1000, 1000}, {1100, 1000}, {64, 64}};
            // Choice 4 lies one past the sizes and stands for a load that ends without an image;
            // the conditional keeps sizes[4] from being read.
            const std::size_t choice = pick(5);
            open[pick(open.size())]->finish(choice == 4 ? std::nullopt : std::optional(pictureOf(sizes[choice].width(), sizes[choice].height())));
            break;
        }
        case 5:
            rig.deliverPressure(pick(2) == 0 ? platform::MemoryPressureEvents(MemoryPressureEvent::normal)
                                             : platform::MemoryPressureEvents(MemoryPressureEvent::warning));
            break;
        case 6: rig.setHidden(pick(3) == 0); break;
        case 7:
            if (rig.registeredObserver) {
                // Only three widths are possible, so an announced change may leave an item at the
                // size it already had.
                const auto item = photosItem(QStringLiteral("P-%1").arg(pick(6)), 1000 + qint64(pick(3)), 800);
                rig.putInLibrary(item);
                rig.announceLibraryChange();
            }
            break;
        case 8: rig.clock->advance(DetailImageCoordinator::loadTimeLimit); break;
        }
        settle();
    }

    void checkInvariants() {
        const auto snapshot = rig->snapshot();
        EXPECT_LE(snapshot.retainedBytes, budget);
        EXPECT_GE(snapshot.retainedBytes, 0);
        const QSet<ImageKey> desired(snapshot.desired.begin(), snapshot.desired.end());
        // The set drops repeats, so equal sizes mean no key was listed twice.
        EXPECT_EQ(qsizetype(desired.size()), qsizetype(snapshot.desired.size())) << "each desired key once";
        EXPECT_EQ(desired, snapshot.visibleKeys);
        EXPECT_TRUE(snapshot.cachedKeys.isEmpty() || desired.contains(snapshot.cachedKeys)) << "cached keys are desired";
        std::int64_t cachedBytes = 0;
        for (const auto& asset : assets) {
            // Looks only at the grid size, so the sum matches only when nothing is retained under
            // another size.
            if (const auto image = rig->cachedImage(asset, gridSize)) cachedBytes += DetailImageCoordinator::imageCost(*image);
        }
        EXPECT_EQ(cachedBytes, snapshot.retainedBytes);
        EXPECT_LE(snapshot.workerCount, 2);
        EXPECT_LE(snapshot.speculativeWorkerCount, 1);
        // Every caller not yet resumed is still a waiter of some request: none is lost.
        qsizetype waiting = 0;
        for (const auto& [caller, source] : callers) {
            EXPECT_LE(caller->resumed, 1);
            waiting += caller->done() ? 0 : 1;
        }
        EXPECT_EQ(snapshot.waiterCount, waiting);
    }

    std::mt19937 random{GetParam()};
    DetailImageRig rig{{.byteLimit = budget}};
    std::vector<ScreenshotSource> assets;
    std::vector<std::pair<std::shared_ptr<Caller>, std::shared_ptr<CancellationSource>>> callers;
};

TEST_P(DetailImageCoordinatorRandomTest, InvariantsHoldAndEveryCallerIsResumedOnce) {
    for (int n = 0; n < 250; ++n) {
        step();
        checkInvariants();
        // EXPECT failures don't end a test, so this stops at the first bad step and names it.
        if (HasFailure()) FAIL() << "after step " << n;
    }
    // Every load answers; then every caller has been resumed exactly once.
    for (int round = 0; round < 20 && !rig.load.running().empty(); ++round) {
        // Loads that start after this batch is answered are picked up by the next round, up to 20
        // rounds.
        for (const auto& call : rig.load.running()) call->finish(std::nullopt);
        settle();
    }
    rig.clock->advance(DetailImageCoordinator::loadTimeLimit);
    // Comes before the count, so that callers still waiting get their last chance to be resumed.
    rig.shutDown();
    for (const auto& [caller, source] : callers) EXPECT_EQ(caller->resumed, 1);
}

// Range leaves out its end, so the seeds are 1 to 12, giving up to 3,000 steps in all.
INSTANTIATE_TEST_SUITE_P(Seeds, DetailImageCoordinatorRandomTest, ::testing::Range(1u, 13u));

} // namespace
} // namespace glimmerdeck::ui::rigs
