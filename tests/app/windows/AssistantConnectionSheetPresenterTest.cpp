// The assistant connection sheet as the app presents it, over a real assistant server on loopback and
// both clients' real install services on files under a temporary root: the sheet and its panel follow
// the server and the set-up, Install in the sheet writes the client's configuration, and each state is
// grabbed in a light and a dark palette (also into $GLIMMERDECK_GRAB_DIR when set, to look at).
#include "app/windows/AssistantConnectionSheetPresenter.h"

#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ServerController.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/assistant/RecordingNotificationPoster.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "ui/assistants/ClaudeDesktopInstallPanelView.h"
#include "ui/assistants/InstallActionButton.h"
#include "ui/assistants/MCPDebugView.h"

#include "support/assistant/ScriptedConfigurationPrompts.h"
#include "support/ui/DetailGrabPalettes.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

using assistant::ClaudeDesktopInstallService;
using assistant::CodexDesktopInstallService;
using assistant::ServerController;
using glimmerdeck::test::waitUntil;

// SetUp builds a chain in which each link needs the one before: settings, a bridge program on
// disk, a running server, the two install services, then the presenter. The presenter gets raw
// pointers to the server and the services, so the fixture owns them and has to keep them alive for
// as long as the presenter exists.
class AssistantConnectionSheetPresenterTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        // Stored before the controller is made, because SetUp expects the server to be running
        // once the controller's first configuration task is over.
        settings->setBool(QStringLiteral("assistantServerEnabled"), true);
        bridgeFolder = path(QStringLiteral("app"));
        ASSERT_TRUE(QDir().mkpath(bridgeFolder));
        // The bridge only has to exist as an executable: a shell script that exits with 0 at once.
        // It is closed before its permissions change, so its content is on disk by then.
        QFile bridge(bridgeFolder + QStringLiteral("/GlimmerdeckMCPTool"));
        ASSERT_TRUE(bridge.open(QIODevice::WriteOnly));
        bridge.write("#!/bin/sh\nexit 0\n");
        bridge.close();
        ASSERT_TRUE(bridge.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The launcher, the client configurations and the endpoint file all get paths under the
        // temporary root, which keeps the test away from the real home folder of whoever runs it.
        launcherPath = assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(path(QStringLiteral("home")));
        claudeConfig = path(QStringLiteral("config/Claude/claude_desktop_config.json"));

        // The server gets an empty list of tools, as the sheet is tested against its running state
        // and not against what it can be asked.
        server = std::make_unique<ServerController>(
            std::vector<assistant::MCPToolRegistry::ServiceTools>{},
            ServerController::Dependencies{
                settings, std::make_shared<assistant::test::RecordingNotificationPoster>(),
                assistant::ServerNetworkManager::Dependencies{
                    Clock::system(), assistant::MCPProtocolSession::factory(),
                    assistant::MCPEndpointFile(mcp::MCPEndpointLocation(path(QStringLiteral("share/Glimmerdeck")).toStdString())),
                    [] {
                        assistant::NetworkDiscoveryManager::Options options;
                        // Without this the test would announce its server on the local network.
                        options.advertise = false;
                        return std::make_unique<assistant::NetworkDiscoveryManager>(std::move(options));
                    }}});
        // The status is read only after the configuration task has finished; before that the
        // server could still be on its way up.
        blockingWait(TaskHandle::finished(server->configurationTask()));
        ASSERT_EQ(server->status(), ServerController::Status::running);

        ClaudeDesktopInstallService::Dependencies claudeDependencies;
        claudeDependencies.settings = settings;
        claudeDependencies.defaultConfigPath = claudeConfig;
        claudeDependencies.launcherPath = launcherPath;
        // This dependency returns nothing, so the launcher's result is dropped here, while the
        // Codex service below takes the same call with its result.
        claudeDependencies.installLauncher = [this] { (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder); };
        // Answered by the test, so the outcome does not depend on what the machine has installed.
        claudeDependencies.isClaudeDesktopInstalled = [] { return true; };
        // Both services ask through the same scripted prompts, so the recorded messages hold the
        // questions of either client in one list.
        claudeDependencies.promptsForKeyWindow = [this] { return prompts.handle(); };
        claude = std::make_unique<ClaudeDesktopInstallService>(ClaudeDesktopInstallService::RuntimeMode::live,
                                                               std::move(claudeDependencies));
        codex = std::make_unique<CodexDesktopInstallService>(
            CodexDesktopInstallService::RuntimeMode::live,
            CodexDesktopInstallService::Dependencies{
                settings, path(QStringLiteral("home/.codex/config.toml")), launcherPath,
                [this] { return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder); },
                [this] { return prompts.handle(); }});
        // Both states are read once before the presenter exists. No client file has been written
        // at this point, which is why the tests first meet the set-up headline.
        blockingWait(claude->refreshState());
        blockingWait(codex->refreshState());

        AssistantConnectionSheetPresenter::Dependencies sheetDependencies;
        sheetDependencies.server = server.get();
        sheetDependencies.claude = claude.get();
        sheetDependencies.codex = codex.get();
        sheetDependencies.settings = settings;
        presenter = std::make_unique<AssistantConnectionSheetPresenter>(std::move(sheetDependencies));
        window.resize(1000, 760);
        window.show();
    }
    void TearDown() override {
        // The presenter goes first because it points at everything released below. The server is
        // then stopped and the background work drained while the services still exist, so that
        // work already queued does not meet a destroyed object.
        presenter.reset();
        blockingWait(server->stopServer());
        test::drainBackgroundWork();
        claude.reset();
        codex.reset();
        server.reset();
        TempRootTest::TearDown();
    }

    // Asked of the presenter on each call and not kept, since another request replaces the sheet.
    // The helpers below go through it and need a sheet to have been presented.
    ui::MCPDebugView* sheet() const { return presenter->sheet(); }
    QString headline() const { return sheet()->headlineLabel()->text(); }
    // Headline changes arrive through the event loop. The result of the wait is ignored on
    // purpose: the comparison after it reports both texts when time runs out. A failure there ends
    // this helper only, not the test that called it.
    void waitForHeadline(const QString& text) const {
        waitUntil([&] { return headline() == text; });
        ASSERT_EQ(headline(), text);
    }
    // Grabs the sheet in both palettes: a dark sheet must not keep a light background anywhere along its
    // middle, nor a light one a dark background.
    void grabBothPalettes(const QString& state) const {
        // Kept and put back at the end, because the same sheet goes on into the next state of the
        // test.
        const QPalette shown = sheet()->palette();
        for (const bool dark : {false, true}) {
            sheet()->setPalette(ui::detailGrabs::palette(dark));
            // Lets the layout take in what changed since the last turn, as a frame on screen would.
            for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
            const QImage image = sheet()->grab().toImage();
            ui::detailGrabs::save(image, grabs.path(),
                                  QStringLiteral("connection-sheet-%1-%2.png").arg(state, ui::detailGrabs::paletteName(dark)));
            // Samples one pixel near the right edge at half height, where background is expected
            // and not text. An image of 800 by 600 is read at (796, 300).
            const double background = ui::detailGrabs::luminance(image.pixelColor(image.width() - 4, image.height() / 2));
            // Both sides are booleans, so one line covers both palettes. A luminance of 0.9 gives
            // false, which matches the light palette but fails in the dark one; 0.1 gives true and
            // does the reverse.
            EXPECT_EQ(background < 0.3, dark) << state.toStdString() << " background " << background;
        }
        sheet()->setPalette(shown);
    }

    QTemporaryDir grabs;
    std::shared_ptr<Settings> settings;
    QString bridgeFolder;
    QString launcherPath;
    QString claudeConfig;
    test::ScriptedConfigurationPrompts prompts;
    std::unique_ptr<ServerController> server;
    std::unique_ptr<ClaudeDesktopInstallService> claude;
    std::unique_ptr<CodexDesktopInstallService> codex;
    std::unique_ptr<AssistantConnectionSheetPresenter> presenter;
    QWidget window;
};

