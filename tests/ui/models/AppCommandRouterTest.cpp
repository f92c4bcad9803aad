/*
 * Checks that a router keeps only the newest main window command and a version that counts
 * publications. A subscriber can therefore react to the version even when the command repeats, and
 * read the command from inside that notification. Signal spies count the two notifications
 * separately.
 */
#include "ui/models/AppCommandRouter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

TEST(AppCommandRouterTest, StartsWithoutCommandAtVersionZero) {
    AppCommandRouter router;
    EXPECT_FALSE(router.latestMainWindowCommand().has_value());
    EXPECT_EQ(router.mainWindowCommandVersion(), 0u);
}

TEST(AppCommandRouterTest, SameCommandTwiceRaisesVersionTwiceAndNotifiesOnlyTheVersionTheSecondTime) {
    AppCommandRouter router;
    QSignalSpy commandSpy(&router, &AppCommandRouter::latestMainWindowCommandChanged);
    QSignalSpy versionSpy(&router, &AppCommandRouter::mainWindowCommandVersionChanged);

    router.publish(MainWindowCommand::openScreenshot(QStringLiteral("ABC")));
    EXPECT_EQ(commandSpy.count(), 1);
    EXPECT_EQ(versionSpy.count(), 1);
    // An equal command leaves the stored value alone, so only the version tells a view that the
    // user asked again.
    router.publish(MainWindowCommand::openScreenshot(QStringLiteral("ABC")));
    EXPECT_EQ(commandSpy.count(), 1);
    EXPECT_EQ(versionSpy.count(), 2);
    EXPECT_EQ(router.mainWindowCommandVersion(), 2u);
    EXPECT_EQ(router.latestMainWindowCommand(), MainWindowCommand::openScreenshot(QStringLiteral("ABC")));

    router.publish(MainWindowCommand::openScreenshot(QStringLiteral("abc")));
    EXPECT_EQ(commandSpy.count(), 2) << "ids compare as exact strings";
}

TEST(AppCommandRouterTest, CommandIsStoredBeforeTheVersionIsNotified) {
    AppCommandRouter router;
    std::optional<MainWindowCommand> seen;
    // The router is also the receiver, so on one thread the lambda runs inside publish(): `seen`
    // catches the state at the moment of the signal, not after it.
    QObject::connect(&router, &AppCommandRouter::mainWindowCommandVersionChanged, &router,
                     [&] { seen = router.latestMainWindowCommand(); });
    router.publish(MainWindowCommand::deleteCurrentContext());
    EXPECT_EQ(seen, MainWindowCommand::deleteCurrentContext());
}

// The version still counts all three, so a late reader can see that commands passed but can get
// only the last.
TEST(AppCommandRouterTest, CommandsPublishedBeforeAnyoneLooksLeaveOnlyTheLatest) {
    AppCommandRouter router;
    router.publish(MainWindowCommand::cancelCurrentContext());
    router.publish(MainWindowCommand::refreshVisibleScreenshots());
    router.publish(MainWindowCommand::selectAllScreenshots());
    EXPECT_EQ(router.mainWindowCommandVersion(), 3u);
    EXPECT_EQ(router.latestMainWindowCommand(), MainWindowCommand::selectAllScreenshots());
}

// The first two pairs carry no id and differ by kind alone; the last has one kind and differs by
// id.
TEST(MainWindowCommandTest, EqualOnlyForTheSameKindAndId) {
    EXPECT_EQ(MainWindowCommand::cancelCurrentContext(), MainWindowCommand::cancelCurrentContext());
    EXPECT_NE(MainWindowCommand::cancelCurrentContext(), MainWindowCommand::deleteCurrentContext());
    EXPECT_NE(MainWindowCommand::openScreenshot(QStringLiteral("A")), MainWindowCommand::openScreenshot(QStringLiteral("B")));
}

} // namespace
} // namespace glimmerdeck::ui
