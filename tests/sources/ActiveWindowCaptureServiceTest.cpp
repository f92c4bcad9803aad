#include "CaptureServiceRig.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::sources::rigs {
namespace {

using namespace std::chrono_literals;

const platform::RunningApplication kTerminal = application(7, "Terminal", "Gnome-terminal", 100);
const platform::RunningApplication kEditor = application(8, "Text Editor", "Gedit", 101);
const platform::RunningApplication kOurs = application(9, "Glimmerdeck", "Glimmerdeck", qint32(kOwnPid));

ActiveWindowInfo timeOnly(const QDateTime& captureTime, std::optional<QString> windowTitle = std::nullopt) {
    ActiveWindowInfo info;
    info.windowTitle = std::move(windowTitle);
    info.captureTime = captureTime;
    return info;
}

std::optional<QDateTime> captureTimeOf(const std::optional<ActiveWindowInfo>& info) {
    return info ? std::optional(info->captureTime) : std::nullopt;
}

class ActiveWindowCaptureServiceTest : public CaptureServiceRig {};

TEST_F(ActiveWindowCaptureServiceTest, ATakeHandsOutTheNearestCaptureOnce) {
    provider->setFrontmost(kTerminal);
    openGates();
    const QDateTime target = kStart.addSecs(10);
    captureAt(7s);  // T−3 s
    captureAt(14s); // T+4 s
    QSignalSpy changes(service.get(), &ActiveWindowCaptureService::capturedWindowsChanged);
    EXPECT_EQ(captureTimeOf(service->takeCapturedWindow(target, 5)), kStart.addSecs(7));
    EXPECT_EQ(captureTimeOf(service->takeCapturedWindow(target, 5)), kStart.addSecs(14));
    EXPECT_EQ(service->takeCapturedWindow(target, 5), std::nullopt);
    EXPECT_EQ(changes.count(), 3); // a take that finds nothing is published too
}

TEST_F(ActiveWindowCaptureServiceTest, ACaptureExactlyAtTheToleranceIsTaken) {
    provider->setFrontmost(kTerminal);
    openGates();
    captureAt(0s);
    struct Case {
        qint64 targetMsecs;
        bool taken;
    };
    for (const Case& c : {Case{5001, false}, Case{-5001, false}, Case{5000, true}}) {
        EXPECT_EQ(service->takeCapturedWindow(kStart.addMSecs(c.targetMsecs), 5).has_value(), c.taken) << c.targetMsecs;
    }
    captureAt(1s);
    EXPECT_TRUE(service->takeCapturedWindow(kStart.addMSecs(1000 - 5000), 5).has_value());
}

TEST_F(ActiveWindowCaptureServiceTest, TheBufferKeepsTheNewestFiftyByCaptureTime) {
    provider->setFrontmost(kTerminal);
    openGates();
    for (int i = 0; i < 51; ++i) captureAt(std::chrono::seconds(i));
    EXPECT_EQ(service->capturedWindows().captures.size(), 50u);
    EXPECT_EQ(service->capturedWindows().captures.begin()->first, kStart.addSecs(1));

    // Capture times, not the order of insertion, decide which is oldest.
    ActiveWindowCaptureBuffer buffer;
    for (int i = 1; i <= 50; ++i) buffer.add(timeOnly(kStart.addSecs(i)), 50);
    buffer.add(timeOnly(kStart), 50);
    EXPECT_EQ(buffer.captures.begin()->first, kStart.addSecs(1));
    buffer.add(timeOnly(kStart.addSecs(3), QStringLiteral("again")), 50);
    EXPECT_EQ(buffer.captures.size(), 50u);
    EXPECT_EQ(buffer.captures.at(kStart.addSecs(3)).windowTitle, QStringLiteral("again"));
}

TEST_F(ActiveWindowCaptureServiceTest, EachClosedGateSkipsTheCaptureWithItsLine) {
    struct Case {
        const char* gate;
        bool monitoring;
        bool processed;
        bool onboarding;
        const char* line;
    };
    const Case cases[] = {
        {"monitoring off", false, true, false, "🖼️⚠️ ActiveWindowCaptureService: Not monitoring, skipping capture"},
        {"first processing running", true, false, false,
         "🖼️⏳ ActiveWindowCaptureService: Initial processing not complete, skipping capture to avoid app selection dialog"},
        {"onboarding", true, true, true,
         "🖼️🎯 ActiveWindowCaptureService: Onboarding active, skipping window capture to prevent dialogs"},
    };
    provider->setFrontmost(kTerminal);
    for (const Case& c : cases) {
        auto caseGuard = std::make_shared<AppleScriptGlobalGuard>();
        ActiveWindowCaptureService capture({caseGuard, provider, runner, clock, kOwnPid});
        if (c.monitoring) capture.startMonitoring();
        if (c.processed) capture.markInitialProcessingComplete();
        caseGuard->setOnboardingActive(c.onboarding);
        const qsizetype first = logs->messages().size();
        blockingWait(capture.captureActiveWindow());
        EXPECT_EQ(logSince(first), QStringList{QString::fromUtf8(c.line)}) << c.gate;
        EXPECT_TRUE(capture.capturedWindows().captures.empty()) << c.gate;
        EXPECT_EQ(capture.lastScreenshotTime(), std::nullopt) << c.gate;
    }
}

TEST_F(ActiveWindowCaptureServiceTest, TracksTheLastApplicationInFrontOtherThanThisOne) {
    provider->setFrontmost(kTerminal);
    QSignalSpy changes(service.get(), &ActiveWindowCaptureService::lastNonGlimmerdeckAppChanged);
    service->startMonitoring();
    service->startMonitoring();
    EXPECT_EQ(provider->startCount(), 1);
    EXPECT_EQ(service->lastNonGlimmerdeckApp(), kTerminal);

    provider->activate(kEditor);
    provider->activate(kOurs); // this app: ignored, the editor stays tracked
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(service->lastNonGlimmerdeckApp(), kEditor);
    provider->activate(kEditor); // the same application again: no change to publish
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.count(), 2);

