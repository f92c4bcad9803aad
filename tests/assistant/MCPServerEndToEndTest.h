/*
 * Runs the assistant's real server controller inside a test and talks to it over loopback as an
 * MCP client. The fixture prepares its settings first, startController then builds the controller
 * and waits for its configuration, and only after that do port() and the clients have a listener
 * to reach. The request builders make JSON values, which Client writes as lines and reads back,
 * while approvedClient drives a handshake through the approval prompt. Settings, clock and poster
 * are shared with the controller, so a test can change or observe them while the server runs.
 */
#pragma once

#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ServerController.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/assistant/FakeScreenshotProviders.h"
#include "support/assistant/RecordingNotificationPoster.h"

#include "LoopbackTestClient.h"

#include <gtest/gtest.h>

#include <QTest>

#include <system_error>

namespace glimmerdeck::test {

using mcp::JsonValue;

// The newline is the message's end mark. JSON escapes line breaks inside strings, so text within a
// value cannot end the line early.
inline QByteArray line(const JsonValue& value) {
    const std::string text = mcp::encodeJson(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size())) + '\n';
}

inline JsonValue initializeRequest(const char* clientName, JsonValue id = 1) {
    return JsonValue{{"jsonrpc", "2.0"},
                     {"id", std::move(id)},
                     {"method", "initialize"},
                     {"params",
                      {{"protocolVersion", "2025-06-18"},
                       {"capabilities", JsonValue::object()},
                       {"clientInfo", {{"name", clientName}, {"version", "1.0"}}}}}};
}

inline JsonValue request(JsonValue id, const char* method, JsonValue params = JsonValue::object()) {
    return JsonValue{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}, {"params", std::move(params)}};
}

inline const JsonValue initializedNotification{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};

// A test client that speaks JSON lines.
class Client : public LoopbackTestClient {
public:
    using LoopbackTestClient::LoopbackTestClient;
    bool write(const JsonValue& value) { return send(line(value)); }
    std::optional<JsonValue> next() {
        const auto bytes = readLine();
        // Nothing is returned when readLine yields no line. The view below points into `bytes`,
        // which lives until the decoding has returned.
        if (!bytes) return std::nullopt;
        return mcp::decodeJson(std::string_view(bytes->constData(), bytes->size()));
    }
    // Sends a request and reads the next message.
    std::optional<JsonValue> call(const JsonValue& value) {
        // Ids are not matched: whatever message arrives first is returned, so a notification sent
        // ahead of the answer would be taken for it.
        if (!write(value)) return std::nullopt;
        return next();
    }
};

// The real server controller on a loopback port of the system's choosing, with a virtual clock, its
// own settings file and recorded notifications.
class MCPServerEndToEndTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        // Switched on before a controller exists, so that its first configuration already finds
        // the server enabled.
        settings->setBool(QStringLiteral("assistantServerEnabled"), true);
    }
    void TearDown() override {
        // The server is stopped and waited for while its controller still exists, and background
        // work is drained before the base class ends the temporary root. A test that never started
        // a controller skips the stop.
        if (controller) blockingWait(controller->stopServer());
        controller.reset();
        drainBackgroundWork();
        TempRootTest::TearDown();
    }

    assistant::ServerController::Dependencies dependencies(bool listenerFails) {
        // The lambda only runs when the controller asks for a discovery manager, so the simulated
        // EACCES failure arises inside the server's own start and not in the test body.
        auto makeDiscoveryManager = [listenerFails] {
            if (listenerFails) throw std::system_error(EACCES, std::generic_category());
            assistant::NetworkDiscoveryManager::Options options;
            options.advertise = false;
            return std::make_unique<assistant::NetworkDiscoveryManager>(std::move(options));
        };
        return assistant::ServerController::Dependencies{
            settings, poster,
            assistant::ServerNetworkManager::Dependencies{
                clock, assistant::MCPProtocolSession::factory(),
                assistant::MCPEndpointFile(mcp::MCPEndpointLocation(path(QStringLiteral("share/Glimmerdeck")).toStdString())),
                makeDiscoveryManager}};
    }
    void startController(std::vector<assistant::MCPToolRegistry::ServiceTools> extra = {}, bool listenerFails = false) {
        std::vector<assistant::MCPToolRegistry::ServiceTools> services{assistant::MCPToolRegistry::ServiceTools::of(*rig.service)};
        for (auto& service : extra) services.push_back(std::move(service));
        controller = std::make_unique<assistant::ServerController>(std::move(services), dependencies(listenerFails));
        // Waits for the configuration task to end, so a test may read port() straight after this
        // call.
        blockingWait(TaskHandle::finished(controller->configurationTask()));
    }
    // Zero means that there is no listener.
    std::uint16_t port() const { return controller->networkManager()->listenerPort().value_or(0); }
    assistant::ConnectionApprovalView* waitForPrompt() {
        // The wait's result is not looked at, so the window may still be null when it gives up;
        // callers must test the pointer.
        waitUntil([&] { return controller->approvalWindowController().window() != nullptr; });
        return controller->approvalWindowController().window();
    }
    std::size_t connections() const { return controller->networkManager()->connectionCount(); }
    // Lets the tasks that were just started reach their first wait (timers start on the next turn).
    static void settle() {
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    }
    // A client approved through the prompt (Return), past notifications/initialized.
    std::unique_ptr<Client> approvedClient(const char* name) {
        auto client = std::make_unique<Client>(port());
        client->write(initializeRequest(name));
        // The request has to be written before the prompt is awaited, and the answer read after
        // the key press. If no prompt shows up, the key press is skipped and the answer is read
        // directly.
        if (auto* prompt = waitForPrompt()) QTest::keyClick(prompt, Qt::Key_Return);
        const auto answer = client->next();
        EXPECT_TRUE(answer && answer->contains("result"));
        return client;
    }
    void trust(const char* names) { settings->setData(QStringLiteral("trustedClients"), names); }

    // Declared before `controller` and so destroyed after it, because the controller's tools are
    // made from *rig.service.
    assistant::test::ServiceRig rig;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    std::shared_ptr<assistant::test::RecordingNotificationPoster> poster =
        std::make_shared<assistant::test::RecordingNotificationPoster>();
    std::unique_ptr<assistant::ServerController> controller;
};

} // namespace glimmerdeck::test
