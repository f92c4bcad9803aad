/*
 * Tests the shell's tray icon, its menu and the library notifications the shell listens to. Menus
 * are turned into lists of strings by describe(), so a whole menu is compared in one step, and
 * entries are triggered by their text to see which service they reach. The model tests put a real
 * readiness service behind the shell and follow one download through menu and tooltip together.
 * Other tests cover clicks on the icon, the guard set up from the onboarding setting, the clean-up
 * tasks that notifications start, and the pixels of the drawn icon.
 */
#include "app/shell/ModelReadinessRig.h"
#include "app/shell/ShellRig.h"

#include "app/desktop/NotificationService.h"
#include "app/shell/StatusIcon.h"
#include "library/AppNotifications.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "support/LoggedTempRootTest.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

#include <gtest/gtest.h>

namespace glimmerdeck::app::rigs {
namespace {

using glimmerdeck::test::waitUntil;

class AppShellStatusItemTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void TearDown() override {
        // Drains while the rig is still there, since waiting work may refer to the shell.
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        LoggedTempRootTest::TearDown();
    }

    std::unique_ptr<ShellRig> rig;
};

// One menu entry as a person sees it.
QString describe(const QAction* action) {
    if (action->isSeparator()) return QStringLiteral("---");
    QString text = action->text();
    // toString() gives the portable form by default, so Ctrl+Q reads the same in every locale.
    if (!action->shortcut().isEmpty()) text += QStringLiteral(" [") + action->shortcut().toString() + QLatin1Char(']');
    if (!action->isEnabled()) text += QStringLiteral(" (disabled)");
    if (action->isChecked()) text += QStringLiteral(" (on)");
    // A submenu is described by the same function and joined into its parent's line: "Show in
    // System Tray" holding one ticked, disabled "Always" becomes "Show in System Tray > Always
    // (disabled) (on)".
    if (action->menu()) {
        QStringList entries;
        for (const QAction* sub : action->menu()->actions()) entries.append(describe(sub));
        text += QStringLiteral(" > ") + entries.join(QStringLiteral("; "));
    }
    return text;
}

QStringList describe(const QMenu& menu) {
    QStringList out;
    for (const QAction* action : menu.actions()) out.append(describe(action));
    return out;
}

// One state of the app and the full menu expected for it, in order, in the notation of describe().
struct MenuCase {
    const char* name;
    bool onboardingCompleted;
    bool canCheckForUpdates;
    QStringList entries;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

class StatusMenuCases : public AppShellStatusItemTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(StatusMenuCases, ShowsTheEntriesTheStateAllows) {
    const MenuCase& c = GetParam();
    rig = std::make_unique<ShellRig>(root(), c.canCheckForUpdates);
    rig->onboardingCompleted = c.onboardingCompleted;
    AppShell& shell = rig->build();
    // The enabled state of the update entry hangs on this value, so the menu is not filled before
    // the service has reached the state of the case.
    ASSERT_TRUE(waitUntil([&] { return rig->updateService.canCheckForUpdates() == c.canCheckForUpdates; }));
    // The menu is filled as it is about to show, every time afresh.
    Q_EMIT shell.statusMenu().aboutToShow();
    // Showing the menu a second time must not double the entries or leave an old submenu behind.
    Q_EMIT shell.statusMenu().aboutToShow();
    EXPECT_EQ(describe(shell.statusMenu()), c.entries);
    // QMenu::clear() removes a submenu's entry but does not delete the submenu, so a refill
    // relying on it alone would leave two child menus here.
    EXPECT_EQ(shell.statusMenu().findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 1);
}

const QString alwaysEntry = QStringLiteral("Show in System Tray > Always (disabled) (on)");

// Before onboarding the settings entry is left out altogether, while an updater that cannot check
// keeps its entry, only disabled. Each name becomes part of a test name, so it must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    AppShell, StatusMenuCases,
    ::testing::Values(
        MenuCase{"BeforeOnboarding", false, true,
                 {QStringLiteral("Open Glimmerdeck"), QStringLiteral("---"), QStringLiteral("Check for Updates"),
                  alwaysEntry, QStringLiteral("Quit [Ctrl+Q]")}},
        MenuCase{"AfterOnboarding", true, true,
                 {QStringLiteral("Open Glimmerdeck"), QStringLiteral("---"), QStringLiteral(u"Settings… [Ctrl+,]"),
                  QStringLiteral("Check for Updates"), alwaysEntry, QStringLiteral("Quit [Ctrl+Q]")}},
        MenuCase{"UpdaterCannotCheck", true, false,
                 {QStringLiteral("Open Glimmerdeck"), QStringLiteral("---"), QStringLiteral(u"Settings… [Ctrl+,]"),
                  QStringLiteral("Check for Updates (disabled)"), alwaysEntry, QStringLiteral("Quit [Ctrl+Q]")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppShellStatusItemTest, TheEntriesReachTheirServices) {
    rig = std::make_unique<ShellRig>(root(), true);
    AppShell& shell = rig->build();
    ASSERT_TRUE(waitUntil([&] { return rig->updateService.canCheckForUpdates(); }));
    shell.rebuildStatusMenu();
    // Compares the bare text, without the shortcut that describe() adds. A text that matches no
    // entry does nothing here, and the expectations after the calls then fail.
    const auto trigger = [&](const QString& text) {
        for (QAction* action : shell.statusMenu().actions()) {
            if (action->text() == text) action->trigger();
        }
    };
    trigger(QStringLiteral("Open Glimmerdeck"));
    EXPECT_TRUE(rig->windows.shouldPresentRegisteredWindow()); // no window yet: asked for one
    trigger(QStringLiteral(u"Settings…"));
    trigger(QStringLiteral("Check for Updates"));
    EXPECT_EQ(*rig->updateChecks, 1);
    trigger(QStringLiteral("Quit"));
    // The window request and the update check are noted elsewhere, so the record holds just these
    // two, in the order they were triggered.
    EXPECT_EQ(*rig->record, (QStringList{QStringLiteral("openSettings"), QStringLiteral("requestTermination")}));
}

void triggerEntry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) {
            // Returns right after the trigger, because the entry's handler may refill the menu and
            // delete the actions that the rest of this list points to.
            action->trigger();
            return;
        }
    }
    // A missing entry fails the test here, where its name is known, and not later in a wait that
    // runs out.
    ADD_FAILURE() << "no entry " << text.toStdString();
}

// The shell over a real readiness service with nothing installed and no model hub.
class StatusItemModelsTest : public AppShellStatusItemTest {
protected:
    void TearDown() override {
        // The shell goes before the readiness rig, whose service the download status still refers
        // to. The base class then resets `rig` a second time, which does nothing on an empty
        // pointer.
        glimmerdeck::test::drainBackgroundWork();
        rig.reset();
        readiness.reset();
        AppShellStatusItemTest::TearDown();
    }

