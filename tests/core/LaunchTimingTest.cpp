#include "core/LaunchTiming.h"
#include "core/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using Record = LaunchTiming::Record;

namespace {

struct TimedRecorder {
    explicit TimedRecorder(bool enabled) {
        // Time before the recorder exists does not count.
        clock->advance(90s);
        timing = std::make_unique<LaunchTiming>(enabled, clock);
    }
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<LaunchTiming> timing;
};

} // namespace

TEST(LaunchTiming, KeepsTheFirstMarkOfEachPhaseUntilASinkTakesThemThenHandsOverAsMarked) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    EXPECT_TRUE(timing.isEnabled());

    rig.clock->advance(120ms);
    timing.mark(LaunchPhase::catalogBegin);
    rig.clock->advance(30ms);
    timing.mark(LaunchPhase::startupSavedPreviewPublished, 48);
    // A machine sleep passes on the continuous clock only: the monotonic time since start ignores it.
    rig.clock->advanceWhileAsleep(1h);
    rig.clock->advance(50ms);
    timing.mark(LaunchPhase::catalogBegin);                         // again: ignored
    timing.mark(LaunchPhase::startupSavedPreviewPublished, 7);      // again with another count: ignored
    timing.mark(LaunchPhase::catalogEnd);

    const std::vector<Record> buffered{{LaunchPhase::catalogBegin, std::nullopt, 120ms},
                                       {LaunchPhase::startupSavedPreviewPublished, 48, 150ms},
                                       {LaunchPhase::catalogEnd, std::nullopt, 200ms}};
    EXPECT_EQ(timing.records(), buffered);

    std::vector<Record> delivered;
    std::vector<std::size_t> recordedWhenDelivered;
    timing.setSink([&](const Record& record) {
        delivered.push_back(record);
        // The sink may read the recorder.
        recordedWhenDelivered.push_back(timing.records().size());
    });
    EXPECT_EQ(delivered, buffered);

    rig.clock->advance(1s);
    timing.mark(LaunchPhase::foldersEnd);
    timing.mark(LaunchPhase::catalogEnd); // already recorded: nothing handed over
    std::vector<Record> all = buffered;
    all.push_back({LaunchPhase::foldersEnd, std::nullopt, 1200ms});
    EXPECT_EQ(delivered, all);
    EXPECT_EQ(timing.records(), all);
    EXPECT_EQ(recordedWhenDelivered, (std::vector<std::size_t>{3, 3, 3, 4}));
}

TEST(LaunchTiming, ASecondSinkIsGivenEverythingRecordedAndTheFirstNothingMore) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    std::vector<LaunchPhase> first;
    std::vector<LaunchPhase> second;
    timing.setSink([&](const Record& record) { first.push_back(record.phase); });
    timing.mark(LaunchPhase::catalogBegin);
    timing.setSink([&](const Record& record) { second.push_back(record.phase); });
    timing.mark(LaunchPhase::catalogEnd);
    EXPECT_EQ(first, std::vector<LaunchPhase>{LaunchPhase::catalogBegin});
    EXPECT_EQ(second, (std::vector<LaunchPhase>{LaunchPhase::catalogBegin, LaunchPhase::catalogEnd}));
}

TEST(LaunchTiming, SwitchedOffRecordsAndHandsOverNothing) {
    TimedRecorder rig(false);
    LaunchTiming& timing = *rig.timing;
    EXPECT_FALSE(timing.isEnabled());
    int delivered = 0;
    timing.mark(LaunchPhase::catalogBegin);
    timing.setSink([&](const Record&) { ++delivered; });
    timing.mark(LaunchPhase::catalogEnd, 3);
    EXPECT_TRUE(timing.records().empty());
    EXPECT_EQ(delivered, 0);
}

TEST(LaunchTiming, ReadsFromAnotherThreadSeeAPrefixOfTheMarks) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    const std::vector<LaunchPhase> phases{LaunchPhase::checkpointEnd,        LaunchPhase::catalogSnapshotEnd,
                                          LaunchPhase::catalogRepairEnd,     LaunchPhase::catalogFingerprintsEnd,
                                          LaunchPhase::catalogBegin,         LaunchPhase::catalogEnd,
                                          LaunchPhase::folderEnumerationEnd, LaunchPhase::folderValidationEnd,
                                          LaunchPhase::folderRegistrationEnd, LaunchPhase::foldersEnd,
                                          LaunchPhase::photosEnd,            LaunchPhase::sharedLaunchEnd,
                                          LaunchPhase::startupSavedPreviewPublished};
    std::atomic<bool> wrongOrder{false};
    std::thread reader([&] {
        std::size_t seen = 0;
        while (seen < phases.size()) {
            const std::vector<Record> now = timing.records();
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (now[i].phase != phases[i]) wrongOrder = true;
            }
            seen = now.size();
        }
    });
    for (const LaunchPhase phase : phases) {
        rig.clock->advance(1ms);
        timing.mark(phase);
    }
    reader.join();
    EXPECT_FALSE(wrongOrder);
    EXPECT_EQ(timing.records().size(), phases.size());
}
