/*
 * Checks the recorder of launch phases on a virtual clock: which marks it keeps, when they reach a
 * writer, how a line is spelled and how phase names map to values. The rig holds the clock and a
 * recorder that reads it, so an expected uptime is the plain sum of the advances made so far.
 * Marks wait in the recorder until flushPendingMarks hands them to a writer; that writer then
 * stays in place and receives later marks directly. The last test reads the records on a second
 * thread while marks are still being added.
 */
#include "core/LaunchTiming.h"
#include "core/VirtualClock.h"

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using Record = LaunchTiming::Record;

namespace {

// The clock is shared with the recorder, so advancing it in a test moves the uptime of the next
// mark. Its default initializer runs before the constructor body, which can therefore advance it
// and then pass it on.
struct TimedRecorder {
    explicit TimedRecorder(bool enabled) {
        // The machine was up before the app started: marks carry the uptime, not the time since start.
        clock->advance(90s);
        // Created only after the advance: a recorder that counted from its own creation would
        // report 120 ms for the first mark of the next test, not 90120 ms.
        timing = std::make_unique<LaunchTiming>(enabled, clock);
    }
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<LaunchTiming> timing;
};

} // namespace

TEST(LaunchTiming, KeepsTheFirstMarkOfEachPhaseUntilFlushedThenWritesAsMarked) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    EXPECT_TRUE(timing.isEnabled());

    // 90 s from the rig plus 120 ms gives the 90120 ms expected for catalogBegin.
    rig.clock->advance(120ms);
    timing.mark(LaunchPhase::catalogBegin);
    rig.clock->advance(30ms);
    timing.mark(LaunchPhase::startupSavedPreviewPublished, 48);
    // A machine sleep passes on the continuous clock only: the uptime ignores it.
    rig.clock->advanceWhileAsleep(1h);
    // 90150 ms plus 50 ms gives 90200 ms for catalogEnd; the hour asleep adds nothing to the sum.
    rig.clock->advance(50ms);
    timing.mark(LaunchPhase::catalogBegin);                         // again: ignored
    timing.mark(LaunchPhase::startupSavedPreviewPublished, 7);      // again with another count: ignored
    timing.mark(LaunchPhase::catalogEnd);
    rig.clock->advance(5s); // the flush comes later; the lines keep the uptimes of their marks

    const std::vector<Record> buffered{{LaunchPhase::catalogBegin, std::nullopt, 90120ms},
                                       {LaunchPhase::startupSavedPreviewPublished, 48, 90150ms},
                                       {LaunchPhase::catalogEnd, std::nullopt, 90200ms}};
    EXPECT_EQ(timing.records(), buffered);

    std::vector<Record> written;
    std::vector<std::size_t> recordedWhenWritten;
    // The recorder keeps this lambda and calls it again for foldersEnd below, so the vectors it
    // captures by reference must still exist at every later mark.
    timing.flushPendingMarks([&](const Record& record) {
        written.push_back(record);
        // The writer may read the recorder.
        recordedWhenWritten.push_back(timing.records().size());
    });
    EXPECT_EQ(written, buffered);

    // The clock stood at 95200 ms after the 5 s, so this second puts foldersEnd at 96200 ms.
    rig.clock->advance(1s);
    timing.mark(LaunchPhase::foldersEnd);
    timing.mark(LaunchPhase::catalogEnd, 2); // already recorded: nothing written
    std::vector<Record> all = buffered;
    all.push_back({LaunchPhase::foldersEnd, std::nullopt, 96200ms});
    EXPECT_EQ(written, all);
    EXPECT_EQ(timing.records(), all);
    // The three buffered records are all still in records() while the flush writes them, hence 3,
    // 3, 3. A direct mark is stored before its writer runs, hence 4.
    EXPECT_EQ(recordedWhenWritten, (std::vector<std::size_t>{3, 3, 3, 4}));
}

TEST(LaunchTiming, ALaterFlushWritesNothingTwiceAndTakesOverLaterMarks) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    std::vector<LaunchPhase> first;
    std::vector<LaunchPhase> second;
    timing.mark(LaunchPhase::dependenciesBegin);
    timing.flushPendingMarks([&](const Record& record) { first.push_back(record.phase); });
    timing.mark(LaunchPhase::catalogBegin);
    // The first writer has already received both marks, so nothing is pending here. The call only
    // changes the writer, and catalogEnd then goes to the second one alone.
    timing.flushPendingMarks([&](const Record& record) { second.push_back(record.phase); });
    timing.mark(LaunchPhase::catalogEnd);
    EXPECT_EQ(first, (std::vector<LaunchPhase>{LaunchPhase::dependenciesBegin, LaunchPhase::catalogBegin}));
    EXPECT_EQ(second, std::vector<LaunchPhase>{LaunchPhase::catalogEnd});
}

