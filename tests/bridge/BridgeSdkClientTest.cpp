#include "BridgeChild.h"
#include "BridgeEndpointFolder.h"
#include "FakeLoopbackServer.h"

#include "engines/mcp/MCPHeartbeatFrame.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace glimmerdeck::bridge::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const char* const kToolNames[] = {"screenshots_search",       "screenshots_text_search", "screenshot_fetch",
                                  "screenshots_batch_fetch",  "screenshot_open",         "screenshots_fetch_by_date",
                                  "screenshots_count",        "glimmerdeck_status",      "screenshots_related",
                                  "screenshots_context_window", "screenshot_copy_text",  "get_relevant_context"};

json toolList() {
    json tools = json::array();
    for (const char* name : kToolNames) {
        json tool = {{"name", name}, {"description", std::string("The ") + name + " tool"}, {"inputSchema", {{"type", "object"}}}};
        if (std::string_view(name) == "screenshots_count")
            tool["outputSchema"] = {{"type", "object"},
                                    {"properties", {{"count", {{"type", "integer"}}}}},
                                    {"required", {"count"}}};
        tools.push_back(tool);
    }
    return {{"tools", tools}};
}

// Answers one client's session the way the app's server does, a heartbeat before every answer; returns
// once the client's side ends.
void serveSession(FakeLoopbackServer& server) {
    while (const auto line = server.readLine(20s)) {
        const json message = json::parse(*line);
        if (!message.contains("id")) continue; // notifications/initialized
        const std::string method = message.value("method", "");
        json answer = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
        if (method == "initialize") {
            answer["result"] = {{"protocolVersion", message["params"]["protocolVersion"]},
                                {"capabilities", {{"tools", {{"listChanged", true}}}}},
                                {"serverInfo", {{"name", "Glimmerdeck"}, {"version", "1.0"}}}};
        } else if (method == "tools/list") {
            answer["result"] = toolList();
        } else if (method == "tools/call" && message["params"]["name"] == "screenshots_count") {
            answer["result"] = {{"content", {{{"type", "text"}, {"text", "{\"count\":3}"}}}},
                                {"structuredContent", {{"count", 3}}},
                                {"isError", false}};
        } else {
            answer["error"] = {{"code", -32601}, {"message", "Method not found"}};
        }
        server.send(mcp::MCPHeartbeatFrame{42}.encode() + answer.dump() + "\n");
    }
}

class BridgeSdkClientTest : public glimmerdeck::test::TempRootTest {};

TEST_F(BridgeSdkClientTest, AnIndependentClientInitializesListsAndCallsAToolThroughTheBridge) {
    const std::filesystem::path sdk = GLIMMERDECK_MCP_CLIENT_SDK_DIR;
    ASSERT_TRUE(std::filesystem::exists(sdk / ".glimmerdeck-complete")) << "no MCP client SDK in " << sdk << ": run tools/install-deps";
    const std::string home = path("bridge-home").toStdString();
    FakeLoopbackServer server;
    publishEndpointPort(home, server.port());

    BridgeChild client(home, root().toStdString(),
                       {"node", GLIMMERDECK_MCP_CLIENT_SCRIPT, sdk.string(), bridgeProgramPath()});
    ASSERT_TRUE(server.acceptWithin(30s)) << client.errorLog();
    serveSession(server);
    server.closeConnection();

    const std::string printed = client.readOutput(4096, 20s);
    EXPECT_EQ(client.waitForExit(20s), 0) << client.errorLog();
    EXPECT_EQ(printed, "{\"tools\":12,\"screenshotsCount\":{\"count\":3}}\n") << client.errorLog();
    // The bridge saw its input end when the client closed, and left cleanly.
    const std::string log = client.errorLog();
    EXPECT_NE(log.find("EOF reached on stdin, terminating MCP bridge\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MCP bridge terminating cleanly"), std::string::npos) << log;
    EXPECT_EQ(log.find(" critical "), std::string::npos) << log;
}

} // namespace
} // namespace glimmerdeck::bridge::test
