/*
 * Checks when launch-timing marks are made, when the monitors that make them go away, and how the
 * marks come out as text. A VirtualClock drives the stamps and the monitors' lifetime, while idle
 * turns and key presses come from the real Qt event loop. The environment switch is tried in child
 * processes, whose marks carry real uptimes and so are checked against a range. The last tests
 * flush marks through the app log and compare whole lines, or find none when the filter shuts them
 * out.
 */
#include "app/lifecycle/LaunchTimingLog.h"
#include "app/lifecycle/LaunchTimingMonitors.h"
#include "core/VirtualClock.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;

// Lets the main event loop go to sleep once (it wakes for a timer), as the app's loop does between events.
void letTheLoopWait() {
    QEventLoop loop;
    // These 5 ms are real time, not the virtual clock's. processEvents() would not do here, since
    // it returns without sleeping when nothing is waiting.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
}

// Drops the counts and stamps, for tests that care just about which phases were marked; the others
// compare whole records.
std::vector<LaunchPhase> phases(const LaunchTiming& timing) {
    std::vector<LaunchPhase> out;
    for (const LaunchTiming::Record& record : timing.records()) out.push_back(record.phase);
    return out;
}

class LaunchTimingMonitorsTest : public ::testing::Test {
protected:
    // The order of these members matters: timing is built from clock, and monitors from both.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    LaunchTiming timing{true, clock};
    LaunchTimingMonitors monitors{timing, clock};
};

// The first wait goes idle with no window, which must neither mark anything nor use up the
// observer. The clock then moves to 2 s, so the stamp shows that the mark was made at the later
// idle. The second wait after show() would add another record if the observer were still there.
TEST_F(LaunchTimingMonitorsTest, TheFirstIdleWithAVisibleWindowIsMarkedOnce) {
    monitors.installLaunchMonitors();
    letTheLoopWait();
    EXPECT_TRUE(phases(timing).empty()) << "no window is visible yet";
    EXPECT_TRUE(monitors.isIdleObserverInstalled());

    clock->advance(2s);
    QWidget window;
    window.show();
    letTheLoopWait();
    letTheLoopWait();
    ASSERT_EQ(timing.records(), (std::vector<LaunchTiming::Record>{{LaunchPhase::firstRunLoopIdle, std::nullopt, 2s}}));
    EXPECT_FALSE(monitors.isIdleObserverInstalled());
}

TEST_F(LaunchTimingMonitorsTest, TheFirstKeyPressIsMarkedAndStillReachesItsControl) {
    monitors.installLaunchMonitors();
    QLineEdit field;
    field.show();
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_A);
    QTest::keyClick(&field, Qt::Key_B);
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
    const std::vector<LaunchPhase> marked = phases(timing);
    // Counts this one phase rather than comparing the whole list, so an idle mark made in the same
    // run would not matter.
    EXPECT_EQ(std::count(marked.begin(), marked.end(), LaunchPhase::firstKeyEventReceived), 1);
    EXPECT_FALSE(monitors.isKeyMonitorInstalled());
}

TEST_F(LaunchTimingMonitorsTest, BothMonitorsGoAfterFifteenSecondsAndNeverComeBack) {
    monitors.installLaunchMonitors();
    monitors.installLaunchMonitors(); // a second installation adds nothing
    // Tests both sides of the limit: 1 ms before the end of the lifetime both monitors are in
    // place, and at exactly the lifetime both are gone. No event loop turn comes between, so the
    // removal must have taken effect when advance() returns.
    clock->advance(LaunchTimingMonitors::lifetime - 1ms);
    EXPECT_TRUE(monitors.isIdleObserverInstalled());
    EXPECT_TRUE(monitors.isKeyMonitorInstalled());
    clock->advance(1ms);
    EXPECT_FALSE(monitors.isIdleObserverInstalled());
    EXPECT_FALSE(monitors.isKeyMonitorInstalled());

    // Installing after the lifetime has run out has no effect. The visible field, the idle turn
    // and the key press below would give both monitors something to mark.
    monitors.installLaunchMonitors();
    EXPECT_FALSE(monitors.isIdleObserverInstalled());
    QLineEdit field;
    field.show();
    field.setFocus();
    letTheLoopWait();
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_TRUE(timing.records().empty());
    EXPECT_EQ(field.text(), QStringLiteral("a"));
}

