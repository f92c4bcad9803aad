// The first run's assistants step over both clients' real install services on files under a temporary
// root and a real assistant server on loopback: which rows show and with which dividers, the status
// each configuration gives, that connecting turns the server on and starts it before the client's
// configuration is written, that a server that does not start leaves the client alone and says so,
// the Claude Desktop download page, and that the presence lookup stays off the main thread.
#include "ui/onboarding/AssistantsStepView.h"

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ServerController.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/assistant/RecordingNotificationPoster.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/assistants/InstallActionButton.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/HairlineDivider.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace glimmerdeck::ui {
namespace {

using assistant::ClaudeDesktopInstallService;
using assistant::CodexDesktopInstallService;
using assistant::ServerController;
using ::glimmerdeck::test::waitUntil;
using RowStatus = AssistantsStepView::RowStatus;

class AssistantsStepViewTest : public ::glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // A fresh set-up: no "assistantServerEnabled", so the server starts off.
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        bridgeFolder = path(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(bridgeFolder));
        writeFile(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"), "#!/bin/sh\nexit 0\n");
        // A newly written file is not executable, so the permission is added explicitly.
        ASSERT_TRUE(QFile::setPermissions(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        home = path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // This folder stays empty and becomes the whole PATH below, so no codex command is found
        // through it.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
        launcherPath = assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(home);
        claudeConfig = path(QStringLiteral("config/Claude/claude_desktop_config.json"));
        // Lies under the HOME given in the environment below, which is how a test makes Codex
        // present or absent by writing or removing one file.
        codexConfig = home + QStringLiteral("/.codex/config.toml");
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")));
        // A codex found outside the temporary tree would add a row in the cases that expect none,
        // so set-up stops here with a clear message.
        ASSERT_FALSE(CodexDesktopInstallService::isCodexInstalled(environment)) << "a codex in the system's folders";
    }
    void TearDown() override {
        // The view goes first because it holds raw pointers to both services and the server.
        view.reset();
        // The server is null when a test ended before makeServices. Otherwise it is stopped while
        // it still exists, and background work is drained before the services and the server are
        // destroyed.
        if (server) blockingWait(server->stopServer());
        ::glimmerdeck::test::drainBackgroundWork();
        claude.reset();
        codex.reset();
        server.reset();
        ::glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    // Creates the parent folders and replaces earlier content. A failed ASSERT leaves just this
    // helper, so the calling test runs on with a failure recorded.
    static void writeFile(const QString& file, const QByteArray& content) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
    }
    // Gives a Codex configuration whose Glimmerdeck server table names the command. With
    // launcherPath the row reads as connected, and with some other path as needing an update.
    static QByteArray codexTableNaming(const QString& command) {
        return "[mcp_servers.Glimmerdeck]\ncommand = \"" + command.toUtf8() + "\"\nargs = []\n";
    }

    // `startable` false: no listener can be made, so the server refuses to start.
    void makeServices(bool claudeInstalled = true, bool startable = true) {
        // Built before the services. The tool list is empty because these tests look at the
        // server's starting and stopping and not at its tools.
        server = std::make_unique<ServerController>(
            std::vector<assistant::MCPToolRegistry::ServiceTools>{},
            ServerController::Dependencies{
                settings, std::make_shared<assistant::test::RecordingNotificationPoster>(),
                assistant::ServerNetworkManager::Dependencies{
                    Clock::system(), assistant::MCPProtocolSession::factory(),
                    assistant::MCPEndpointFile(
                        mcp::MCPEndpointLocation(path(QStringLiteral("share/Glimmerdeck")).toStdString())),
                    [startable]() -> std::unique_ptr<assistant::NetworkDiscoveryManager> {
                        // Thrown from the factory that should make the listener, so the start
                        // fails in the same way on any machine, without a port having to be
                        // occupied.
                        if (!startable) throw std::runtime_error("no listener here");
                        assistant::NetworkDiscoveryManager::Options options;
                        // Keeps the test server from announcing itself on the network.
                        options.advertise = false;
                        return std::make_unique<assistant::NetworkDiscoveryManager>(std::move(options));
                    }}});
        // Waits for the server to finish its initial configuration, so that tests see a settled
        // status and stored setting before they click anything.
        blockingWait(TaskHandle::finished(server->configurationTask()));

        ClaudeDesktopInstallService::Dependencies claudeDependencies;
        claudeDependencies.settings = settings;
        claudeDependencies.defaultConfigPath = claudeConfig;
        claudeDependencies.launcherPath = launcherPath;
        claudeDependencies.installLauncher = [this] {
            (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
        };
        // The service's own answer, kept apart from the one the view's lookup gets in showView. A
        // test can let the two differ, so that a row shows for a client the service does not find.
        claudeDependencies.isClaudeDesktopInstalled = [claudeInstalled] { return claudeInstalled; };
        claudeDependencies.promptsForKeyWindow = [this] { return prompts.handle(); };
        claude = std::make_unique<ClaudeDesktopInstallService>(ClaudeDesktopInstallService::RuntimeMode::live,
                                                               std::move(claudeDependencies));
        codex = std::make_unique<CodexDesktopInstallService>(
            CodexDesktopInstallService::RuntimeMode::live,
            CodexDesktopInstallService::Dependencies{
                settings, codexConfig, launcherPath,
                [this] { return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder); },
                [this] { return prompts.handle(); }});
        // Both states are read from disk here. A configuration written later is unknown to its
        // service until the next refresh.
        blockingWait(claude->refreshState());
        blockingWait(codex->refreshState());
    }

    // Shows the step with Claude Desktop present or not (Codex is present when its files say so) and
    // waits for the lookup.
    void showView(bool claudePresent) {
        // Call makeServices first, since the view takes raw pointers to what that made. Calling
        // this again replaces the view, so row pointers from an earlier call are no longer valid.
        AssistantsStepView::Dependencies dependencies;
        // Records the address in place of opening a browser.
        dependencies.workspaceActions.open = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        dependencies.claude = claude.get();
        dependencies.codex = codex.get();
        dependencies.server = server.get();
        dependencies.userDefaults = settings;
        dependencies.clock = Clock::system();
        dependencies.isClaudeDesktopInstalled = [this, claudePresent] {
            // Counts a lookup made on the main thread without failing at once, because the lookup
            // is expected to run elsewhere. The presence test checks the counter at its end.
            if (QThread::currentThread() == mainThread) ++mainThreadLookups;
            return claudePresent;
        };
        dependencies.environment = environment;
        view = std::make_unique<AssistantsStepView>(std::move(dependencies));
        // Connected before show(), so that the signal sent once the lookup has answered is not
        // missed. After the wait the rows can be read.
        QSignalSpy rows(view.get(), &AssistantsStepView::rowsChanged);
        view->resize(560, 300);
        view->show();
        ASSERT_TRUE(waitUntil([&] { return rows.count() > 0; }));
    }

    // Finds the parts by object name and does not test for null, so the row must exist and the
    // names must match those the view sets.
    static QString statusOf(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("status"))->text(); }
    static InstallActionButton* buttonOf(QWidget* row) {
        return row->findChild<InstallActionButton*>(QStringLiteral("connect"));
    }
    // isVisibleTo(row) asks whether the part would show if its row did, so the answer does not
    // depend on the state of the window around it.
    static bool showsDone(QWidget* row) { return row->findChild<QWidget*>(QStringLiteral("done"))->isVisibleTo(row); }
    static bool showsSpinner(QWidget* row) {
        return row->findChild<ActivitySpinner*>(QStringLiteral("connecting"))->isVisibleTo(row);
    }
    // HairlineDivider has no meta-object of its own, so it is told apart by its type.
    int dividers() const {
        // Looks at direct children alone, so a divider nested inside a row would not be counted.
        const QList<QWidget*> children = view->list()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        return int(std::count_if(children.begin(), children.end(),
                                 [](QWidget* child) { return dynamic_cast<HairlineDivider*>(child) != nullptr; }));
    }

    std::shared_ptr<Settings> settings;
    QString bridgeFolder;
    QString home;
    QString launcherPath;
    QString claudeConfig;
    QString codexConfig;
    // Starts out empty and gets just HOME and PATH, so nothing from the machine's own environment
    // reaches the view's lookup.
    QProcessEnvironment environment;
    ::glimmerdeck::test::ScriptedConfigurationPrompts prompts;
    std::unique_ptr<ServerController> server;
    std::unique_ptr<ClaudeDesktopInstallService> claude;
    std::unique_ptr<CodexDesktopInstallService> codex;
    std::unique_ptr<AssistantsStepView> view;
    std::vector<QUrl> opened;
    // Taken when the fixture is built, on the thread that runs the test.
    QThread* const mainThread = QThread::currentThread();
    // Atomic because the lookup that may raise it is meant to run on another thread than the one
    // that reads it.
    std::atomic<int> mainThreadLookups = 0;
};

// The claude flag is what the view's lookup answers, while the codex flag decides whether a
// configuration file is written.
struct AssistantsPresenceCase {
    const char* label;
    bool claude;
    bool codex;
    int rows;
    int dividers;
};

TEST_F(AssistantsStepViewTest, TheRowsShownFollowTheClientsHereWithADividerOnlyBetweenTwo) {
    const AssistantsPresenceCase cases[] = {
        {"only Claude Desktop", true, false, 1, 0},
        {"only Codex, by its configuration alone", false, true, 1, 0},
        {"both", true, true, 2, 1},
    };
    makeServices();
    for (const AssistantsPresenceCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The services and the folders are shared by the cases, so a file left by the case before
        // would keep Codex present.
        QFile::remove(codexConfig);
        if (c.codex) writeFile(codexConfig, "model = \"o3\"\n");
        showView(c.claude);
        EXPECT_EQ(view->claudeRow() != nullptr, c.claude);
        EXPECT_EQ(view->codexRow() != nullptr, c.codex);
        EXPECT_EQ(view->list()->rowCount(), c.rows);
        EXPECT_EQ(dividers(), c.dividers);
        if (c.claude) {
            EXPECT_EQ(view->claudeRow()->accessibleName(), QStringLiteral("Claude Desktop, Not connected"));
        }
        EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("note"))->text(),
                  QStringLiteral("Only apps installed on this computer are listed. Set up others later in Settings › Assistants."));
    }
    // Checked after the loop, so it covers the lookups of the three views together.
    EXPECT_EQ(mainThreadLookups, 0);
}