    AppShell& build() {
        rig = std::make_unique<ShellRig>(root());
        readiness = std::make_unique<ModelReadinessRig>(paths(), rig->settings);
        readiness->make();
        // The poster gets a bus connection that was never opened, so no notification leaves the
        // test.
        auto notifications = std::make_shared<NotificationService>(
            std::make_shared<platform::LiveNotificationPoster>(QDBusConnection(QStringLiteral("no-bus"))), rig->clock,
            [] { return false; });
        // Set before the shell is built, so that the shell starts out with the download status.
        rig->modelDownloads = std::make_shared<ModelDownloadStatus>(readiness->service, notifications);
        return rig->build();
    }

    std::unique_ptr<ModelReadinessRig> readiness;
};

// Builds a whole expected menu: `before` goes on top and `after` between the separator and the
// settings entry. With only "Download Models…" in `after`, the result is Open, separator, Download
// Models…, Settings…, Check for Updates, Show in System Tray and Quit.
QStringList withModelEntries(QStringList before, const QStringList& after) {
    const QStringList menu{QStringLiteral("Open Glimmerdeck"), QStringLiteral("---"), QStringLiteral(u"Settings… [Ctrl+,]"),
                           QStringLiteral("Check for Updates (disabled)"), alwaysEntry, QStringLiteral("Quit [Ctrl+Q]")};
    // The first two entries are Open and its separator; mid(2) is everything from the settings
    // entry on.
    before += menu.mid(0, 2) + after + menu.mid(2);
    return before;
}

// Takes one download through its states in turn: idle, failed, retried and held at 0 %, at 10 %,
// and finished. Each stage depends on the one before, so the order of the blocks cannot be
// changed.
TEST_F(StatusItemModelsTest, TheDownloadEntryLoadsTheModelsWhileTheTrayFollows) {
    AppShell& shell = build();
    const QString idle = QStringLiteral("Show or hide Glimmerdeck");
    shell.rebuildStatusMenu();
    EXPECT_EQ(describe(shell.statusMenu()), withModelEntries({}, {QStringLiteral(u"Download Models…")}));
    EXPECT_EQ(shell.statusToolTip(), idle);

    // Nothing to download from: the load fails with the service's own words, and the menu changes
    // without being shown again.
    triggerEntry(shell.statusMenu(), QStringLiteral(u"Download Models…"));
    const auto& service = *readiness->service;
    // Waits for both, since the service may have its error before the tooltip has followed. The
    // menu, checked next, is then expected to be up to date too.
    ASSERT_TRUE(waitUntil([&] { return !service.errorMessage().isEmpty() && shell.statusToolTip() == service.errorMessage(); }));
    EXPECT_TRUE(service.errorMessage().contains(
        models::ModelReadinessService::displayName(models::ModelReadinessService::textModelID)))
        << service.errorMessage().toStdString();
    EXPECT_EQ(describe(shell.statusMenu()), withModelEntries({}, {QStringLiteral(u"Retry Model Download…")}));

    // Installed by hand, as the error says how; the retry loads them.
    readiness->installModels(false);
    // Closed before the retry, so that the load stops at the text model. Otherwise the 0 % state
    // could be over before the test looks at it.
    readiness->text.close();
    triggerEntry(shell.statusMenu(), QStringLiteral(u"Retry Model Download…"));
    const QString started = QStringLiteral(u"Downloading models… 0 %");
    ASSERT_TRUE(waitUntil([&] { return readiness->text.isHeld() && shell.statusToolTip() == started; }));
    // While a load runs, the model entries stand at the top of the menu with a separator of their
    // own, and nothing is added in the middle.
    EXPECT_EQ(describe(shell.statusMenu()),
              withModelEntries({started + QStringLiteral(" (disabled)"), QStringLiteral("Stop Model Download"),
                                QStringLiteral("---")},
                               {}));

    // A new percent is written into the entry in place.
    const QPointer<QAction> entry = shell.statusMenu().actions().front();
    // Progress of 0.3 on the text model alone moves the shown total from 0 to 10 %, so this model
    // counts for a third of the whole.
    readiness->service->updateLoadProgress(models::ModelReadinessService::textModelID, std::nullopt, 0.3);
    const QString tenth = QStringLiteral(u"Downloading models… 10 %");
    ASSERT_TRUE(waitUntil([&] { return shell.statusToolTip() == tenth; }));
    // A QPointer becomes null when its action is deleted, so this tells an entry that was changed
    // from one that was replaced, even if the new one had the same address.
    ASSERT_FALSE(entry.isNull());
    EXPECT_EQ(entry->text(), tenth);
    EXPECT_EQ(shell.statusMenu().actions().front(), entry.data());

    readiness->text.open();
    ASSERT_TRUE(waitUntil([&] { return readiness->service->isReady() && shell.statusToolTip() == idle; }));
    EXPECT_EQ(describe(shell.statusMenu()), withModelEntries({}, {}));
    // Two loads were asked for but only one preload was counted: the failed attempt did not get as
    // far as the text model.
    EXPECT_EQ(readiness->text.preloads, 1);
}

TEST_F(AppShellStatusItemTest, APlainClickTogglesTheWindowAndOthersDoNot) {
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build();
    QMainWindow window;
    rig->windows.registerWindow(&window);
    rig->windows.showMainWindow();
    // The first plain click is meant to meet a window in front and hide it, so the test waits
    // until the application is active.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    for (const auto reason : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick}) {
        shell.handleStatusItemInteraction(reason);
        // Checked after each reason, so that two wrong toggles cannot cancel each other out.
        EXPECT_TRUE(window.isVisible());
    }
    shell.handleStatusItemInteraction(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(window.isVisible());
    shell.handleStatusItemInteraction(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppShellStatusItemTest, WithoutATrayOneLineSaysSo) {
    rig = std::make_unique<ShellRig>(root());
    AppShell& shell = rig->build();
    // The test means something only without a tray, so it stops here if the platform offers one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    shell.installStatusItem();
    EXPECT_EQ(shell.statusItem(), nullptr);
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("No system tray — the app has no status item")});
}

