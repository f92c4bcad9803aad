/*
 * Checks how a polling memory pressure source turns PSI and meminfo texts into normal, warning and
 * critical events. The fixture writes those texts under a temporary proc folder, starts the source
 * on a virtual clock and advances that clock one poll interval at a time. After each step it waits
 * until the poll loop sleeps again, and only then reads the recorded deliveries and log lines.
 * Files must therefore be written before the start or poll that should see them. Later tests cover
 * destruction during a sleep or a running handler, and the fake source.
 */
#include "platform/memorypressure/LiveMemoryPressureSource.h"

#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "support/FakeMemoryPressureSource.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace glimmerdeck;
using namespace glimmerdeck::platform;
using namespace std::chrono_literals;

namespace {

// Joins the set flags with "|" in the fixed order normal, warning, critical, however the caller
// combined them. No flags give an empty text.
std::string names(MemoryPressureEvents events) {
    std::string text;
    for (const auto& [flag, name] : {std::pair{MemoryPressureEvent::normal, "normal"},
                                     {MemoryPressureEvent::warning, "warning"},
                                     {MemoryPressureEvent::critical, "critical"}}) {
        if (events.testFlag(flag)) text += (text.empty() ? "" : "|") + std::string(name);
    }
    return text;
}

// A PSI file as the kernel writes it.
QByteArray psi(double someAvg10, double fullAvg10) {
    // Two decimals keep values just below a mark distinct from the mark: 19.99 stays "19.99" and
    // 20 becomes "20.00". The longer averages and totals stay constant, so a case can differ only
    // in its avg10 values.
    return QStringLiteral("some avg10=%1 avg60=1.00 avg300=0.50 total=123456\nfull avg10=%2 avg60=0.50 avg300=0.25 "
                          "total=65432\n")
        .arg(someAvg10, 0, 'f', 2)
        .arg(fullAvg10, 0, 'f', 2)
        .toUtf8();
}

// A meminfo whose MemAvailable is `percent` of MemTotal.
QByteArray meminfo(double percent) {
    constexpr qint64 totalKilobytes = 16'000'000;
    // For 14.9 percent this is 14.9 * 16000000 / 100 = 2384000 kB, against 2400000 kB for 15
    // percent. MemFree stays fixed whatever the percentage.
    const auto available = qint64(percent * totalKilobytes / 100.0);
    return QStringLiteral("MemTotal:       %1 kB\nMemFree:         1024000 kB\nMemAvailable:   %2 kB\n"
                          "Buffers:          204800 kB\n")
        .arg(totalKilobytes)
        .arg(available)
        .toUtf8();
}

class LiveMemoryPressureSourceTest : public test::TempRootTest {
protected:
    // The time is the virtual clock's, so a test can compare exact seconds. The equality and
    // PrintTo let gtest compare whole lists of deliveries and print them readably.
    struct Delivery {
        qint64 atSeconds;
        std::string events;
        friend bool operator==(const Delivery&, const Delivery&) = default;
        friend void PrintTo(const Delivery& d, std::ostream* out) { *out << d.events << "@" << d.atSeconds << "s"; }
    };

    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("proc/pressure"))));
        settings = std::make_unique<Settings>(path(QStringLiteral("settings.ini")));
    }

    // An empty text removes the file.
    void writeProc(const QString& relative, const QByteArray& text) {
        const QString file = path(QStringLiteral("proc/") + relative);
        if (text.isEmpty()) {
            // Removing a file that isn't there merely returns false, which is ignored, so a case
            // may ask for no PSI file several times in a row.
            QFile::remove(file);
        } else {
            test::writeBytes(file, text);
        }
    }
    void writePressure(const QByteArray& text) { writeProc(QStringLiteral("pressure/memory"), text); }
    void writeMeminfo(const QByteArray& text) { writeProc(QStringLiteral("meminfo"), text); }

    LiveMemoryPressureSource::Log recordingLog() {
        // The prefix records which of the two log functions was called, so a test that compares
        // lines checks the level as well as the text.
        return {[this](const QString& line) { record(logLines, "info: " + line.toStdString()); },
                [this](const QString& line) { record(logLines, "warning: " + line.toStdString()); }};
    }

    // Starts the source on the files written so far and waits for its first poll.
    void start(const QString& procRoot = {}) {
        const QString root = procRoot.isEmpty() ? path(QStringLiteral("proc")) : procRoot;
        // Assigning a new source destroys any earlier one, but only after the new one is
        // constructed. Tests that start several times reset the old source first.
        source = std::make_unique<LiveMemoryPressureSource>(clock, *settings, recordingLog(), root);
        source->start([this](MemoryPressureEvents events) {
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock->continuousNow());
            record(deliveries, Delivery{now.count(), names(events)});
        });
        // The first poll runs without any clock advance, so its events are already recorded when
        // this returns and carry the starting time.
        waitUntilAsleep();
    }

    // Lets the next poll run and waits until it is done.
    void poll() {
        clock->advance(LiveMemoryPressureSource::pollInterval);
        waitUntilAsleep();
    }

    // The poll loop sleeps between polls, so a sleeper on the clock means the last poll has ended.
    void waitUntilAsleep() { ASSERT_TRUE(QTest::qWaitFor([this] { return clock->sleeperCount() == 1; })); }

    template <typename T> void record(std::vector<T>& into, T value) {
        // Deliveries and log lines can arrive on another thread than the test's, so every access
        // to the two lists goes through record or take and this one mutex.
        std::lock_guard lock(mutex);
        into.push_back(std::move(value));
    }
    template <typename T> std::vector<T> take(std::vector<T>& from) {
        std::lock_guard lock(mutex);
        // Leaves the list empty, so each check sees only what came since the previous take.
        return std::exchange(from, {});
    }
    std::vector<std::string> takeEvents() {
        std::vector<std::string> events;
        for (const Delivery& delivery : take(deliveries)) events.push_back(delivery.events);
        return events;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<Settings> settings;
    std::mutex mutex;
    std::vector<Delivery> deliveries;
    std::vector<std::string> logLines;
    // Declared last and so destroyed first: its handler and log functions use the clock, the mutex
    // and the lists above, which must outlive it.
    std::unique_ptr<LiveMemoryPressureSource> source;
};