TEST(AssistantsStepRowStatusTest, TheInstallStateGivesTheRowStatus) {
    using ClaudeState = ClaudeDesktopInstallState;
    using CodexState = CodexDesktopInstallState;
    EXPECT_EQ(AssistantsStepView::rowStatus(ClaudeState::configured(true)), RowStatus::connected);
    EXPECT_EQ(AssistantsStepView::rowStatus(ClaudeState::configured(false)), RowStatus::needsUpdate);
    EXPECT_EQ(AssistantsStepView::rowStatus(ClaudeState::notConfigured()), RowStatus::notConnected);
    // A client that is not installed reads the same as one not configured. The row then still
    // offers "Connect", which leads to the download page.
    EXPECT_EQ(AssistantsStepView::rowStatus(ClaudeState::claudeNotInstalled()), RowStatus::notConnected);
    EXPECT_EQ(AssistantsStepView::rowStatus(CodexState::configured(true)), RowStatus::connected);
    EXPECT_EQ(AssistantsStepView::rowStatus(CodexState::configured(false)), RowStatus::needsUpdate);
    EXPECT_EQ(AssistantsStepView::rowStatus(CodexState::notConfigured()), RowStatus::notConnected);
}

struct AssistantsConfigurationCase {
    const char* label;
    // What the Codex configuration names; none: no server table.
    std::optional<const char*> command;
    const char* status;
    bool done;
    // Null when the row should show no button, as for a connected client.
    const char* button;
};