    service->stopMonitoring();
    EXPECT_FALSE(provider->isObserving());
    EXPECT_EQ(service->lastNonGlimmerdeckApp(), kEditor);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("🖼️ Seeded lastNonGlimmerdeckApp: Terminal")));
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("🖼️ Active app changed to: Text Editor (Gedit)")));
}

TEST_F(ActiveWindowCaptureServiceTest, WithThisAppInFrontAndNothingTrackedTheCaptureDescribesThisApp) {
    provider->setFrontmost(kOurs);
    openGates();
    EXPECT_EQ(service->lastNonGlimmerdeckApp(), std::nullopt);
    const qsizetype first = logs->messages().size();
    captureAt(2s);
    const ActiveWindowInfo expected{QStringLiteral("Glimmerdeck"), QStringLiteral("Glimmerdeck"), QStringLiteral("Glimmerdeck"),
                                    std::nullopt, kStart.addSecs(2), qint32(kOwnPid)};
    EXPECT_EQ(service->capturedWindows().captures.at(kStart.addSecs(2)), expected);
    EXPECT_EQ(service->lastScreenshotTime(), kStart.addSecs(2));
    EXPECT_EQ(logSince(first), (QStringList{
                                   "📸🔥 CAPTURING ACTIVE WINDOW INFO... 🔥📸",
                                   "📸 Capture time: 2024-07-03 09:46:42 +0000",
                                   "📸 Using tracked app: false",
                                   "🎯 Active app: Glimmerdeck (PID: 999)",
                                   "📱 Non-browser app, using app name as title (no AppleScript)",
                                   "🖼️🔥 CAPTURED WINDOW INFO 🔥🖼️",
                                   "📱 App captured: true (11 chars)",
                                   "🪟 Window title captured: true (11 chars)",
                                   "🌐 URL: Not captured",
                                   "⏰ Time: 2024-07-03 09:46:42 +0000",
                                   "🔍 Is Browser: NO",
                                   "🖼️🔥 END WINDOW CAPTURE 🔥🖼️",
                                   "📊 Total captured windows: 1",
                               }));
}

