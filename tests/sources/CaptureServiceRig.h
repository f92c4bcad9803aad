/*
 * Gives each capture test a service whose collaborators stay reachable as fixture members, so a
 * test can arrange the windows, the browser answers and the guard while the service uses them.
 * SetUp installs the log recorder before it builds the service. A test can then call openGates,
 * run captures at rising offsets from kStart and read what was logged after a given position.
 */
#pragma once

#include "ScriptedBrowserQueryRunner.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "support/FakeActiveWindowProvider.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QTimeZone>

namespace glimmerdeck::sources::rigs {

inline const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'720'000'000, QTimeZone::utc());
constexpr qint64 kOwnPid = 999;

// The name goes in twice, as the third and the fifth field, with the window class between them.
inline platform::RunningApplication application(quint32 window, const char* name, const char* windowClass, qint32 pid) {
    return {window, pid, QString::fromUtf8(name), QString::fromUtf8(windowClass), QString::fromUtf8(name)};
}

// A capture service over a desktop the test arranges, scripted browser answers, its own guard and a
// virtual clock, with the platform log recorded.
class CaptureServiceRig : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        service = std::make_unique<ActiveWindowCaptureService>(
            ActiveWindowCaptureService::Dependencies{guard, provider, runner, clock, kOwnPid});
    }
    void TearDown() override {
        // The service goes first; events still queued are then delivered while the log recorder
        // exists.
        service.reset();
        QCoreApplication::sendPostedEvents();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Scripting on, monitoring on, first processing over.
    void openGates() {
        guard->enableAfterOnboarding();
        service->startMonitoring();
        service->markInitialProcessingComplete();
    }
    // A capture `offset` after the start (the clock only moves forward).
    void captureAt(std::chrono::milliseconds offset) {
        // Offsets count from kStart, not from the previous capture: captureAt(5000ms) after
        // captureAt(2000ms) advances the clock by 5000 - 2000 = 3000 ms.
        clock->advance(offset - std::chrono::milliseconds(kStart.msecsTo(clock->wallNow())));
        blockingWait(service->captureActiveWindow());
    }
    QStringList logSince(qsizetype first) const { return logs->messages().mid(first); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(kStart);
    std::shared_ptr<glimmerdeck::test::FakeActiveWindowProvider> provider =
        std::make_shared<glimmerdeck::test::FakeActiveWindowProvider>();
    std::shared_ptr<ScriptedBrowserQueryRunner> runner = std::make_shared<ScriptedBrowserQueryRunner>();
    std::shared_ptr<AppleScriptGlobalGuard> guard = std::make_shared<AppleScriptGlobalGuard>();
    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::unique_ptr<ActiveWindowCaptureService> service;
};

} // namespace glimmerdeck::sources::rigs