// Polls 2 s apart, each on its own /proc texts, and what each one sends (empty: nothing).
struct Poll {
    QByteArray pressure; // empty: no PSI file
    double availablePercent;
    std::vector<std::string> sent;
};
// The polls of one case run in order on the same source, so what a poll sends depends on the level
// the earlier ones reached.
struct LevelCase {
    const char* name;
    std::vector<Poll> polls;
};

TEST_F(LiveMemoryPressureSourceTest, LevelsFollowTheMarksOnBothSides) {
    // The cases pin down the default marks. Available memory counts only below its mark: 15
    // percent is still normal and 14.9 a warning, 7 is a warning and 6.9 critical. The PSI
    // averages count from the mark itself: "some" warns at 20 and "full" is critical at 10. Either
    // input is enough to raise the level, so both must be clear of their marks before it falls.
    const std::vector<LevelCase> cases = {
        {"a normal start sends nothing", {{psi(0, 0), 50, {}}}},
        {"available at the warning mark, then just below", {{psi(0, 0), 15, {}}, {psi(0, 0), 14.9, {"warning"}}}},
        {"some just below its mark, then at it", {{psi(19.99, 0), 50, {}}, {psi(20, 0), 50, {"warning"}}}},
        {"available at the critical mark is a warning, just below it critical",
         {{psi(0, 0), 7, {"warning"}}, {psi(0, 0), 6.9, {"critical"}}}},
        {"full just below its mark, then at it", {{psi(0, 9.99), 50, {}}, {psi(0, 10), 50, {"critical"}}}},
        {"warning ends only clear of both warning marks",
         {{psi(25, 0), 50, {"warning"}},
          {psi(19, 0), 14, {}},
          {psi(20, 0), 16, {}},
          {psi(19, 0), 16, {"normal"}}}},
        {"critical from warning sends critical", {{psi(0, 0), 12, {"warning"}}, {psi(0, 0), 6, {"critical"}}}},
        {"critical steps down through warning", {{psi(0, 0), 5, {"critical"}}, {psi(0, 0), 10, {"warning"}},
                                                 {psi(0, 0), 16, {"normal"}}}},
        {"critical straight back to normal", {{psi(0, 12), 50, {"critical"}}, {psi(0, 0), 50, {"normal"}}}},
        {"without PSI the available share alone decides",
         {{{}, 14, {"warning"}}, {{}, 6, {"critical"}}, {{}, 16, {"normal"}}}},
        {"an unreadable PSI text counts as none",
         {{"not pressure data", 50, {}}, {"not pressure data", 14, {"warning"}}}},
        {"PSI that goes away mid-way", {{psi(30, 0), 50, {"warning"}}, {{}, 50, {"normal"}}}},
    };
    for (const LevelCase& row : cases) {
        SCOPED_TRACE(row.name);
        for (std::size_t i = 0; i < row.polls.size(); ++i) {
            writePressure(row.polls[i].pressure);
            writeMeminfo(meminfo(row.polls[i].availablePercent));
            // The first texts are read by the poll that start() waits for. An extra poll() here
            // would shift every expectation by one.
            if (i == 0) {
                start();
            } else {
                poll();
            }
            // The longest case has four polls and spans 6 s, well short of the thirty-second
            // repeat, so an empty list means that the level didn't change.
            EXPECT_EQ(takeEvents(), row.polls[i].sent) << "poll " << i;
        }
        // Ends this source so that the next case begins without its level, and the take drops its
        // start line. The clock isn't reset and runs on through all cases.
        source.reset();
        take(logLines);
    }
}

