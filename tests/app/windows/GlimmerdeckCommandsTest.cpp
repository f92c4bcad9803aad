// The menu bar's commands: the app's menu and File menu call what they name, Settings… shows only
// once set-up is complete, the update items follow the updater, and the Library's items publish window
// commands, each choice a new version, while Escape and Delete typed in the window publish nothing.
#include "app/desktop/InertSoftwareUpdater.h"
#include "app/desktop/UpdateService.h"
#include "app/windows/GlimmerdeckAppCommands.h"
#include "app/windows/GlimmerdeckLibraryCommands.h"

#include "ui/models/AppCommandRouter.h"
#include "ui/models/MainWindowCommand.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// An updater whose two flags the test sets.
class ScriptedUpdater final : public SoftwareUpdater {
public:
    std::optional<QString> unavailableReason() const override { return unavailable; }
    bool canCheckForUpdates() const override { return canCheck; }
    // Keeps the observer so that a test can call it by hand; setting canCheck alone tells nobody.
    // The returned observation is empty, so letting go of it does not clear the stored observer.
    Observation observeCanCheckForUpdates(FlagObserver changed) override {
        canCheckChanged = std::move(changed);
        return {};
    }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override { automatic = value; }
    // Drops its observer, so a change of this flag is seen only by whoever asks for it again.
    Observation observeAutomaticallyChecksForUpdates(FlagObserver) override { return {}; }
    void checkForUpdates() override { ++checks; }

    std::optional<QString> unavailable;
    // The starting values matter to the tests: the check item begins disabled, the automatic item
    // begins checked.
    bool canCheck = false;
    bool automatic = true;
    int checks = 0;
    FlagObserver canCheckChanged;
};

class GlimmerdeckCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { startUpdates(std::nullopt); }

    // Has to run before install, which hands the menus a raw pointer to the current service. A
    // second call replaces both the service and the updater made in SetUp.
    void startUpdates(std::optional<QString> unavailable) {
        auto made = std::make_unique<ScriptedUpdater>();
        made->unavailable = std::move(unavailable);
        // The pointer is taken before ownership moves into the service, and is valid for as long
        // as that service lives. The factory captures the local by reference and empties it, so
        // this relies on the service calling it once, during construction.
        updater = made.get();
        updates = std::make_unique<UpdateService>([&made] { return std::move(made); });
    }

    // Fills the window's menu bar the way the app does, with closures that count or record. They
    // capture the fixture and read its fields when called, so a test can change onboarded after
    // the menus are built.
    void install(bool withSettings) {
        GlimmerdeckAppCommands::install(
            *window.menuBar(),
            {.showMainWindow = [this] { ++shows; },
             .openURL = [this](const QUrl& url) { opened.append(url); },
             .updateService = updates.get(),
             .isOnboardingCompleted = [this] { return onboarded; },
             .openSettings = withSettings ? std::function<void()>([this] { ++settingsOpened; }) : std::function<void()>(),
             .observeOnboardingCompleted =
                 [this](QObject*, std::function<void()> changed) { onboardingChanged = std::move(changed); },
             .quit = [this] { ++quits; },
             .releaseNotesURL = QUrl(QStringLiteral("https://notes.example/release-notes")),
             .version = QStringLiteral("0.1.0 (abc1234)")});
        // The Library menu goes into the same menu bar and publishes through the fixture's router.
        GlimmerdeckLibraryCommands::install(*window.menuBar(), router);
    }
    // Finds a menu by its object name, not its title, and gives null if there is none.
    QMenu* menu(const char* name) const { return window.menuBar()->findChild<QMenu*>(QString::fromLatin1(name)); }
    static QStringList titles(const QMenu& menu) {
        QStringList shown;
        // Separators become "-", so an expected list fixes the grouping of the items as well as
        // their order.
        for (const QAction* action : menu.actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return shown;
    }
    // Needs the exact title and returns the first match, or null. The test without a settings
    // window uses the null to show that the item is absent.
    static QAction* action(const QMenu& menu, const QString& title) {
        for (QAction* candidate : menu.actions())
            if (candidate->text() == title) return candidate;
        return nullptr;
    }

    QMainWindow window;
    ScriptedUpdater* updater = nullptr;
    std::unique_ptr<UpdateService> updates;
    ui::AppCommandRouter router;
    bool onboarded = false;
    std::function<void()> onboardingChanged;
    int shows = 0, settingsOpened = 0, quits = 0;
    QList<QUrl> opened;
};

