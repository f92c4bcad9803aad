#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "platform/activewindow/LiveActiveWindowProvider.h"
#include "sources/ActiveWindowCaptureService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/LiveBrowserQueryRunner.h"
#include "support/XvfbTest.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

namespace glimmerdeck::sources {
namespace {

// The capture service over the X11 provider and the title-reading query runner, on a private X
// server whose window manager the test plays.
class ActiveWindowCaptureServiceX11Test : public test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        writeDesktopEntry(QStringLiteral("google-chrome.desktop"), "[Desktop Entry]\nName=Google Chrome\n");
        provider = std::make_shared<platform::LiveActiveWindowProvider>(displayName(), desktopEntries());
        guard->enableAfterOnboarding();
        service = std::make_unique<ActiveWindowCaptureService>(ActiveWindowCaptureService::Dependencies{
            guard, provider, std::make_shared<LiveBrowserQueryRunner>(provider), clock, qint64(::getpid())});
    }
    void TearDown() override {
        service.reset();
        QCoreApplication::sendPostedEvents();
        XvfbTest::TearDown();
    }

    std::optional<QString> trackedName() const {
        const auto& app = service->lastNonGlimmerdeckApp();
        return app ? app->localizedName : std::nullopt;
    }

    std::shared_ptr<platform::LiveActiveWindowProvider> provider;
    std::shared_ptr<AppleScriptGlobalGuard> guard = std::make_shared<AppleScriptGlobalGuard>();
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ActiveWindowCaptureService> service;
};

TEST_F(ActiveWindowCaptureServiceX11Test, ActivationsMoveTheTrackedApplicationAndABrowserTitleGivesItsPage) {
    const quint32 terminal = manager->createWindow({QStringLiteral("~"), std::nullopt, 100u, QByteArray("xterm\0XTerm\0", 12)});
    const quint32 ours =
        manager->createWindow({QStringLiteral("Glimmerdeck"), std::nullopt, quint32(::getpid()), QByteArray("glimmerdeck\0Glimmerdeck\0", 24)});
    const quint32 browser = manager->createWindow({QStringLiteral("https://ann:hunter2@intranet.example.com/q3 - Google Chrome"),
                                                   std::nullopt, 300u, QByteArray("google-chrome\0Google-chrome\0", 28)});
    manager->activate(terminal);
    service->startMonitoring(); // seeded from the active window
    EXPECT_EQ(trackedName(), QStringLiteral("XTerm"));

    QSignalSpy changes(service.get(), &ActiveWindowCaptureService::lastNonGlimmerdeckAppChanged);
    manager->activate(browser);
    ASSERT_TRUE(changes.wait(30'000));
    EXPECT_EQ(trackedName(), QStringLiteral("Google Chrome"));

    // This app's activation is reported before the terminal's and ignored: the next change is the terminal.
    manager->activate(ours);
    manager->activate(terminal);
    ASSERT_TRUE(changes.wait(30'000));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(trackedName(), QStringLiteral("XTerm"));

    manager->activate(browser);
    ASSERT_TRUE(changes.wait(30'000));
    service->markInitialProcessingComplete();
    blockingWait(service->captureActiveWindow());
    ASSERT_EQ(service->capturedWindows().captures.size(), 1u);
    const ActiveWindowInfo& info = service->capturedWindows().captures.begin()->second;
    EXPECT_EQ(info.applicationName, QStringLiteral("Google Chrome"));
    EXPECT_EQ(info.bundleIdentifier, QStringLiteral("Google-chrome"));
    EXPECT_EQ(info.pid, 300);
    EXPECT_EQ(info.url, QStringLiteral("https://intranet.example.com/q3"));
    EXPECT_EQ(info.windowTitle, QStringLiteral("https://intranet.example.com/q3"));
}

} // namespace
} // namespace glimmerdeck::sources
