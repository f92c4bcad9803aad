/*
 * Checks the JSON that ToolCallResult and ToolDescription write for a client. Results are built by
 * hand, turned into a JSON value by toJson and, for text, compared as whole encoded strings, so
 * key order counts there. Tool descriptions are compared as decoded values through jsonValuesEqual
 * instead.
 */
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/ToolCallResult.h"
#include "engines/mcp/ToolDescription.h"

#include <gtest/gtest.h>

namespace glimmerdeck::mcp {
namespace {

TEST(ToolCallResultTest, WritesTextResultsWithIsErrorAlways) {
    // The same object appears twice: as an escaped string inside the text item and as real JSON
    // under structuredContent, which the failure below, built with nullopt, leaves out entirely.
    const ToolCallResult success{{TextContent{R"({"a":"x/y"})"}}, JsonValue{{"a", "x/y"}}, false};
    EXPECT_EQ(encodeJson(success.toJson()),
              R"({"content":[{"text":"{\"a\":\"x/y\"}","type":"text"}],"isError":false,"structuredContent":{"a":"x/y"}})");
    const ToolCallResult failure{{TextContent{"Screenshot not found."}}, std::nullopt, true};
    EXPECT_EQ(encodeJson(failure.toJson()),
              R"({"content":[{"text":"Screenshot not found.","type":"text"}],"isError":true})");
    EXPECT_EQ(encodeJson(ToolCallResult{}.toJson()), R"({"content":[],"isError":false})");
}

TEST(ToolCallResultTest, WritesImagesAsOneLineOfBase64) {
    std::vector<std::uint8_t> bytes(5000);
    // The cast keeps the low eight bits, so the bytes wrap: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const ToolCallResult result{{ImageContent{bytes, "image/png"}}, std::nullopt, false};
    const JsonValue json = result.toJson();
    const auto& item = json["content"][0];
    EXPECT_EQ(item["type"], "image");
    EXPECT_EQ(item["mimeType"], "image/png");
    const std::string data = item["data"].get<std::string>();
    // Base64 turns each started group of three bytes into four characters: 5000 bytes make 1667
    // groups, so 6668 characters.
    EXPECT_EQ(data.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(data.find_first_of("\r\n"), std::string::npos);
    // The first six bytes are 0, 7, 14, 21, 28 and 35, two full groups.
    EXPECT_EQ(data.substr(0, 8), "AAcOFRwj");
    EXPECT_FALSE(json.contains("structuredContent"));
    EXPECT_EQ(json["isError"], false);
}

TEST(ToolCallResultTest, DescribesToolsWithoutATopLevelTitle) {
    const ToolDescription description{"screenshot_open", "Open it.", JsonValue{{"type", "object"}}, std::nullopt,
                                      ToolAnnotations{.title = "Open Screenshot", .destructiveHint = false,
                                                      .idempotentHint = true, .openWorldHint = false,
                                                      .readOnlyHint = false}};
    EXPECT_TRUE(jsonValuesEqual(description.toJson(), decodeJson(R"({"name":"screenshot_open","description":"Open it.",
        "inputSchema":{"type":"object"},"annotations":{"title":"Open Screenshot","destructiveHint":false,
        "idempotentHint":true,"openWorldHint":false,"readOnlyHint":false}})")));

    // Hints that are not set must be missing from the output, not written as false:
    // destructiveHint and idempotentHint do not appear below.
    const ToolDescription readOnly{"glimmerdeck_status", "Status.", JsonValue{{"type", "object"}},
                                   JsonValue{{"type", "object"}, {"additionalProperties", false}},
                                   ToolAnnotations{.title = "Status", .openWorldHint = false, .readOnlyHint = true}};
    EXPECT_TRUE(jsonValuesEqual(readOnly.toJson(), decodeJson(R"({"name":"glimmerdeck_status","description":"Status.",
        "inputSchema":{"type":"object"},"outputSchema":{"type":"object","additionalProperties":false},
        "annotations":{"title":"Status","openWorldHint":false,"readOnlyHint":true}})")));
}

} // namespace
} // namespace glimmerdeck::mcp