TEST_F(GlimmerdeckCommandsTest, TheAppAndFileMenusCallWhatTheyName) {
    install(true);
    QMenu* app = menu("appMenu");
    QMenu* file = menu("fileMenu");
    ASSERT_TRUE(app && file);
    EXPECT_EQ(titles(*app), (QStringList{QStringLiteral("About Glimmerdeck"), QStringLiteral("What\u2019s New"),
                                         QStringLiteral("Check for Updates"), QStringLiteral("Automatically Check for Updates"),
                                         QStringLiteral("-"), QStringLiteral("Settings\u2026"), QStringLiteral("-"),
                                         QStringLiteral("Quit Glimmerdeck")}));
    EXPECT_EQ(titles(*file), QStringList{QStringLiteral("Open Glimmerdeck")});

    action(*file, QStringLiteral("Open Glimmerdeck"))->trigger();
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(action(*file, QStringLiteral("Open Glimmerdeck"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    action(*app, QStringLiteral("What\u2019s New"))->trigger();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://notes.example/release-notes"))});
    QAction* quit = action(*app, QStringLiteral("Quit Glimmerdeck"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // With this context the shortcut works from any of the application's windows, not just the one
    // that holds the menu bar.
    EXPECT_EQ(quit->shortcutContext(), Qt::ApplicationShortcut);
    quit->trigger();
    EXPECT_EQ(quits, 1);

    // Settings… is offered from the moment set-up completes, and opens nothing before.
    QAction* settings = action(*app, QStringLiteral("Settings\u2026"));
    EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_FALSE(settings->isVisible());
    settings->trigger();
    EXPECT_EQ(settingsOpened, 0);
    onboarded = true;
    // Only the flag has changed and the observer has not been called, so it is the menu's own
    // opening signal that makes it ask again.
    Q_EMIT app->aboutToShow();
    EXPECT_TRUE(settings->isVisible());
    settings->trigger();
    EXPECT_EQ(settingsOpened, 1);
}

// The counterpart of the check above: here the menu never opens and the observer alone brings the
// change. It matters for the shortcut, which has to work before anyone has looked at the menu.
TEST_F(GlimmerdeckCommandsTest, SettingsAndItsShortcutFollowTheEndOfSetUpWithoutTheMenuOpening) {
    install(true);
    QAction* settings = action(*menu("appMenu"), QStringLiteral("Settings\u2026"));
    ASSERT_TRUE(onboardingChanged);
    EXPECT_FALSE(settings->isEnabled());
    onboarded = true;
    onboardingChanged();
    EXPECT_TRUE(settings->isVisible());
    // A hidden action is disabled, and so is its shortcut.
    EXPECT_TRUE(settings->isEnabled());
    // The item follows in both directions, so it cannot simply be switched on once and left.
    onboarded = false;
    onboardingChanged();
    EXPECT_FALSE(settings->isVisible());
}

TEST_F(GlimmerdeckCommandsTest, WithoutASettingsWindowThereIsNoSettingsItem) {
    // Set-up counts as complete here, so the missing item can only come from the empty
    // openSettings function.
    onboarded = true;
    install(false);
    EXPECT_EQ(action(*menu("appMenu"), QStringLiteral("Settings\u2026")), nullptr);
}

TEST_F(GlimmerdeckCommandsTest, TheUpdateItemsFollowTheUpdater) {
    install(false);
    QMenu* app = menu("appMenu");
    QAction* check = action(*app, QStringLiteral("Check for Updates"));
    QAction* automatic = action(*app, QStringLiteral("Automatically Check for Updates"));
    EXPECT_FALSE(check->isEnabled());
    ASSERT_TRUE(updater->canCheckChanged);
    // The flag is set before the observer is called, so the passed value and a fresh question to
    // the updater agree whichever one is used.
    updater->canCheck = true;
    updater->canCheckChanged(true);
    // Waits because the change may reach the action through the event loop and not within the call
    // above.
    ASSERT_TRUE(QTest::qWaitFor([&] { return check->isEnabled(); }));
    check->trigger();
    EXPECT_EQ(updater->checks, 1);

    EXPECT_TRUE(automatic->isChecked());
    // Triggering a checkable action flips it, here from on to off. The two checks follow the new
    // value through the service into the updater.
    automatic->trigger();
    EXPECT_FALSE(updates->automaticallyChecksForUpdates());
    EXPECT_FALSE(updater->automatic);
}

// This build's updater: automatic checks are neither offered nor shown as on, the kept choice stays.
TEST_F(GlimmerdeckCommandsTest, WithoutAnUpdaterNoUpdateItemIsOffered) {
    // Replaces the updater from SetUp with one that gives a reason for being unavailable, before
    // install takes its pointer to the service.
    startUpdates(InertSoftwareUpdater::unavailableText);
    install(false);
    QMenu* app = menu("appMenu");
    QAction* check = action(*app, QStringLiteral("Check for Updates"));
    QAction* automatic = action(*app, QStringLiteral("Automatically Check for Updates"));
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(automatic->isEnabled());
    // The item shows off while the service and the updater both still say on. What is displayed
    // therefore must not be written back as the user's choice.
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_TRUE(updates->automaticallyChecksForUpdates());
    EXPECT_TRUE(updater->automatic);
}

TEST_F(GlimmerdeckCommandsTest, LibraryItemsPublishANewCommandEachTimeAndItsKeysStayOutOfTheWindow) {
    install(false);
    QMenu* library = menu("libraryMenu");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(titles(*library), (QStringList{QStringLiteral("Refresh Visible Screenshots"), QStringLiteral("-"),
                                             QStringLiteral("Deselect Screenshots or Close Panel"),
                                             QStringLiteral("Delete Selection or Open Screenshot")}));
    // Pairs each title with the command it must publish, so two items wired the wrong way round
    // would fail.
    struct Case {
        const char* title;
        ui::MainWindowCommand command;
    };
    const Case cases[] = {
        {"Refresh Visible Screenshots", ui::MainWindowCommand::refreshVisibleScreenshots()},
        {"Deselect Screenshots or Close Panel", ui::MainWindowCommand::cancelCurrentContext()},
        {"Delete Selection or Open Screenshot", ui::MainWindowCommand::deleteCurrentContext()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QAction* item = action(*library, QString::fromLatin1(c.title));
        const auto before = router.mainWindowCommandVersion();
        // Triggered twice on purpose: the command stays the same but the version goes up by two,
        // say from 4 to 6. A reader that compares versions can thus tell a repeated choice from no
        // choice at all.
        item->trigger();
        item->trigger();
        EXPECT_EQ(router.mainWindowCommandVersion(), before + 2);
        EXPECT_EQ(router.latestMainWindowCommand(), c.command);
    }

    window.show();
    // Key events and shortcuts need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto before = router.mainWindowCommandVersion();
    QTest::keyClick(&window, Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Delete);
    // Two of the Library's items cancel and delete, yet the plain keys must not reach them from
    // the window.
    EXPECT_EQ(router.mainWindowCommandVersion(), before);
    // The control for the check above: Ctrl+R does publish, so the silence after Escape and Delete
    // is not due to keys that never arrived.
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(router.mainWindowCommandVersion(), before + 1);
    EXPECT_EQ(router.latestMainWindowCommand(), ui::MainWindowCommand::refreshVisibleScreenshots());
}

} // namespace
} // namespace glimmerdeck::app
