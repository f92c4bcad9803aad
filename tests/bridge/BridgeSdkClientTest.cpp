#include "assistant/MCPEndpointFile.h"
#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ServerController.h"
#include "core/AsyncKit.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "engines/mcp/MCPEndpointLocation.h"
#include "support/BridgeChild.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "support/assistant/FakeScreenshotProviders.h"
#include "support/assistant/RecordingNotificationPoster.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace glimmerdeck::bridge::test {
namespace {

using namespace std::chrono_literals;
using assistant::ServerController;
using nlohmann::json;

constexpr int kLibrarySize = 3;

// The app's assistant server in this process, serving a library of a few generated screenshot files;
// every connection it asks about is approved for the session, as a user choosing "allow" would.
class BridgeSdkClientTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        home = path(QStringLiteral("bridge-home")).toStdString();
        for (int index = 0; index < kLibrarySize; ++index) {
            const QString file = path(QStringLiteral("Screenshot %1.png").arg(index));
            glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(64, 40), file);
            rig.library->assets.append(assistant::test::fileShot(file));
        }
        settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini")));
        settings->setBool(QStringLiteral("assistantServerEnabled"), true);
    }
    void TearDown() override {
        if (controller) blockingWait(controller->stopServer());
        controller.reset();
        glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    void startServer() {
        auto makeDiscoveryManager = [] {
            assistant::NetworkDiscoveryManager::Options options;
            options.advertise = false; // no bus here; the bridge finds the server through the endpoint file
            return std::make_unique<assistant::NetworkDiscoveryManager>(std::move(options));
        };
        controller = std::make_unique<ServerController>(
            std::vector{assistant::MCPToolRegistry::ServiceTools::of(*rig.service)},
            ServerController::Dependencies{
                settings, poster,
                assistant::ServerNetworkManager::Dependencies{
                    Clock::system(), assistant::MCPProtocolSession::factory(),
                    assistant::MCPEndpointFile(mcp::MCPEndpointLocation::underHome(home)), makeDiscoveryManager}});
        // Answered once the prompt is up (the queue changes before it shows), so the answer goes through
        // the same path as the user's choice.
        QObject::connect(
            controller.get(), &ServerController::approvalQueueChanged, controller.get(),
            [this] {
                const auto& active = controller->approvalQueue().activeRequest;
                if (!active) return;
                ++approvals;
                controller->approvalWindowController().dismiss();
                controller->respondToApproval(active->connectionID, false, true);
            },
            Qt::QueuedConnection);
        blockingWait(TaskHandle::finished(controller->configurationTask()));
        ASSERT_EQ(controller->status(), ServerController::Status::running);
    }

    // Runs the event loop, so the server works, until the client program ends or a minute passes;
    // returns what it printed.
    std::string serveUntilExit(BridgeChild& client) {
        std::string printed;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!client.waitForExit(0ms) && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            printed += client.readOutput(4096, 5ms);
        }
        return printed + client.readOutput(4096, 1s);
    }

    std::string home;
    assistant::test::ServiceRig rig;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<assistant::test::RecordingNotificationPoster> poster =
        std::make_shared<assistant::test::RecordingNotificationPoster>();
    std::unique_ptr<ServerController> controller;
    int approvals = 0;
};

TEST_F(BridgeSdkClientTest, AnIndependentClientInitializesListsAndCallsAToolThroughTheBridge) {
    const std::filesystem::path sdk = GLIMMERDECK_MCP_CLIENT_SDK_DIR;
    ASSERT_TRUE(std::filesystem::exists(sdk / ".glimmerdeck-complete")) << "no MCP client SDK in " << sdk << ": run tools/install-deps";
    startServer();

    BridgeChild client(home, root().toStdString(),
                       {"node", GLIMMERDECK_MCP_CLIENT_SCRIPT, sdk.string(), bridgeProgramPath()});
    const std::string printed = serveUntilExit(client);
    ASSERT_EQ(client.waitForExit(0ms), 0) << printed << client.errorLog();

    // One line from the client: the tool count and the structured content the SDK checked against the
    // tool's output schema, counted by the server over the library.
    ASSERT_TRUE(printed.ends_with('\n')) << printed;
    const json report = json::parse(printed);
    EXPECT_EQ(report["tools"], 12) << printed;
    const json counted = {{"totalCount", kLibrarySize}, {"folderScreenshotsCount", kLibrarySize}};
    EXPECT_EQ(report["screenshotsCount"], counted) << printed;
    EXPECT_EQ(approvals, 1);
    EXPECT_GE(rig.library->allSourcesCalls, 1);

    // The bridge saw its input end when the client closed, and left cleanly.
    const std::string log = client.errorLog();
    EXPECT_NE(log.find("EOF reached on stdin, terminating MCP bridge\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MCP bridge terminating cleanly"), std::string::npos) << log;
    EXPECT_EQ(log.find(" critical "), std::string::npos) << log;
}

} // namespace
} // namespace glimmerdeck::bridge::test
