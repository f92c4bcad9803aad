/*
 * Checks the tool definitions that clients see and the argument schemas that belong to them. The
 * fixture builds the definitions from a service rig, and tests look tools up in that list by name.
 * The plain tests check order, hints and the registry's listing against stored JSON. The
 * parameterised test feeds a table of raw JSON arguments to the schema validator and compares the
 * reported path and reason. A changed name, order or bound therefore needs a matching change in
 * the expectations here or in the stored list.
 */
#include "assistant/MCPToolRegistry.h"
#include "assistant/MCPToolSchemaValidator.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace glimmerdeck::assistant {
namespace {

// Order counts: the names are compared as a sequence, so moving a tool breaks the test even when
// the set of tools is the same.
const std::vector<std::string> catalogueOrder = {
    "screenshots_search",  "screenshots_text_search",    "screenshot_fetch",     "screenshots_batch_fetch",
    "screenshot_open",     "screenshots_fetch_by_date",  "screenshots_count",    "glimmerdeck_status",
    "screenshots_related", "screenshots_context_window", "screenshot_copy_text", "get_relevant_context"};

class ScreenshotToolCatalogueTest : public testing::Test {
protected:
    // The reference points into the fixture's own list and is valid as long as the fixture. An
    // unknown name throws with that name as its message, so a typing error in a test is easy to
    // find.
    const MCPTool& tool(const std::string& name) const {
        for (const MCPTool& candidate : tools) {
            if (candidate.name == name) return candidate;
        }
        throw std::out_of_range(name);
    }