TEST(LaunchTimingMonitorsOffTest, NothingIsInstalledWhileLaunchTimingIsOff) {
    auto clock = std::make_shared<VirtualClock>();
    LaunchTiming timing(false, clock);
    LaunchTimingMonitors monitors(timing, clock);
    monitors.installLaunchMonitors();
    EXPECT_FALSE(monitors.isIdleObserverInstalled());
    EXPECT_FALSE(monitors.isKeyMonitorInstalled());
    // No sleeper on the clock means that not even the wait for the end of the lifetime was
    // started.
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

TEST(LaunchTimingSharedTest, TheProcessEnvironmentSwitchesItOnOnlyForExactlyOne) {
    // The value is compared as exact text: "01" and " 1" would pass if it were read as a number or
    // trimmed. QString() sets the variable to an empty value, while std::nullopt leaves it out
    // altogether.
    const std::vector<std::pair<std::optional<QString>, bool>> cases{
        {QStringLiteral("1"), true},   {QStringLiteral("true"), false}, {QStringLiteral("01"), false},
        {QStringLiteral(" 1"), false}, {QString(), false},              {std::nullopt, false},
    };
    for (const auto& [value, enabled] : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable may be set in the environment the tests run in, and the unset case would
        // then inherit it.
        environment.remove(QString::fromLatin1(LaunchTiming::environmentVariable));
        if (value) environment.insert(QString::fromLatin1(LaunchTiming::environmentVariable), *value);
        QProcess child;
        child.setProcessEnvironment(environment);
        // Uptime is the same for all processes on the machine, so the child's stamps must lie
        // between this reading and the one taken after it ends.
        const Nanoseconds before = Clock::system()->uptimeNow();
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--launch-timing")});
        ASSERT_TRUE(child.waitForFinished(20000));
        const Nanoseconds after = Clock::system()->uptimeNow();
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString label = value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("unset");
        if (!enabled) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(label);
            continue;
        }
        // The marks in order, the repeat dropped, each stamped with the machine's uptime when it was made.
        const QRegularExpression pattern(QStringLiteral("^LaunchTiming phase=(\\w+) uptime_ms=(\\d+\\.\\d{3})( count=-?\\d+)?$"));
        // Phase and count without the stamp, so that the list can be compared exactly:
        // "phase=foldersEnd uptime_ms=12.345 count=-1" becomes "foldersEnd count=-1".
        QStringList shapes;
        using Milliseconds = std::chrono::duration<double, std::milli>;
        // Stamps are printed to three decimals, so one may differ from the exact time by up to
        // 0.001 ms.
        const double earliest = Milliseconds(before).count() - 0.001;
        const double latest = Milliseconds(after).count() + 0.001;
        double previous = 0;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = pattern.match(line);
            ASSERT_TRUE(match.hasMatch()) << qPrintable(line);
            shapes.append(match.captured(1) + match.captured(3));
            const double milliseconds = match.captured(2).toDouble();
            EXPECT_GE(milliseconds, previous);
            EXPECT_GE(milliseconds, earliest);
            EXPECT_LE(milliseconds, latest);
            previous = milliseconds;
        }
        EXPECT_EQ(shapes, (QStringList{QStringLiteral("catalogEnd"), QStringLiteral("dependenciesBegin"),
                                       QStringLiteral("foldersEnd count=-1")}));
    }
}

class LaunchTimingLogTest : public test::TempRootTest {
protected:
    // Marks at 1500 ms and 1750 ms, flushes, then marks at 1751 ms without flushing again. That
    // last line is still expected in the log, so a mark made after the flush must reach the writer
    // by itself.
    QStringList flushThroughTheLog(const LoggingConfig::Environment& environment) {
        test::LoggerHarness logs(paths(), environment);
        auto clock = std::make_shared<VirtualClock>();
        LaunchTiming timing(true, clock);
        clock->advance(1500ms);
        timing.mark(LaunchPhase::dependenciesBegin);
        clock->advance(250ms);
        timing.mark(LaunchPhase::startupPreviewHandoff, 0);
        timing.flushPendingMarks(launchTimingLogWriter());
        clock->advance(1ms);
        timing.mark(LaunchPhase::catalogEnd);
        return logs.messages();
    }
};

// A count of 0 is printed as "count=0"; a mark made without a count has no such field.
TEST_F(LaunchTimingLogTest, LinesGoToTheAppLogInOrderWithTheUptimesOfTheirMarks) {
    LoggingConfig::Environment environment;
    environment.enabled = QStringLiteral("true");
    environment.level = QStringLiteral("info");
    EXPECT_EQ(flushThroughTheLog(environment),
              (QStringList{QStringLiteral("LaunchTiming phase=dependenciesBegin uptime_ms=1500.000"),
                           QStringLiteral("LaunchTiming phase=startupPreviewHandoff uptime_ms=1750.000 count=0"),
                           QStringLiteral("LaunchTiming phase=catalogEnd uptime_ms=1751.000")}));
}

// First the category shuts the lines out at a level that would let them through, then the level
// does so with the category appLifecycle.
TEST_F(LaunchTimingLogTest, TheLogFilterStillDecides) {
    LoggingConfig::Environment environment;
    environment.enabled = QStringLiteral("true");
    environment.level = QStringLiteral("info");
    environment.categories = QStringLiteral("library");
    EXPECT_TRUE(flushThroughTheLog(environment).isEmpty());
    environment.categories = QStringLiteral("appLifecycle");
    environment.level = QStringLiteral("warning");
    EXPECT_TRUE(flushThroughTheLog(environment).isEmpty());
}

} // namespace
} // namespace glimmerdeck::app