TEST_F(ActiveWindowCaptureServiceTest, WithoutAnyApplicationTheCaptureHoldsTheTimeOnly) {
    openGates();
    captureAt(1s);
    EXPECT_EQ(service->capturedWindows().captures.at(kStart.addSecs(1)), timeOnly(kStart.addSecs(1)));
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("⚠️ No frontmost application found")));
}

TEST_F(ActiveWindowCaptureServiceTest, ABrowserCaptureKeepsTheAddressWithoutCredentials) {
    const auto chrome = application(11, "Google Chrome", "Google-chrome", 300);
    provider->setFrontmost(chrome);
    provider->setRunning({chrome});
    const auto config = *Browsers::config(QStringLiteral("google chrome"));
    runner->answer(config.urlScript, QStringLiteral("  https://ann:hunter2@intranet.example.com/q3\n"));
    runner->answer(config.titleScript, QStringLiteral("Q3 report"));
    openGates();
    captureAt(1s);
    const ActiveWindowInfo expected{QStringLiteral("Q3 report"), QStringLiteral("Google Chrome"), QStringLiteral("Google-chrome"),
                                    QStringLiteral("https://intranet.example.com/q3"), kStart.addSecs(1), 300};
    EXPECT_EQ(service->capturedWindows().captures.at(kStart.addSecs(1)), expected);
    for (const QString& line : logs->messages()) EXPECT_FALSE(line.contains(QStringLiteral("hunter2"))) << line.toStdString();
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("🌐 Detected browser: Google Chrome (bundle: google-chrome)")));
}

TEST_F(ActiveWindowCaptureServiceTest, AFailedAddressTriesTheFallbacksInOrder) {
    const auto target = [](const QString& script) { return Browsers::targetName(script).value_or(QString()); };
    struct Case {
        const char* name;
        const char* windowClass;
        QStringList addressQueries; // target of each address query, in the order they ran
    };
    const Case cases[] = {
        {"Microsoft Edge", "Microsoft-edge",
         {"Microsoft Edge", "Google Chrome", "Microsoft Edge", "Brave Browser", "Chrome"}},
        {"Safari", "Safari", {"Safari", "Safari"}},
        {"Firefox", "firefox", {"Firefox"}},
    };
    openGates();
    provider->setInstalled(Browsers::fallbackBrowserNames() + QStringList{"Safari", "Firefox"});
    for (const Case& c : cases) {
        auto caseRunner = std::make_shared<ScriptedBrowserQueryRunner>();
        const auto browser = application(12, c.name, c.windowClass, 400);
        const auto config = *Browsers::config(QString::fromUtf8(c.name).toLower());
        caseRunner->answer(config.urlScript, QStringLiteral("")); // no window: an empty answer
        caseRunner->answer(config.titleScript, QStringLiteral(" "));
        ActiveWindowCaptureService capture({guard, provider, caseRunner, clock, kOwnPid});
        capture.markInitialProcessingComplete();
        const auto page = blockingWait(capture.captureBrowserURLAndTitle(browser));
        EXPECT_EQ(page.first, std::nullopt) << c.name;
        EXPECT_EQ(page.second, std::nullopt) << c.name;
        // The title query runs beside the address queries: where it falls among them depends on how
        // fast the first address answer comes, so it is counted apart.
        QStringList addressQueries;
        int titleQueries = 0;
        for (const QString& script : caseRunner->ran()) {
            if (script == config.titleScript) ++titleQueries;
            else addressQueries << target(script);
        }
        EXPECT_EQ(addressQueries, c.addressQueries) << c.name;
        EXPECT_EQ(titleQueries, 1) << c.name;
    }
}