TEST_F(AssistantsStepViewTest, EachConfigurationShowsItsStatusAndControlAfterTheRefreshOnDisplay) {
    makeServices();
    const AssistantsConfigurationCase cases[] = {
        {"not configured", std::nullopt, "Not connected", false, "Connect"},
        {"configured, current launcher", "launcher", "Connected", true, nullptr},
        {"configured, stale launcher", "/opt/old/glimmerdeck-mcp", "Needs updating", false, "Update"},
    };
    (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    for (const AssistantsConfigurationCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The word "launcher" stands for launcherPath, which is known only at run time. With no
        // command the result is an empty string that the next line does not use.
        const QString command = c.command && QByteArray(*c.command) == "launcher" ? launcherPath
                                                                                    : QString::fromUtf8(c.command.value_or(""));
        // Written after makeServices has read the state, so the expected status can appear only if
        // showing the view refreshes the service.
        writeFile(codexConfig, c.command ? codexTableNaming(command) : QByteArray("model = \"o3\"\n"));
        showView(false);
        // The refresh on display reads the file written just now.
        ASSERT_TRUE(waitUntil([&] { return statusOf(view->codexRow()) == QString::fromLatin1(c.status); }));
        EXPECT_EQ(showsDone(view->codexRow()), c.done);
        EXPECT_EQ(buttonOf(view->codexRow())->isVisibleTo(view->codexRow()), c.button != nullptr);
        if (c.button) {
            EXPECT_EQ(buttonOf(view->codexRow())->title(), QString::fromLatin1(c.button));
            // The button's title alone would not say which client it acts on, so its accessible
            // name adds it, as in "Connect Codex".
            EXPECT_EQ(buttonOf(view->codexRow())->button()->accessibleName(),
                      QString::fromLatin1(c.button) + QStringLiteral(" Codex"));
        }
    }
}

TEST_F(AssistantsStepViewTest, ConnectStoresTheServerAsOnStartsItAndOnlyThenWritesTheConfiguration) {
    makeServices();
    ASSERT_EQ(server->status(), ServerController::Status::stopped);
    // boolValue gives an optional, and an empty one does not equal false. This passes only when a
    // value of false is reported.
    ASSERT_EQ(settings->boolValue(QStringLiteral("assistantServerEnabled")), false);
    writeFile(codexConfig, "model = \"o3\"\n");
    showView(false);
    QWidget* row = view->codexRow();
    ASSERT_NE(row, nullptr);

    // What held when the client's flow asked its question, before writing anything.
    std::optional<bool> enabledAtInstall;
    std::optional<ServerController::Status> statusAtInstall;
    ::glimmerdeck::test::TestGate answer;
    // Holds the flow at its question until answer.open(), which gives the test time to look at the
    // state in between. Without it the installation could finish before the checks below.
    prompts.alertGate = &answer;
    prompts.onAlert = [&](const assistant::ConfigurationPrompts::Alert&) {
        enabledAtInstall = settings->boolValue(QStringLiteral("assistantServerEnabled"));
        statusAtInstall = server->status();
    };
    buttonOf(row)->button()->click();
    // Checked with no wait, so the click itself has to mark the installation as running and swap
    // the button for the spinner.
    EXPECT_TRUE(view->isInstallingCodex());
    EXPECT_TRUE(showsSpinner(row));
    EXPECT_FALSE(buttonOf(row)->isVisibleTo(row));
    ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() == 1; }));
    // The setting was stored and the server was running by the time the client's flow asked, which
    // fixes the order of the three steps.
    EXPECT_EQ(enabledAtInstall, true);
    EXPECT_EQ(statusAtInstall, ServerController::Status::running);
    answer.open();

    ASSERT_TRUE(waitUntil([&] { return !view->isInstallingCodex(); }));
    EXPECT_EQ(statusOf(row), QStringLiteral("Connected"));
    EXPECT_TRUE(showsDone(row));
    EXPECT_FALSE(showsSpinner(row));
    EXPECT_TRUE(view->failureLabel()->isHidden());
    QFile written(codexConfig);
    // Reads the file itself, so a "Connected" label without a written configuration would not be
    // enough.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains(launcherPath.toUtf8()));
}