TEST_F(AppShellStatusItemTest, TheGuardFollowsTheOnboardingSetting) {
    // No value, false and true: a setting that was never written has to count as not completed,
    // just like false.
    for (const std::optional<bool> completed : {std::optional<bool>(), std::optional<bool>(false), std::optional<bool>(true)}) {
        rig = std::make_unique<ShellRig>(root());
        // Removed first, so that the case without a value has none, whatever the rig put there.
        rig->settings->remove(QStringLiteral("hasCompletedOnboarding"));
        if (completed) rig->settings->setBool(QStringLiteral("hasCompletedOnboarding"), *completed);
        rig->build().configureAppleScriptGuard();
        const bool done = completed.value_or(false);
        EXPECT_EQ(*rig->record, QStringList{done ? QStringLiteral("configureGuard true") : QStringLiteral("configureGuard false")});
        // The log runs on through all rounds, so only its last line belongs to this one. The
        // record comes new with each rig and can be compared whole.
        EXPECT_EQ(logMessages().last(),
                  done ? QStringLiteral(u"🎯 Onboarding already completed - AppleScript guard deferred to OnboardingService")
                       : QStringLiteral(u"🎯 Onboarding not completed - AppleScript blocked until onboarding finishes"));
    }
}

// A notification with its payload and the clean-up calls expected from it; an empty list means
// that it has to be ignored.
struct LibraryNotificationCase {
    const char* name;
    QString notification;
    QVariantMap userInfo;
    QStringList cleanups;
};