TEST_F(LiveMemoryPressureSourceTest, RepeatsANonNormalLevelEveryThirtySecondsAndNormalOnlyOnTheChange) {
    writePressure(psi(0, 0));
    writeMeminfo(meminfo(12));
    start();
    while (clock->continuousNow() < 60s) poll();
    // The loop above stops at 60 s, so the poll at 62 s is the first to see 5 percent. The change
    // is sent at once and restarts the thirty seconds: the next repeat comes at 92 s, not at 90 s.
    writeMeminfo(meminfo(5));
    while (clock->continuousNow() < 100s) poll();
    // First seen by the poll at 102 s. The polls from there to 160 s cover more than one repeat
    // interval and must add nothing, since normal isn't repeated.
    writeMeminfo(meminfo(50));
    while (clock->continuousNow() < 160s) poll();

    EXPECT_EQ(take(deliveries), (std::vector<Delivery>{{0, "warning"},
                                                       {30, "warning"},
                                                       {60, "warning"},
                                                       {62, "critical"},
                                                       {92, "critical"},
                                                       {102, "normal"}}));
}

TEST_F(LiveMemoryPressureSourceTest, SettingsOverrideTheMarks) {
    struct Row {
        const QString& key;
        double value;
        QByteArray pressure;
        double availablePercent;
        std::vector<std::string> sent;
    };
    // Each reading would give another result under the default marks. For example, 30 percent
    // available is normal against 15 but a warning against 40, and a "full" of 40 is critical
    // against 10 but sends nothing against 50.
    const std::vector<Row> rows = {
        {LiveMemoryPressureSource::warningAvailablePercentKey, 40, psi(0, 0), 30, {"warning"}},
        {LiveMemoryPressureSource::criticalAvailablePercentKey, 20, psi(0, 0), 19, {"critical"}},
        {LiveMemoryPressureSource::warningSomeAvg10Key, 5, psi(6, 0), 50, {"warning"}},
        {LiveMemoryPressureSource::criticalFullAvg10Key, 50, psi(0, 40), 50, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        // The rows share one Settings object, so the previous row's mark has to go before this one
        // is set. The source is created only afterwards, in start().
        settings->clear();
        settings->setDouble(row.key, row.value);
        writePressure(row.pressure);
        writeMeminfo(meminfo(row.availablePercent));
        start();
        EXPECT_EQ(takeEvents(), row.sent);
        source.reset();
    }
}

TEST_F(LiveMemoryPressureSourceTest, SaysWhichInputsItUses) {
    writePressure(psi(0, 0));
    writeMeminfo(meminfo(50));
    start();
    // A second poll shows that the inputs are logged once for the start and not at every poll.
    poll();
    EXPECT_EQ(take(logLines),
              std::vector<std::string>{"info: Memory pressure source started (inputs: PSI + meminfo)"});
    source.reset();

    // The empty text removes the PSI file, so the new source finds meminfo alone.
    writePressure({});
    start();
    poll();
    EXPECT_EQ(take(logLines), std::vector<std::string>{"info: Memory pressure source started (inputs: meminfo only)"});
}

TEST_F(LiveMemoryPressureSourceTest, UnreadableMeminfoWarnsOnceAndSendsNothing) {
    // Two ways of being unreadable: the empty text means no meminfo file at all, and the other
    // text lacks the MemAvailable line.
    for (const QByteArray& broken : {QByteArray(), QByteArray("MemTotal: 16000000 kB\nMemFree: 100 kB\n")}) {
        SCOPED_TRACE(broken.toStdString());
        writePressure(psi(90, 90)); // PSI alone would be critical
        writeMeminfo(broken);
        start();
        // With the first poll this makes 21 polls over 40 s, past the repeat interval, and still
        // only one warning may appear in the log.
        for (int i = 0; i < 20; ++i) poll();
        EXPECT_EQ(takeEvents(), std::vector<std::string>{});
        EXPECT_EQ(take(logLines),
                  (std::vector<std::string>{
                      "info: Memory pressure source started (inputs: PSI + meminfo)",
                      "warning: Memory pressure source: cannot read meminfo; "
                      "sending no pressure events until it can"}));

        // The PSI text hasn't changed, so its "full" value of 90 makes the level critical although
        // half the memory is available.
        writeMeminfo(meminfo(50)); // readable again: PSI and meminfo decide
        poll();
        EXPECT_EQ(takeEvents(), std::vector<std::string>{"critical"});
        // The log isn't emptied here, so the second round's exact comparison would also show any
        // line that the first round's recovery or shutdown had written.
        source.reset();
    }
}

TEST_F(LiveMemoryPressureSourceTest, ReadsTheRealProcFolder) {
    start(QStringLiteral("/proc"));
    // The machine's real pressure is unknown, so only the start line is checked, with either set
    // of inputs, and deliveries are left alone.
    const auto lines = take(logLines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == "info: Memory pressure source started (inputs: PSI + meminfo)" ||
                lines[0] == "info: Memory pressure source started (inputs: meminfo only)")
        << lines[0];
}

TEST_F(LiveMemoryPressureSourceTest, NoDeliveryAfterDestructionWithAPollPending) {
    writePressure(psi(0, 0));
    writeMeminfo(meminfo(50));
    start();
    writeMeminfo(meminfo(5)); // the next poll would send critical
    source.reset();
    // No sleeper left means that the pending sleep ended with the source instead of waiting for
    // the clock. The advance below would otherwise trigger the critical poll.
    EXPECT_EQ(clock->sleeperCount(), 0u);
    clock->advance(60s);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{});
}