TEST(LaunchTiming, SwitchedOffRecordsAndWritesNothing) {
    TimedRecorder rig(false);
    LaunchTiming& timing = *rig.timing;
    EXPECT_FALSE(timing.isEnabled());
    int written = 0;
    // One mark comes before the flush and one after it, which covers both ways to the writer:
    // through the buffer and directly.
    timing.mark(LaunchPhase::catalogBegin);
    timing.flushPendingMarks([&](const Record&) { ++written; });
    timing.mark(LaunchPhase::catalogEnd, 3);
    EXPECT_TRUE(timing.records().empty());
    EXPECT_EQ(written, 0);
}

TEST(LaunchTiming, OnlyTheExactValueOneSwitchesItOn) {
    // The comparison is on exact bytes, without parsing or trimming, so "01" and " 1" stay off
    // although both would read as the number one.
    const std::vector<std::pair<std::optional<QByteArray>, bool>> cases{
        {QByteArrayLiteral("1"), true},   {QByteArrayLiteral("true"), false}, {QByteArrayLiteral("01"), false},
        {QByteArrayLiteral(" 1"), false}, {QByteArrayLiteral("1 "), false},   {QByteArrayLiteral("0"), false},
        {QByteArray(), false},            {std::nullopt, false},
    };
    for (const auto& [value, enabled] : cases) {
        EXPECT_EQ(LaunchTiming::isEnabledBy(value), enabled) << (value ? value->constData() : "unset");
    }
}

TEST(LaunchTiming, LinesCarryTheNameTheUptimeInMillisecondsAndAnyCount) {
    // The milliseconds are rounded to three decimals: 1234567800 ns is 1234.5678 ms and prints as
    // 1234.568, while the single nanosecond past 86400000 ms disappears. A count of 0 is printed,
    // and only a missing count drops the field. The count of 1000000000000 does not fit in 32
    // bits.
    const std::vector<std::pair<Record, QString>> cases{
        {{LaunchPhase::catalogEnd, std::nullopt, 1234567800ns}, QStringLiteral("LaunchTiming phase=catalogEnd uptime_ms=1234.568")},
        {{LaunchPhase::ocrWarmFetchBegin, 0, 5ms}, QStringLiteral("LaunchTiming phase=ocrWarmFetchBegin uptime_ms=5.000 count=0")},
        {{LaunchPhase::firstRankedGridPublish, -12, 86'400'000'000'001ns},
         QStringLiteral("LaunchTiming phase=firstRankedGridPublish uptime_ms=86400000.000 count=-12")},
        {{LaunchPhase::dependenciesBegin, 1'000'000'000'000, 0ns},
         QStringLiteral("LaunchTiming phase=dependenciesBegin uptime_ms=0.000 count=1000000000000")},
    };
    for (const auto& [record, text] : cases) EXPECT_EQ(LaunchTiming::line(record), text);
}

TEST(LaunchTiming, PhasesAreNamedAfterThemselvesInTheirDeclaredOrder) {
    EXPECT_EQ(LaunchTiming::phaseName(LaunchPhase::dependenciesBegin), QStringLiteral("dependenciesBegin"));
    EXPECT_EQ(LaunchTiming::phaseName(LaunchPhase::firstRunLoopIdle), QStringLiteral("firstRunLoopIdle"));
    // The numeric positions are fixed here, so adding or moving a phase ahead of one of these two
    // shifts its value and fails the test.
    EXPECT_EQ(static_cast<int>(LaunchPhase::firstRunLoopIdle), 28);
    EXPECT_EQ(static_cast<int>(LaunchPhase::sceneLaunchEnd), 43);
    EXPECT_EQ(LaunchTiming::phaseName(LaunchPhase::siglipPreloadEnd), QStringLiteral("siglipPreloadEnd"));
    QSet<QString> names;
    // The cast relies on the phases having the values 0 to launchPhaseCount - 1 without gaps.
    for (int i = 0; i < launchPhaseCount; ++i) {
        const auto phase = static_cast<LaunchPhase>(i);
        names.insert(LaunchTiming::phaseName(phase));
        EXPECT_EQ(LaunchTiming::phaseFromName(LaunchTiming::phaseName(phase)), phase);
    }
    EXPECT_EQ(names.size(), launchPhaseCount);
    // The lookup is exact: a different case or a trailing space gives no phase at all, not the
    // nearest one.
    EXPECT_EQ(LaunchTiming::phaseFromName(u"CatalogEnd"), std::nullopt);
    EXPECT_EQ(LaunchTiming::phaseFromName(u"catalogEnd "), std::nullopt);
    EXPECT_EQ(LaunchTiming::phaseFromName(u""), std::nullopt);
}

TEST(LaunchTiming, ReadsFromAnotherThreadSeeAPrefixOfTheMarks) {
    TimedRecorder rig(true);
    LaunchTiming& timing = *rig.timing;
    // No phase may appear twice in this list: the repeated mark would be ignored, the records
    // would never reach phases.size(), and the reader loop would not end.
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
                // A mismatch only sets the flag. The loop still runs until it has seen all 13
                // records, and the result is checked on the main thread after the join.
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
