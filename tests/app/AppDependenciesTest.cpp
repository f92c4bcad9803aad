#include "app/AppDependencies.h"

#include "app/desktop/UpdateService.h"
#include "app/windows/MainWindowCoordinator.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "support/TempRoot.h"

#include <QFileInfo>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <variant>

namespace glimmerdeck::app {
namespace {

class AppDependenciesTest : public test::TempRootTest {
protected:
    AppDependencies::Environment environment(LaunchTiming& timing) {
        return {
            .settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini"))),
            .clock = std::make_shared<VirtualClock>(),
            .sessionBus = QDBusConnection(QStringLiteral("no bus")),
            .systemBus = QDBusConnection(QStringLiteral("no bus")),
            .launchTiming = timing,
            .paths = AppPaths::fromEnvironment(),
        };
    }
};

// The process's graph is made at the first read and the same one is answered afterwards; its
// settings are the app's own domain under the (temporary) XDG config folder.
TEST_F(AppDependenciesTest, SharedGraphIsMadeOnceOverTheAppsOwnSettings) {
    AppDependencies& first = AppDependencies::shared();
    AppDependencies& second = AppDependencies::shared();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.globalHotKeyService(), &second.globalHotKeyService());
    EXPECT_EQ(&first.updateService(), &UpdateService::shared());

    first.settings()->setBool(QStringLiteral("AppDependenciesTest.written"), true);
    first.settings()->sync();
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(configHome.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(configHome + QStringLiteral("/qvx/Glimmerdeck.ini")));
}

// With launch timing on, the graph's two marks open the launch.
TEST_F(AppDependenciesTest, GraphMarksItsBeginningAndEndFirst) {
    LaunchTiming timing(true, std::make_shared<VirtualClock>());
    AppDependencies dependencies(environment(timing));
    const std::vector<LaunchTiming::Record> records = timing.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].phase, LaunchPhase::dependenciesBegin);
    EXPECT_EQ(records[1].phase, LaunchPhase::dependenciesEnd);
}

// The wired services work together; the hot key, bound to the X server, finds none on the offscreen
// platform and says so instead of failing.
TEST_F(AppDependenciesTest, WiredServicesStartAndStopCleanly) {
    LaunchTiming timing(false);
    AppDependencies dependencies(environment(timing));
    // A fresh home is not set up, and nothing is written for it until its first-run page is answered.
    EXPECT_FALSE(dependencies.isOnboardingCompleted());
    EXPECT_FALSE(dependencies.settings()->contains(QStringLiteral("PhotosLibraryEnabled")));

    QMainWindow window;
    window.setObjectName(MainWindowCoordinator::windowIdentifier);
    MainWindowCoordinator::shared().registerWindow(&window);
    dependencies.navigationCoordinator().openScreenshot(QStringLiteral("asset-1"));
    EXPECT_EQ(dependencies.appCommandRouter().mainWindowCommandVersion(), 1u);
    ASSERT_TRUE(dependencies.appCommandRouter().latestMainWindowCommand().has_value());
    EXPECT_EQ(*dependencies.appCommandRouter().latestMainWindowCommand(), ui::MainWindowCommand::openScreenshot(QStringLiteral("asset-1")));
    EXPECT_TRUE(window.isVisible());

    GlobalHotKeyService& hotKey = dependencies.globalHotKeyService();
    hotKey.start();
    ASSERT_TRUE(std::holds_alternative<GlobalHotKeyService::Stopped>(hotKey.lifecycle()));
    EXPECT_TRUE(hotKey.errorMessage().has_value());
    hotKey.stop();
    EXPECT_TRUE(std::holds_alternative<GlobalHotKeyService::Stopped>(hotKey.lifecycle()));

    // No notification server on this bus: the post is only logged.
    dependencies.notificationService().postScreenshotOpeningFailed(QStringLiteral("The file is gone."));
}

} // namespace
} // namespace glimmerdeck::app