TEST_F(LiveMemoryPressureSourceTest, DestructionWaitsForARunningHandlerAndEndsThePolls) {
    writePressure(psi(0, 0));
    writeMeminfo(meminfo(5));
    std::promise<void> entered, release;
    std::atomic<bool> handlerReturned = false;
    std::atomic<int> calls = 0;
    // The fixture's start() can't be used here: it waits for the loop to sleep, and the loop can't
    // get there while the handler blocks.
    source = std::make_unique<LiveMemoryPressureSource>(clock, *settings, recordingLog(), path(QStringLiteral("proc")));
    // A shared future can be copied along with the handler and waited on by more than one call,
    // which a plain future doesn't allow.
    source->start([&, releaseFuture = release.get_future().share()](MemoryPressureEvents) {
        // Only the first call may set the promise, because setting it a second time throws.
        if (++calls == 1) entered.set_value();
        releaseFuture.wait();
        handlerReturned = true;
    });
    entered.get_future().wait();

    bool returnedBeforeDestructor = false;
    std::thread destroyer([&] {
        source.reset();
        // Read straight after the destructor returns, so it is true only if the handler had
        // finished by then.
        returnedBeforeDestructor = handlerReturned;
    });
    release.set_value();
    destroyer.join();

    EXPECT_TRUE(returnedBeforeDestructor);
    EXPECT_EQ(clock->sleeperCount(), 0u);
    clock->advance(60s);
    EXPECT_EQ(calls, 1);
}

TEST(FakeMemoryPressureSourceTest, DeliversOnItsOwnThreadAndReturnsOnceHandled) {
    test::FakeMemoryPressureSource fake;
    EXPECT_FALSE(fake.isStarted());
    QThread* handlerThread = nullptr;
    MemoryPressureEvents received;
    fake.start([&](MemoryPressureEvents events) {
        handlerThread = QThread::currentThread();
        received = events;
    });
    EXPECT_TRUE(fake.isStarted());
    // deliver() returns once the handler has run, so the two plain variables can be read below
    // without a lock. The flags are given in reverse to show that names() orders them itself.
    fake.deliver(MemoryPressureEvent::critical | MemoryPressureEvent::normal);
    EXPECT_EQ(names(received), "normal|critical");
    EXPECT_NE(handlerThread, nullptr);
    EXPECT_NE(handlerThread, QThread::currentThread());
}

} // namespace
