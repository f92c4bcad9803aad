#include "app/AppDependencies.h"

#include "app/windows/MainWindowCoordinator.h"
#include "core/LaunchTiming.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "platform/memorypressure/LiveMemoryPressureSource.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QImage>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using platform::LiveMemoryPressureSource;

class AppDependenciesViewsTest : public glimmerdeck::test::TempRootTest {
protected:
    AppDependencies::Environment environment(LaunchTiming& timing) {
        auto settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini")));
        // A busy test machine must not pause the loads ahead: no pressure reading reaches these marks.
        settings->setDouble(LiveMemoryPressureSource::warningAvailablePercentKey, -1);
        settings->setDouble(LiveMemoryPressureSource::criticalAvailablePercentKey, -1);
        settings->setDouble(LiveMemoryPressureSource::warningSomeAvg10Key, 1000);
        settings->setDouble(LiveMemoryPressureSource::criticalFullAvg10Key, 1000);
        // The assistant's server stays off: its start would outlive the test on the virtual clock.
        settings->setBool(QStringLiteral("assistantServerEnabled"), false);
        return {
            .settings = settings,
            .clock = std::make_shared<VirtualClock>(),
            .sessionBus = QDBusConnection(QStringLiteral("no bus")),
            .systemBus = QDBusConnection(QStringLiteral("no bus")),
            .launchTiming = timing,
            .paths = AppPaths::fromEnvironment(),
        };
    }
};

// The one coordinator of the views loads the visible screenshots ahead only while the main window
// shows: hidden, nothing starts; shown again, the image arrives in the cache the views read.
TEST_F(AppDependenciesViewsTest, DetailImagesLoadAheadOnlyWhileTheMainWindowShows) {
    LaunchTiming timing(false);
    AppDependencies dependencies(environment(timing));
    const ui::ScreenshotViewDependencies& views = dependencies.screenshotViewDependencies();
    ASSERT_TRUE(views.detailImages);

    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path(QStringLiteral("shot.png")), "PNG"));
    const library::ScreenshotSource shot(library::CustomAsset(QUrl::fromLocalFile(path(QStringLiteral("shot.png")))));
    const QSizeF size(320, 200);

    QMainWindow window;
    window.setObjectName(MainWindowCoordinator::windowIdentifier);
    window.show();
    window.hide();
    QCoreApplication::processEvents(); // the coordinator takes the change on the main loop
    views.detailImages->updateVisibleAssets({shot}, size);
    EXPECT_EQ(views.detailImages->snapshot().workerCount, 0) << "no load ahead behind a hidden window";

    window.show();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return views.detailLoader.cachedImage(shot, size).has_value(); }));
    views.detailImages->updateVisibleAssets({}, size);
    glimmerdeck::test::drainBackgroundWork();
}

} // namespace
} // namespace glimmerdeck::app