TEST_F(AssistantsStepViewTest, AServerThatDoesNotStartLeavesTheClientAloneAndSaysWhy) {
    makeServices(true, false);
    writeFile(claudeConfig, "{}");
    // makeServices read the state before this file existed, so the service has to look again
    // before the next check.
    blockingWait(claude->refreshState());
    ASSERT_EQ(claude->state(), ClaudeDesktopInstallState::notConfigured());
    showView(true);
    QWidget* row = view->claudeRow();
    ASSERT_NE(row, nullptr);

    buttonOf(row)->button()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isInstallingClaude(); }));
    // The prompt is the first thing the client's flow does, so an empty list shows that the flow
    // was not entered.
    EXPECT_TRUE(prompts.alerts.empty()) << "no configuration flow without a running server";
    EXPECT_EQ(server->status(), ServerController::Status::stopped);
    // The setting is stored before the start is tried and stays on after a failed start. It tells
    // what was asked for, while status() tells what is running.
    EXPECT_EQ(settings->boolValue(QStringLiteral("assistantServerEnabled")), true);
    EXPECT_FALSE(view->failureLabel()->isHidden());
    EXPECT_EQ(view->failureLabel()->text(),
              QStringLiteral("Glimmerdeck's assistant server couldn't start, so Claude Desktop wasn't connected. Try again."));
    // The row goes back to its first state, so the user can try again.
    EXPECT_EQ(statusOf(row), QStringLiteral("Not connected"));
    EXPECT_TRUE(buttonOf(row)->isVisibleTo(row));
    EXPECT_EQ(buttonOf(row)->title(), QStringLiteral("Connect"));
}