void PrintTo(const LibraryNotificationCase& c, std::ostream* out) { *out << c.name; }

class LibraryNotificationCases : public AppShellStatusItemTest,
                                 public ::testing::WithParamInterface<LibraryNotificationCase> {};

TEST_P(LibraryNotificationCases, StartAMaintenanceTaskOnlyForWellFormedUserInfo) {
    const LibraryNotificationCase& c = GetParam();
    rig = std::make_unique<ShellRig>(root());
    rig->library.folders = {QStringLiteral("/pics/a"), QStringLiteral("/pics/b")};
    AppShell& shell = rig->build();
    shell.installLibraryObservers();
    rig->center.post(c.notification, c.userInfo);
    // Checked without a wait, so the task must be registered by the time post() returns. After the
    // drain the count has to be back at zero, which shows that finished tasks are dropped.
    EXPECT_EQ(shell.observerMaintenanceTaskCount(), c.cleanups.size());
    glimmerdeck::test::drainBackgroundWork();
    EXPECT_EQ(*rig->record, c.cleanups);
    EXPECT_EQ(shell.observerMaintenanceTaskCount(), 0);
}

// A payload of the wrong type is treated like a missing one. QVariant would willingly turn the
// number 7 into the string "7", so the type itself has to be tested or a clean-up would start for
// a folder of that name. The removed ids go in as a set, which has no fixed order, and are
// expected sorted as "a,b".
INSTANTIATE_TEST_SUITE_P(
    AppShell, LibraryNotificationCases,
    ::testing::Values(
        LibraryNotificationCase{"MissingFolder", library::AppNotification::watchedFolderMissing,
                                {{QStringLiteral("path"), QStringLiteral("/pics/gone")}},
                                {QStringLiteral("cleanupMissingFolderCache /pics/gone | /pics/a,/pics/b")}},
        LibraryNotificationCase{"MissingFolderWithoutAString", library::AppNotification::watchedFolderMissing,
                                {{QStringLiteral("path"), 7}}, {}},
        LibraryNotificationCase{"MissingFolderWithoutPath", library::AppNotification::watchedFolderMissing, {}, {}},
        LibraryNotificationCase{"RemovedAssets", library::AppNotification::folderAssetsRemoved,
                                {{QStringLiteral("removedIds"),
                                  QVariant::fromValue(QSet<QString>{QStringLiteral("b"), QStringLiteral("a")})}},
                                {QStringLiteral("cleanupRemovedAssetIDs a,b")}},
        LibraryNotificationCase{"RemovedAssetsAsAList", library::AppNotification::folderAssetsRemoved,
                                {{QStringLiteral("removedIds"), QStringList{QStringLiteral("a")}}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A panel thickness and the side of the square icon expected for it. The cases fit the thickness
// less 6 with a floor of 14: 22 gives 16 and 44 gives 38, while 18 gives 14 and not 12.
struct IconCase {
    qreal panelThickness;
    int side;
};

TEST(StatusIconTest, BracketsTheCornersAroundAnEmptyMiddle) {
    for (const IconCase c : {IconCase{18, 14}, IconCase{20, 14}, IconCase{22, 16}, IconCase{44, 38}}) {
        const QImage icon = drawStatusIcon(c.panelThickness, Qt::black);
        ASSERT_EQ(icon.size(), QSize(c.side, c.side)) << c.panelThickness;
        // The probes scale with the icon. For a side of 16 the inset is 1.92, cut to `near` = 1,
        // and `far` = 16 - 1 - 1 = 14, the same distance from the opposite edge.
        const qreal inset = 0.12 * c.side;
        const int near = static_cast<int>(inset);
        const int far = c.side - 1 - near;
        // Every corner carries a stroke; the middle of each edge and the window of the body do not.
        for (const QPoint corner : {QPoint(near, near), QPoint(far, near), QPoint(near, far), QPoint(far, far)})
            EXPECT_GT(qAlpha(icon.pixel(corner)), 0) << c.panelThickness;
        // With a side of 16 this is 8, so the edge probes are (8, 1), (1, 8), (8, 14) and (14, 8).
        // They must be clear, or the four corners would have run together into a frame.
        const int middle = c.side / 2;
        for (const QPoint edge : {QPoint(middle, near), QPoint(near, middle), QPoint(middle, far), QPoint(far, middle)})
            EXPECT_EQ(qAlpha(icon.pixel(edge)), 0) << c.panelThickness;
        EXPECT_EQ(qAlpha(icon.pixel(middle, middle)), 0) << c.panelThickness;
        // The left outline of the body, which is 0.34 of the side wide and centred. For a side of
        // 16 that is (16 - 5.44) / 2 = 5.28, so column 5 at half height must be painted, while
        // column 8 is clear.
        EXPECT_GT(qAlpha(icon.pixel(static_cast<int>((c.side - 0.34 * c.side) / 2), middle)), 0) << c.panelThickness;
    }
}

} // namespace
} // namespace glimmerdeck::app::rigs
