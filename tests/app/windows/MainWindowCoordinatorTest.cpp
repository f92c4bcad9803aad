/*
 * Checks how one main window is asked for, adopted, shown, hidden and watched. A request made
 * before there is a window is remembered and honoured when one registers; after that the
 * coordinator works on the adopted window and makes a drag monitor for it. Most tests use a fresh
 * coordinator, but the search focus coordinator is shared by the whole process, so a request left
 * pending there would reach later tests. The last test covers the settings action, which asks
 * about onboarding at the time of the call.
 */
#include "app/windows/AppCommandCoordinator.h"
#include "app/windows/MainWindowCoordinator.h"
#include "app/windows/SearchFocusCoordinator.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using glimmerdeck::test::waitUntil;

// A coordinator of its own per test, counting the drag monitors it makes.
class MainWindowCoordinatorTest : public ::testing::Test {
protected:
    // The factory counts into a field that is initialised after the coordinator, so it may run
    // only once a window registers, not during construction. The inner function moves nothing and
    // returns true.
    MainWindowCoordinator coordinator{[this](QMainWindow* window) {
        ++monitorsMade;
        return std::make_unique<TitlebarDragMonitor>(window, [](QWindow*) { return true; });
    }};
    int monitorsMade = 0;
};

TEST_F(MainWindowCoordinatorTest, AWindowAskedForBeforeItExistsIsPresentedWhenItRegisters) {
    int opens = 0;
    coordinator.showMainWindow();
    EXPECT_TRUE(coordinator.shouldPresentRegisteredWindow()); // no action yet: only remembered
    coordinator.setOpenWindowAction([&] { ++opens; });
    coordinator.showMainWindow();
    EXPECT_EQ(opens, 1);

    QMainWindow window;
    coordinator.registerWindow(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(coordinator.shouldPresentRegisteredWindow());
    EXPECT_EQ(window.objectName(), MainWindowCoordinator::windowIdentifier);
    // With a window registered, showing it no longer calls the open action, so the count stays at
    // 1.
    coordinator.showMainWindow();
    EXPECT_EQ(opens, 1);
}

TEST_F(MainWindowCoordinatorTest, AnUnregisteredWindowIsFoundByItsName) {
    QMainWindow other;
    QMainWindow window;
    // The other window exists as well but has no name, so the right one cannot be found merely by
    // being the only one.
    window.setObjectName(MainWindowCoordinator::windowIdentifier);
    EXPECT_EQ(coordinator.resolvedWindow(), &window);
    coordinator.showMainWindow();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(other.isVisible());
}

TEST_F(MainWindowCoordinatorTest, ShowingAMinimisedWindowRestoresIt) {
    QMainWindow window;
    coordinator.registerWindow(&window);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    coordinator.showMainWindow();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainWindowCoordinatorTest, TogglingHidesAWindowInFrontAndPresentsItOtherwise) {
    QMainWindow window;
    coordinator.toggleMainWindow(); // none yet: asks for one
    EXPECT_TRUE(coordinator.shouldPresentRegisteredWindow());
    coordinator.registerWindow(&window);
    // Toggling hides only a window in front, so the application must be active first; otherwise
    // the toggle would present the window again.
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    coordinator.toggleMainWindow();
    EXPECT_FALSE(window.isVisible());
    coordinator.toggleMainWindow();
    EXPECT_TRUE(window.isVisible());

    window.showMinimized();
    coordinator.toggleMainWindow(); // minimised: presented, not hidden
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(MainWindowCoordinatorTest, PresentingHonoursAPendingSearchFocusRequest) {
    QMainWindow window;
    auto* field = new QLineEdit(&window);
    window.setCentralWidget(field);
    SearchFocusCoordinator::shared().registerSearchField(field);
    // The focus is asked for while the window is still unseen, so the request has to wait until it
    // is presented.
    SearchFocusCoordinator::shared().requestFocus();
    coordinator.registerWindow(&window);
    coordinator.showMainWindow();
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    EXPECT_FALSE(SearchFocusCoordinator::shared().hasPendingFocusRequest());
}

TEST_F(MainWindowCoordinatorTest, TheDragMonitorFollowsTheAdoptedWindow) {
    QMainWindow first;
    QMainWindow second;
    coordinator.registerWindow(nullptr);
    EXPECT_EQ(monitorsMade, 0);
    coordinator.registerWindow(&first);
    TitlebarDragMonitor* monitor = coordinator.titlebarDragMonitor();
    // Registering the same window again must keep its monitor, while a different window below gets
    // a new one.
    coordinator.registerWindow(&first);
    EXPECT_EQ(monitorsMade, 1);
    EXPECT_EQ(coordinator.titlebarDragMonitor(), monitor);
    coordinator.registerWindow(&second);
    EXPECT_EQ(monitorsMade, 2);
    EXPECT_EQ(coordinator.titlebarDragMonitor()->window(), &second);
    EXPECT_EQ(coordinator.resolvedWindow(), &second);
}

TEST_F(MainWindowCoordinatorTest, ReportsTheWindowGoingOutOfSight) {
    QMainWindow window;
    coordinator.registerWindow(&window);
    QSignalSpy hidden(&coordinator, &MainWindowCoordinator::windowHidden);
    window.show();
    EXPECT_EQ(hidden.size(), 0);
    window.hide();
    EXPECT_EQ(hidden.size(), 1);
}

TEST(AppCommandCoordinatorTest, TheSettingsActionOpensOnlyOnceOnboardingHasCompleted) {
    AppCommandCoordinator commands;
    EXPECT_FALSE(commands.openSettingsAction);
    int opens = 0;
    bool completed = false;
    // The action is installed once and the flag is captured by reference, so the second call sees
    // the change without a new installation.
    commands.installOpenSettingsAction([&] { ++opens; }, [&] { return completed; });
    commands.openSettingsAction();
    EXPECT_EQ(opens, 0);
    completed = true;
    commands.openSettingsAction();
    EXPECT_EQ(opens, 1);
}

} // namespace
} // namespace glimmerdeck::app