    test::ServiceRig rig;
    // Members are initialised in the order they are declared. The rig must stay above this line,
    // because the initialiser already uses its service.
    std::vector<MCPTool> tools = ScreenshotToolHandlers::makeToolDefinitions(*rig.service);
};

TEST_F(ScreenshotToolCatalogueTest, ListsTheTwelveToolsInCatalogueOrder) {
    std::vector<std::string> names;
    for (const MCPTool& each : tools) names.push_back(each.name);
    EXPECT_EQ(names, catalogueOrder);
    // The set drops repeated names, so a size of 12 shows that the names are distinct.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 12u);
    for (const MCPTool& each : tools) {
        EXPECT_TRUE(each.inputSchema) << each.name;
        EXPECT_TRUE(each.outputSchema) << each.name;
    }
    // The two searches declare one shared schema value.
    EXPECT_EQ(tool("screenshots_search").outputSchema, tool("screenshots_text_search").outputSchema);
}

TEST_F(ScreenshotToolCatalogueTest, GivesBothHintSets) {
    for (const MCPTool& each : tools) {
        // These two tools do something outside the answer they give: one opens a screenshot, the
        // other writes to the clipboard.
        const bool acting = each.name == "screenshot_open" || each.name == "screenshot_copy_text";
        const mcp::ToolAnnotations& hints = each.annotations;
        EXPECT_TRUE(hints.title) << each.name;
        EXPECT_EQ(hints.readOnlyHint, !acting) << each.name;
        EXPECT_EQ(hints.openWorldHint, false) << each.name;
        // For the reading tools this hint must be absent, which is not the same as false. The same
        // goes for the next one.
        EXPECT_EQ(hints.destructiveHint, acting ? std::optional(false) : std::nullopt) << each.name;
        EXPECT_EQ(hints.idempotentHint, acting ? std::optional(true) : std::nullopt) << each.name;
    }
}

// What "tools/list" answers with every tool enabled, compared as parsed JSON with the stored form.
TEST_F(ScreenshotToolCatalogueTest, ListingMatchesTheStoredToolsList) {
    MCPToolRegistry registry({MCPToolRegistry::ServiceTools::of(*rig.service)});
    registry.applyServiceStates({{QStringLiteral("ScreenshotService"), true}});
    mcp::JsonValue listed = mcp::JsonValue::array();
    for (const mcp::ToolDescription& description : registry.listTools(true)) listed.push_back(description.toJson());

    // The macro is joined to the rest of the path at compile time, so it has to expand to a string
    // literal.
    QFile fixture(QStringLiteral(GLIMMERDECK_FIXTURES_DIR "/assistant/tools-list.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const mcp::JsonValue expected = mcp::decodeJson(fixture.readAll().toStdString());
    ASSERT_TRUE(expected.is_array());
    // Stops the test on different lengths, because the loop below uses one index for both arrays.
    ASSERT_EQ(listed.size(), expected.size());
    // Comparing tool by tool keeps a failure message down to the entries that differ.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(mcp::jsonValuesEqual(listed[i], expected[i])) << "listed:\n"
                                                                  << listed[i].dump(2) << "\nstored:\n"
                                                                  << expected[i].dump(2);
    }
}

// The members are plain pointers that own nothing, so the strings behind them must live until the
// tests have run.
struct SchemaCase {
    const char* tool;
    const char* arguments;
    const char* violation; // "<path>: <reason prefix>", or null when the arguments pass

    // Lets GoogleTest show a failing row as its tool and arguments rather than as raw bytes.
    friend void PrintTo(const SchemaCase& c, std::ostream* out) { *out << c.tool << ' ' << c.arguments; }
};

class ScreenshotToolInputSchemaTest : public ScreenshotToolCatalogueTest,
                                      public testing::WithParamInterface<SchemaCase> {};

TEST_P(ScreenshotToolInputSchemaTest, BoundsTheArgumentsBeforeAnyHandlerRuns) {
    const SchemaCase& c = GetParam();
    std::optional<std::string> violation;
    try {
        // Only schema errors are caught. Any other exception, for instance from a wrong tool name
        // in the table, ends the test as a failure.
        MCPToolSchemaValidator::validate(mcp::decodeJson(c.arguments), *tool(c.tool).inputSchema, "$");
    } catch (const MCPToolSchemaValidationError& error) {
        violation = error.path() + ": " + error.reason();
    }
    if (!c.violation) {
        EXPECT_EQ(violation, std::nullopt);
    } else {
        // The text is read on the next line, so the test must stop here when the arguments passed
        // unexpectedly.
        ASSERT_TRUE(violation);
        // Only the beginning is compared. A row with "$.limit:" fixes the path and leaves the
        // reason open, while "$.query: is required" fixes both.
        EXPECT_TRUE(violation->starts_with(c.violation)) << *violation;
    }
}

// The longest accepted id and one a single character longer. These are named objects and not
// temporaries because the table keeps only pointers from c_str().
const std::string id4096(4096, 'x');
const std::string id4097(4097, 'x');
const std::string assetId4096 = R"({"assetId":")" + id4096 + R"("})";
const std::string assetId4097 = R"({"assetId":")" + id4097 + R"("})";

// `opening` followed by `count` distinct ids and the closing "]}".
std::string withIds(const std::string& opening, int count) {
    std::string json = opening;
    // Only ids after the first get a comma: a count of 3 adds "0","1","2". They have to differ,
    // because a batch with a repeated id is refused whatever its length.
    for (int i = 0; i < count; ++i) json += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    return json + "]}";
}
// The batch takes at most 20 ids, so the pair stands on either side of that bound.
const std::string batch20 = withIds(R"({"assetIds":[)", 20);
const std::string batch21 = withIds(R"({"assetIds":[)", 21);
// The same pair for the exclusion list, which takes at most 500 ids.
const std::string ids500 = withIds(R"({"topic":"t","excludeAssetIds":[)", 500);
const std::string ids501 = withIds(R"({"topic":"t","excludeAssetIds":[)", 501);

// Upper bounds are often tested in pairs, such as 200 passing and 201 failing for the search
// limit. The tools differ on purpose in the table: repeated ids are refused by screenshots_search
// and screenshots_batch_fetch but pass for get_relevant_context, which also accepts maxResults 0.
// A bad list item is reported with its position counted from zero, so the third of three ids gives
// "$.assetIds[2]".
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotToolInputSchemaTest,
    testing::Values(
        SchemaCase{"screenshot_fetch", R"({"assetId":"a","limit":3})", "$.limit: is not an allowed property"},
        SchemaCase{"glimmerdeck_status", R"({})", nullptr},
        SchemaCase{"glimmerdeck_status", R"({"verbose":true})", "$.verbose: is not an allowed property"},
        SchemaCase{"screenshots_count", R"({})", nullptr},
        SchemaCase{"screenshots_search", R"({"query":"q","limit":200})", nullptr},
        SchemaCase{"screenshots_search", R"({"query":"q","limit":201})", "$.limit:"},
        SchemaCase{"screenshots_search", R"({"query":""})", "$.query:"},
        SchemaCase{"screenshots_search", R"({"query":"q","searchType":"fuzzy"})", "$.searchType:"},
        SchemaCase{"screenshots_search", R"({"query":"q","sourceKind":"cloud"})", "$.sourceKind:"},
        SchemaCase{"screenshots_search", R"({"query":"q","excludeAssetIds":["a","a"]})", "$.excludeAssetIds:"},
        SchemaCase{"screenshots_search", R"({"limit":3})", "$.query: is required"},
        SchemaCase{"screenshots_text_search", R"({"query":"q","createdAfter":"2024-05-31T10:20:30Z"})", nullptr},
        SchemaCase{"screenshots_text_search", R"({"query":"q","createdAfter":""})", "$.createdAfter:"},
        SchemaCase{"screenshots_fetch_by_date", R"({"dateQuery":"today","limit":500})", nullptr},
        SchemaCase{"screenshots_fetch_by_date", R"({"dateQuery":"today","limit":501})", "$.limit:"},
        SchemaCase{"screenshots_related", R"({"assetId":"a","limit":51})", "$.limit:"},
        SchemaCase{"screenshots_context_window", R"({"assetId":"a","before":-1})", "$.before:"},
        SchemaCase{"screenshots_context_window", R"({"assetId":"a","before":0,"after":50})", nullptr},
        SchemaCase{"screenshots_batch_fetch", R"({"assetIds":[]})", "$.assetIds:"},
        SchemaCase{"screenshots_batch_fetch", R"({"assetIds":["a","a"]})", "$.assetIds:"},
        SchemaCase{"screenshots_batch_fetch", batch20.c_str(), nullptr},
        SchemaCase{"screenshots_batch_fetch", batch21.c_str(), "$.assetIds:"},
        SchemaCase{"screenshots_batch_fetch", R"({"assetIds":["a","b",""]})", "$.assetIds[2]:"},
        SchemaCase{"get_relevant_context", R"({"topic":"t","maxResults":0})", nullptr},
        SchemaCase{"get_relevant_context", R"({"topic":"t","excludeAssetIds":["a","a"]})", nullptr},
        SchemaCase{"get_relevant_context", ids500.c_str(), nullptr},
        SchemaCase{"get_relevant_context", ids501.c_str(), "$.excludeAssetIds:"},
        SchemaCase{"screenshot_open", assetId4096.c_str(), nullptr},
        SchemaCase{"screenshot_open", assetId4097.c_str(), "$.assetId:"}));

} // namespace
} // namespace glimmerdeck::assistant