TEST_F(AssistantsStepViewTest, ConnectWithoutClaudeDesktopOpensItsDownloadPageOnly) {
    // The service reports Claude Desktop as missing while the view's lookup below reports it as
    // present. That pair gives a row whose click ends at the download page.
    makeServices(false);
    ASSERT_EQ(claude->state(), ClaudeDesktopInstallState::claudeNotInstalled());
    showView(true);
    QWidget* row = view->claudeRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(statusOf(row), QStringLiteral("Not connected"));
    EXPECT_EQ(buttonOf(row)->title(), QStringLiteral("Connect"));

    buttonOf(row)->button()->click();
    // Checked straight after the click, so the page must open within the click and without an
    // installation being started.
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened.front(), claude->claudeDownloadURL());
    EXPECT_FALSE(view->isInstallingClaude());
    EXPECT_FALSE(showsSpinner(row));
    EXPECT_EQ(server->status(), ServerController::Status::stopped);
    // A missing value counts as off here, so the check holds whether the setting is false or
    // absent.
    EXPECT_FALSE(settings->boolValue(QStringLiteral("assistantServerEnabled")).value_or(false));
}

TEST_F(AssistantsStepViewTest, BothRowsAndAFailureAreGrabbedInALightAndADarkPalette) {
    // The server cannot start, which brings up the failure text that the picture should include.
    makeServices(true, false);
    (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    writeFile(codexConfig, codexTableNaming(launcherPath));
    writeFile(claudeConfig, "{}");
    showView(true);
    // The Codex row must have reached its connected state first, because its green status text is
    // searched for below.
    ASSERT_TRUE(waitUntil([&] { return statusOf(view->codexRow()) == QStringLiteral("Connected"); }));
    buttonOf(view->claudeRow())->button()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->isInstallingClaude(); }));

    QTemporaryDir grabs;
    for (const bool dark : {false, true}) {
        view->setPalette(detailGrabs::palette(dark));
        // A palette change can lead to further posted events, such as layout and repaint, so
        // several rounds run before the grab.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();
        detailGrabs::save(image, grabs.path(), QStringLiteral("assistants-step-%1.png").arg(detailGrabs::paletteName(dark)));
        // The card's fill just inside its left edge, between the rows' icons and the border.
        const QRect card = view->list()->geometry();
        // Widget coordinates are used directly as image pixels, which holds at a device pixel
        // ratio of 1. The sample lies six pixels inside the card's left edge, halfway down.
        const double fill = detailGrabs::luminance(image.pixelColor(card.left() + 6, card.center().y()));
        EXPECT_EQ(fill < 0.3, dark) << fill;
        // The status text is legible on it: some pixel of the Codex row's status is green.
        const QRect status = view->codexRow()->findChild<QLabel*>(QStringLiteral("status"))->geometry().translated(
            view->codexRow()->mapTo(view.get(), QPoint(0, 0)));
        bool green = false;
        for (int x = status.left(); x < status.right() && !green; ++x)
            for (int y = status.top(); y < status.bottom() && !green; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // Green must lead both other channels by more than 40: (50, 160, 80) passes, as
                // 160 is above 90 and 120, while a grey such as (128, 128, 128) does not. One such
                // pixel ends both loops.
                green = pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 40;
            }
        EXPECT_TRUE(green);
    }
}

} // namespace
} // namespace glimmerdeck::ui