TEST_F(AssistantConnectionSheetPresenterTest, TheSheetFollowsTheSetUpAndTheServerAndInstallWritesTheClientsFile) {
    presenter->present(ui::MCPProvider::claude, &window);
    ASSERT_NE(sheet(), nullptr);
    waitForHeadline(QStringLiteral("Set up your assistant"));
    auto* panel = sheet()->findChild<ui::ClaudeDesktopInstallPanelView*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mainButton()->button()->text(), QStringLiteral("Install in Claude Desktop"));
    grabBothPalettes(QStringLiteral("not-configured"));

    // Install in the sheet runs the real flow: one question, then the client's file at its place.
    panel->mainButton()->button()->click();
    waitForHeadline(QStringLiteral("Ready to connect"));
    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    // Configured, the sheet shows the examples and moves the panel into its Advanced section.
    panel = sheet()->findChild<ui::ClaudeDesktopInstallPanelView*>();
    ASSERT_NE(panel, nullptr);
    QFile written(claudeConfig);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The client must be pointed at the launcher's path, not at the bridge in the app's folder.
    EXPECT_EQ(assistant::ClaudeDesktop::configuredCommand(written.readAll()), launcherPath);
    EXPECT_EQ(panel->mainButton()->button()->text(), QStringLiteral("Reinstall"));
    // isHidden tells whether the button itself was hidden, whatever the state of its parents,
    // which isVisible would mix in.
    EXPECT_TRUE(sheet()->enableButton()->isHidden());
    grabBothPalettes(QStringLiteral("configured"));

    // The server is stopped directly and the sheet is told nothing, so the new headline proves
    // that it observes the server.
    blockingWait(server->stopServer());
    waitForHeadline(QStringLiteral("Connections paused"));
    EXPECT_FALSE(sheet()->enableButton()->isHidden());
    sheet()->setShowsAdvanced(true);
    grabBothPalettes(QStringLiteral("paused-advanced"));

    // Enable starts the server again without touching the stored choice.
    settings->setBool(QStringLiteral("assistantServerEnabled"), false);
    sheet()->enableButton()->click();
    waitForHeadline(QStringLiteral("Ready to connect"));
    EXPECT_EQ(server->status(), ServerController::Status::running);
    EXPECT_FALSE(settings->boolValue(QStringLiteral("assistantServerEnabled")).value_or(true));
}

TEST_F(AssistantConnectionSheetPresenterTest, ANewRequestReplacesTheSheetShown) {
    presenter->present(ui::MCPProvider::claude, &window);
    // A QPointer turns null when its object is destroyed. Checked straight after the second
    // request, with no turn of the event loop between, it requires the old sheet to be gone by the
    // time present returns.
    QPointer<ui::MCPDebugView> first = sheet();
    presenter->present(ui::MCPProvider::codex, &window);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->windowTitle(), QStringLiteral("Codex"));
    waitForHeadline(QStringLiteral("Set up your assistant"));
}

} // namespace
} // namespace glimmerdeck::app