TEST_F(ActiveWindowCaptureServiceTest, AFallbackAnswerIsTakenAndNamed) {
    const auto edge = application(13, "Microsoft Edge", "Microsoft-edge", 500);
    const auto brave = application(14, "Brave Browser", "Brave-browser", 501);
    provider->setRunning({edge, brave});
    runner->answer(Browsers::script(QStringLiteral("Brave Browser"), Browsers::activeTabURL),
                   QStringLiteral("https://example.org/page"));
    openGates();
    const qsizetype first = logs->messages().size();
    const auto page = blockingWait(service->captureBrowserURLAndTitle(edge));
    EXPECT_EQ(page.first, QStringLiteral("https://example.org/page"));
    EXPECT_TRUE(logSince(first).contains(QStringLiteral("✅ Fallback success: Got URL from Brave Browser")));
    // Google Chrome is neither running nor installed: skipped before the guard or the runner.
    EXPECT_TRUE(logSince(first).contains(
        QStringLiteral("Application 'Google Chrome' not found or not running, skipping AppleScript")));
    for (const QString& script : runner->ran()) EXPECT_NE(Browsers::targetName(script), QStringLiteral("Google Chrome"));
}

TEST_F(ActiveWindowCaptureServiceTest, AnAnswerAfterTheTimeOutIsDropped) {
    openGates();
    provider->setInstalled({QStringLiteral("Vivaldi")});
    const QString script = Browsers::config(QStringLiteral("vivaldi"))->urlScript;
    runner->answer(script, QStringLiteral("https://late.example.com/"));
    runner->hold();
    auto late = service->executeAppleScriptWithTimeout(script, 3.0);
    ASSERT_TRUE(runner->waitUntilHeld());
    clock->advance(2999ms);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(late.isReady());
    clock->advance(1ms); // 3.0 s: the caller has its answer, which is nothing
    ASSERT_TRUE(late.isReady());
    clock->advance(200ms);
    runner->release(); // the browser answers at 3.2 s
    EXPECT_EQ(blockingWait(std::move(late)), std::nullopt);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("AppleScript execution timed out after 3.0s")));

    runner->hold();
    auto early = service->executeAppleScriptWithTimeout(script, 1.5);
    ASSERT_TRUE(runner->waitUntilHeld());
    clock->advance(1499ms);
    runner->release();
    EXPECT_EQ(blockingWait(std::move(early)), QStringLiteral("https://late.example.com/"));
    EXPECT_FALSE(logs->messages().contains(QStringLiteral("AppleScript execution timed out after 1.5s")));
}

TEST_F(ActiveWindowCaptureServiceTest, QueriesWaitForTheFirstProcessingAndPassTheGuard) {
    provider->setInstalled({QStringLiteral("Opera")});
    const QString script = Browsers::config(QStringLiteral("opera"))->titleScript;
    runner->answer(script, QStringLiteral("Start page"));
    EXPECT_EQ(blockingWait(service->executeAppleScriptWithTimeout(script, 3.0)), std::nullopt);
    EXPECT_TRUE(logs->messages().contains(
        QStringLiteral("🚫 AppleScript execution blocked during initial processing to prevent app selection dialog")));
    EXPECT_TRUE(runner->ran().isEmpty());

    service->markInitialProcessingComplete(); // the guard has not been enabled yet
    EXPECT_EQ(blockingWait(service->executeAppleScriptWithTimeout(script, 3.0)), std::nullopt);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("AppleScript error: Blocked by global guard (-128)")));
    EXPECT_TRUE(runner->ran().isEmpty());

    guard->enableAfterOnboarding();
    EXPECT_EQ(blockingWait(service->executeAppleScriptWithTimeout(script, 3.0)), QStringLiteral("Start page"));
}

} // namespace
} // namespace glimmerdeck::sources::rigs
