/*
 * Checks the registry that lists tools and takes a named call from its arguments to a finished
 * result. Scripted tools replace real ones, and a call has to get past the name lookup, the
 * enabled state, the input schema and the gate before its implementation runs; the output is then
 * checked, redacted and encoded. An unknown name throws a protocol error, while other failures
 * come back as a result marked as an error. Gate state and the log's mcp lines show how far a call
 * got.
 */
#include "assistant/MCPToolArgumentDecodingError.h"
#include "assistant/MCPToolCallGate.h"
#include "assistant/MCPToolOutputError.h"
#include "assistant/MCPToolRegistry.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotToolResultJson.h"
#include "assistant/ToolInputSchemas.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcError.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestGate.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace glimmerdeck::assistant {
namespace {

using mcp::JsonValue;

// Expected wherever a failure has no text meant for the client, so that details of the error do
// not leave the server.
const QString genericText = QStringLiteral("The tool could not complete. Retry or check Glimmerdeck status.");
const QString disabledText = QStringLiteral("This Glimmerdeck tool is currently disabled.");

MCPToolArguments registryArguments(const char* json) { return mcp::decodeJson(json).get<MCPToolArguments>(); }

// A tool that requires a text "query" and answers what `answer` gives for its arguments.
MCPTool scriptedTool(std::string name, std::function<QCoro::Task<JsonValue>(MCPToolArguments)> answer,
                     mcp::JsonSchemaPointer outputSchema = nullptr,
                     std::optional<std::string> structuredContentKey = {}) {
    MCPTool tool;
    tool.name = std::move(name);
    tool.description = "A scripted tool.";
    // Requires `query`, which the default arguments of call() supply. A test that wants a schema
    // failure leaves it out or adds another property.
    tool.inputSchema = ToolInputSchemas::object({{"query", ToolInputSchemas::text(20, "What to look for")}}, {"query"});
    tool.outputSchema = std::move(outputSchema);
    tool.annotations.title = "Scripted";
    tool.implementation = std::move(answer);
    // Without a key the tool's value is itself the structured content; with one it is wrapped, so
    // an empty array under "results" becomes `{"results":[]}`.
    tool.structuredContentBuilder = MCPTool::structuredContent(std::move(structuredContentKey));
    return tool;
}

// A tool answering one value, or failing with one error.
MCPTool valueTool(JsonValue value, mcp::JsonSchemaPointer outputSchema = nullptr,
                  std::optional<std::string> structuredContentKey = {}) {
    return scriptedTool(
        "tool", [value](MCPToolArguments) -> QCoro::Task<JsonValue> { co_return value; }, std::move(outputSchema),
        std::move(structuredContentKey));
}

MCPTool failingTool(std::function<void()> fail) {
    return scriptedTool("tool", [fail](MCPToolArguments) -> QCoro::Task<JsonValue> {
        // The co_return below makes this lambda a coroutine even though `fail` throws before
        // reaching it. The exception is therefore kept in the task and appears when the task is
        // awaited, as with a real tool that fails while running.
        fail();
        co_return JsonValue();
    });
}

class MCPToolRegistryTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    MCPToolRegistryTest() : LoggedTempRootTest(false) {}

    static MCPToolRegistry enabledRegistry(std::vector<MCPTool> tools) {
        MCPToolRegistry registry({{QStringLiteral("FakeService"), std::move(tools)}});
        // A registry starts with its services disabled, so without this step each call would
        // answer with the disabled text.
        registry.applyServiceStates({{QStringLiteral("FakeService"), true}});
        return registry;
    }
    mcp::ToolCallResult call(const MCPToolRegistry& registry, const std::string& name,
                             std::optional<MCPToolArguments> callArguments = registryArguments(R"({"query":"q"})"),
                             bool toolsEnabled = true) {
        // Waits for the result before returning, so a temporary registry passed in stays alive for
        // the whole call. All calls of a test share one gate and one connection, so the tokens
        // they spend add up.
        return blockingWait(registry.callTool(name, std::move(callArguments), toolsEnabled, gate, connection));
    }
    static QString errorText(const mcp::ToolCallResult& result) {
        // Every error a tool answers has this shape: one text item and no structured content.
        // Checking it here covers each test that reads an error text. `at` throws on an empty list
        // instead of reading past it.
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(result.content.size(), 1u);
        EXPECT_FALSE(result.structuredContent);
        return QString::fromStdString(std::get<mcp::TextContent>(result.content.at(0)).text);
    }
    static std::string text(const mcp::ToolCallResult& result) {
        // The counterpart of errorText for successful calls. It makes no claim about structured
        // content, which differs from test to test.
        EXPECT_FALSE(result.isError);
        EXPECT_EQ(result.content.size(), 1u);
        return std::get<mcp::TextContent>(result.content.at(0)).text;
    }
    QStringList mcpMessages() const {
        QStringList messages;
        for (const SystemLogEntry& entry : logs->systemLog->entries()) {
            // Lines from other categories are left out, so the tests can compare the whole list
            // and also notice an unexpected extra mcp line.
            if (entry.category == QLatin1String("mcp")) messages.append(entry.message);
        }
        return messages;
    }
    void expectGateIdle() const {
        EXPECT_EQ(gate.globalInFlightCount(), 0);
        // There is no state when no call reached the gate, and then the total alone is checked.
        if (const auto state = gate.connectionState(connection)) {
            EXPECT_EQ(state->inFlightCount, 0);
        }
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    MCPToolCallGate gate{clock};
    QUuid connection = QUuid::createUuid();
};

// The name is looked up first: the answer is the same with tools switched on or off, and the
// missing arguments are not complained about. "Tool" against the registered "tool" also shows that
// case matters.
TEST_F(MCPToolRegistryTest, AnUnknownNameFailsTheRequestAndLeavesTheGateUntouched) {
    const MCPToolRegistry registry = enabledRegistry({valueTool(JsonValue::object())});
    for (const bool toolsEnabled : {true, false}) {
        try {
            call(registry, "Tool", std::nullopt, toolsEnabled);
            // Reached only if the call returned, which would otherwise let the test pass without
            // checking the error.
            ADD_FAILURE() << "answered";
        } catch (const mcp::JsonRpcError& error) {
            EXPECT_EQ(error.code(), mcp::JsonRpcErrorCode::invalidParams);
            EXPECT_EQ(error.data(), std::optional(JsonValue(mcp::JsonObject{{"detail", "Unknown tool"}})));
        }
    }
    EXPECT_THROW(call(MCPToolRegistry({}), "tool"), mcp::JsonRpcError);
    // An admitted call would have created state for the connection, so its absence shows that no
    // token was taken.
    EXPECT_EQ(gate.connectionState(connection), std::nullopt);
    EXPECT_TRUE(mcpMessages().isEmpty());
}

TEST_F(MCPToolRegistryTest, ADisabledToolAnswersSoBeforeItsArgumentsAreLookedAt) {
    int runs = 0;
    const MCPTool tool = scriptedTool("tool", [&runs](MCPToolArguments) -> QCoro::Task<JsonValue> {
        ++runs;
        co_return JsonValue::object();
    });
    MCPToolRegistry registry({{QStringLiteral("FakeService"), {tool}}});
    // Built disabled; a map without the service keeps it so.
    EXPECT_EQ(errorText(call(registry, "tool")), disabledText);
    registry.applyServiceStates({{QStringLiteral("OtherService"), true}});
    // These arguments break the schema twice, with `query` missing and `other` not allowed, yet
    // the answer is the disabled text. A client therefore learns nothing about the arguments of a
    // tool it cannot use.
    EXPECT_EQ(errorText(call(registry, "tool", registryArguments(R"({"other":1})"))), disabledText);
    registry.applyServiceStates({{QStringLiteral("FakeService"), true}});
    // Here the service is enabled and only the caller's switch is off, so either one is enough to
    // disable the tool.
    EXPECT_EQ(errorText(call(registry, "tool", std::nullopt, false)), disabledText);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(gate.connectionState(connection), std::nullopt);
    EXPECT_TRUE(mcpMessages().isEmpty());
}

TEST_F(MCPToolRegistryTest, ArgumentsAgainstTheSchemaSpendNoToken) {
    std::optional<MCPToolArguments> received;
    // The lambda keeps a copy of what it was given, so the test can tell a call that never ran
    // from one that received changed arguments.
    const MCPToolRegistry registry =
        enabledRegistry({scriptedTool("tool", [&received](MCPToolArguments given) -> QCoro::Task<JsonValue> {
            received = given;
            co_return JsonValue::object();
        })});
    struct Case {
        std::optional<MCPToolArguments> arguments;
        QString text;
    };
    // Missing arguments are treated like an empty object and give the same message. The path in
    // the text starts at `$` for the whole object and names the member at fault.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Invalid tool arguments at $.query: is required")},
        {registryArguments("{}"), QStringLiteral("Invalid tool arguments at $.query: is required")},
        {registryArguments(R"({"query":"q","limit":3})"),
         QStringLiteral("Invalid tool arguments at $.limit: is not an allowed property")},
    };
    for (const Case& c : cases) EXPECT_EQ(errorText(call(registry, "tool", c.arguments)), c.text);
    // Three refused calls left no state, which shows that the schema is checked before the gate is
    // asked.
    EXPECT_EQ(gate.connectionState(connection), std::nullopt);
    EXPECT_FALSE(received);
    EXPECT_TRUE(mcpMessages().isEmpty());

    // Valid arguments reach the tool exactly as sent and spend one token.
    EXPECT_EQ(text(call(registry, "tool", registryArguments(R"({"query":"  q "})"))), "{}");
    EXPECT_EQ(received, registryArguments(R"({"query":"  q "})"));
    ASSERT_TRUE(gate.connectionState(connection));
    // 10 minus one token: the three calls refused above cost nothing.
    EXPECT_EQ(gate.connectionState(connection)->availableTokens, 9.0);
    expectGateIdle();
}

TEST_F(MCPToolRegistryTest, AGateRefusalIsAnsweredWithTheGatesTextUnlogged) {
    // Holds both calls inside their implementation, so their permits stay taken until the test
    // opens it.
    auto release = std::make_shared<glimmerdeck::test::TestGate>();
    int started = 0;
    const MCPToolRegistry registry =
        enabledRegistry({scriptedTool("tool", [release, &started](MCPToolArguments) -> QCoro::Task<JsonValue> {
            ++started;
            co_await release->pass();
            co_return JsonValue::object();
        })});
    // Started without waiting. A blocking call here would never return, since the tool cannot
    // finish before `release` is opened further down.
    auto first = registry.callTool("tool", registryArguments(R"({"query":"a"})"), true, gate, connection);
    auto second = registry.callTool("tool", registryArguments(R"({"query":"b"})"), true, gate, connection);
    // Both implementations must have begun before the third call; otherwise a slot might still be
    // free and the refusal would depend on timing.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return started == 2; }));
    EXPECT_EQ(errorText(call(registry, "tool")),
              QStringLiteral("Too many tool calls are running for this connection. Retry shortly."));
    // The refused call neither took a slot nor freed one that belongs to the two still running.
    EXPECT_EQ(gate.globalInFlightCount(), 2);
    release->open();
    EXPECT_EQ(text(blockingWait(std::move(first))), "{}");
    EXPECT_EQ(text(blockingWait(std::move(second))), "{}");
    expectGateIdle();
    // Still 2 after everything has finished, so the refused call was not queued and run later.
    EXPECT_EQ(started, 2);
    EXPECT_TRUE(mcpMessages().isEmpty());
}

struct FailureCase {
    const char* name;
    // A function and not a finished tool, so each case builds its tool inside the running test.
    std::function<MCPTool()> tool;
    QString text;
    const char* logged; // the error's description in the log line
    bool reported;      // an error with a crash report, else a warning
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MCPToolRegistryFailureTest : public MCPToolRegistryTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(MCPToolRegistryFailureTest, TranslatesFailuresAndReleasesTheGate) {
    const MCPToolRegistry registry = enabledRegistry({GetParam().tool()});
    EXPECT_EQ(errorText(call(registry, "tool")), GetParam().text);
    // The failure arises after the permit was taken, so this shows that the slots are given back
    // on the error path too.
    expectGateIdle();
    // Comparing the whole list demands exactly one line for a failure. It carries the tool's name
    // and the error's type and code but not the error's message, so the runtime_error's "secret
    // detail" must not appear in it.
    EXPECT_EQ(mcpMessages(),
              QStringList{QStringLiteral("MCP tool execution failed (tool=tool, %1)").arg(GetParam().logged)});
    const SystemLogEntry logged = logs->systemLog->entries().back();
    EXPECT_EQ(logged.type, SystemLogType::error); // warnings and errors alike
    // Both kinds of failure are logged as errors, so the crash report is what tells them apart:
    // one capture for a reported failure, none for the rest.
    EXPECT_EQ(logs->reporter->captures.size(), GetParam().reported ? 1u : 0u);
}

// Takes a plain number, so that codes without a text of their own, 0 and 6 in the table, can be
// thrown as well.
MCPTool throwingScreenshotError(int code) {
    return failingTool(
        [code] { throw ScreenshotError(static_cast<ScreenshotError::Code>(code), QStringLiteral("x")); });
}

ScreenshotServiceSearchResult searchResultScored(double score) {
    ScreenshotServiceSearchResult result;
    result.score = score;
    return result;
}

// ScreenshotError codes 2 to 5 answer with a text the client can act on and are not reported. Code
// 1 has its own text but is reported, and the remaining cases get the generic text and a report.
// An error that carries no code of its own is logged with code=0, as the runtime_error row shows.
// The last argument names each test after its row, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MCPToolRegistryFailureTest,
    testing::Values(
        FailureCase{"NotFound", [] { return throwingScreenshotError(3); }, QStringLiteral("Screenshot not found."),
                    "type=glimmerdeck::assistant::ScreenshotError, code=3", false},
        FailureCase{"CaptureDate", [] { return throwingScreenshotError(4); },
                    QStringLiteral("Glimmerdeck could not verify a screenshot capture date. Refresh the library or "
                                   "check Glimmerdeck status."),
                    "type=glimmerdeck::assistant::ScreenshotError, code=4", false},
        FailureCase{
            "SearchFilter", [] { return throwingScreenshotError(5); },
            QStringLiteral("Search date filters must be valid ISO 8601 timestamps, and createdAfter must not be "
                           "later than createdBefore."),
            "type=glimmerdeck::assistant::ScreenshotError, code=5", false},
        FailureCase{"InvalidArguments", [] { return throwingScreenshotError(1); },
                    QStringLiteral("The tool arguments are invalid."),
                    "type=glimmerdeck::assistant::ScreenshotError, code=1", true},
        FailureCase{"DateQueryNamingNoRange", [] { return throwingScreenshotError(2); },
                    QStringLiteral("The date query names no date range. Use today, yesterday, recent, past_week, "
                                   "past_month, last week, this month, last N days, 3 days ago, last Tuesday, last "
                                   "year, a day (YYYY-MM-DD, March 5 2024, 3/5/2024), a range (YYYY-MM-DD,YYYY-MM-DD, "
                                   "March 1 to March 5 or since March 2026), a week (week 46 of 2025), a month (June "
                                   "2025 or 2025-06), a quarter (Q1 2026) or a year (2025)."),
                    "type=glimmerdeck::assistant::ScreenshotError, code=2", false},
        FailureCase{"OtherCode", [] { return throwingScreenshotError(6); }, genericText,
                    "type=glimmerdeck::assistant::ScreenshotError, code=6", true},
        FailureCase{"CodeZero", [] { return throwingScreenshotError(0); }, genericText,
                    "type=glimmerdeck::assistant::ScreenshotError, code=0", true},
        FailureCase{"ArgumentDecoding",
                    [] { return failingTool([] { throw MCPToolArgumentDecodingError::invalidValueType(); }); },
                    genericText, "type=glimmerdeck::assistant::MCPToolArgumentDecodingError, code=1", true},
        FailureCase{"OtherError", [] { return failingTool([] { throw std::runtime_error("secret detail"); }); },
                    genericText, "type=std::runtime_error, code=0", true},
        FailureCase{"NanScore",
                    [] {
                        return scriptedTool("tool", [](MCPToolArguments) -> QCoro::Task<JsonValue> {
                            // NaN has no form in JSON, so the tool itself succeeds and the failure
                            // comes from encoding its result. It still has to be answered as a
                            // tool error.
                            co_return toolResultJson(QList{searchResultScored(std::nan(""))});
                        });
                    },
                    genericText, "type=glimmerdeck::mcp::JsonEncodingError, code=0", true},
        FailureCase{"NoStructuredContentUnderAnOutputSchema",
                    [] {
                        // The tool promises an output schema but its builder returns nothing,
                        // which counts as a failure. Without an output schema the same builder is
                        // accepted, as the PDF tool further down shows.
                        MCPTool tool = valueTool(JsonValue::object(), toolOutputSchema<ScreenshotCountResult>());
                        tool.structuredContentBuilder = [](JsonValue) { return std::optional<JsonValue>(); };
                        return tool;
                    },
                    genericText, "type=glimmerdeck::assistant::MCPToolOutputError, code=0", true},
        FailureCase{"ArrayUnderARecordTool",
                    [] { return valueTool(JsonValue::array(), toolOutputSchema<ScreenshotCountResult>()); },
                    genericText, "type=glimmerdeck::assistant::MCPToolOutputError, code=0", true},
        FailureCase{"OutputAgainstItsSchema",
                    [] {
                        // `totalCount` is fine, but `extra` is not part of the schema, so the
                        // output is refused instead of being sent with an undeclared member.
                        return valueTool(mcp::decodeJson(R"({"totalCount":1,"extra":true})"),
                                         toolOutputSchema<ScreenshotCountResult>());
                    },
                    genericText, "type=glimmerdeck::assistant::MCPToolSchemaValidationError, code=0", true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(MCPToolRegistryTest, ImagesBecomeImageItemsAndOtherDataJsonText) {
    // The zero byte and the 0xff would be lost or altered if the data were handled as text, so
    // equality below shows that it stayed binary.
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0x00, 0xff};
    const mcp::ToolCallResult image =
        call(enabledRegistry({valueTool(mcp::makeBinaryValue(bytes, "image/png"))}), "tool");
    ASSERT_EQ(image.content.size(), 1u);
    // The item carries the raw bytes and the media type, and not the data URL that other binary
    // data turns into.
    EXPECT_EQ(std::get<mcp::ImageContent>(image.content[0]), (mcp::ImageContent{bytes, "image/png"}));
    EXPECT_FALSE(image.structuredContent);
    EXPECT_FALSE(image.isError);

    MCPTool pdfTool = valueTool(mcp::makeBinaryValue(bytes, "application/pdf"));
    // Returning nothing is allowed here because the tool declares no output schema.
    pdfTool.structuredContentBuilder = [](JsonValue) { return std::optional<JsonValue>(); };
    const mcp::ToolCallResult pdf = call(enabledRegistry({pdfTool}), "tool");
    // The outer quotes belong to the result, because the text is a JSON string. Six bytes make
    // eight base64 characters with no padding.
    EXPECT_EQ(text(pdf), "\"data:application/pdf;base64,iVBORwD/\"");
    EXPECT_FALSE(pdf.structuredContent);
}

TEST_F(MCPToolRegistryTest, WritesSortedCompactTextAndTheStructuredContent) {
    const JsonValue value = mcp::decodeJson(R"({"b":1,"a":"x/y"})");
    const mcp::ToolCallResult plain = call(enabledRegistry({valueTool(value)}), "tool");
    // The members were given as b, a and come out sorted, without spaces and with the slash
    // unescaped, so equal values give equal text.
    EXPECT_EQ(text(plain), R"({"a":"x/y","b":1})");
    EXPECT_EQ(plain.structuredContent, std::optional(value));

    // A search with no hits: the bare array as text, the envelope as structured content.
    const mcp::ToolCallResult empty =
        call(enabledRegistry({valueTool(JsonValue::array(), searchEnvelopeSchema(), "results")}), "tool");
    // The two forms differ on purpose: the key wraps only the structured content, while the text
    // stays the bare array that the tool answered.
    EXPECT_EQ(text(empty), "[]");
    EXPECT_EQ(empty.structuredContent, std::optional(mcp::decodeJson(R"({"results":[]})")));
    expectGateIdle();
}

TEST_F(MCPToolRegistryTest, RedactsSecretsAndAccountNumbersInValuesButNotKeys) {
    // The input pairs each redacted form with one that must survive: a secret as a key and as a
    // value, and card digits as text and as a plain JSON number. Objects, arrays and the empty
    // text check that the walk reaches nested values and keeps the structure.
    const JsonValue value = mcp::decodeJson(R"({
        "api_key=sk-abcdefghijklmnop": "token: abcdef123456",
        "nested": [{"card": "pay with 4111 1111 1111 1111 today"}, "sk-abcdefghijklmnop", ""],
        "count": 4111111111111111,
        "plain": "nothing to hide",
        "results": [{"assetId": "/home/u/Pictures/Screenshot from 2026-12-17 09-01-00.png",
                     "filename": "Screenshot from 2026-12-17 09-01-00.png",
                     "ocrText": "card 4111 1111 1111 1111"}]})");
    // Needs no output schema, so the redaction seen here does not depend on a tool declaring one.
    const mcp::ToolCallResult result = call(enabledRegistry({valueTool(value)}), "tool");
    // A screenshot's id and file name stay usable: the tools are called back with them.
    const JsonValue expected = mcp::decodeJson(R"({
        "api_key=sk-abcdefghijklmnop": "[PII_SECRET]",
        "nested": [{"card": "pay with [PII_ACCOUNT] today"}, "[PII_SECRET]", ""],
        "count": 4111111111111111,
        "plain": "nothing to hide",
        "results": [{"assetId": "/home/u/Pictures/Screenshot from 2026-12-17 09-01-00.png",
                     "filename": "Screenshot from 2026-12-17 09-01-00.png",
                     "ocrText": "card [PII_ACCOUNT]"}]})");
    EXPECT_EQ(result.structuredContent, std::optional(expected));
    // The text is compared as well as the structured content, since a secret removed from just one
    // of them would still reach the client through the other.
    EXPECT_EQ(text(result), mcp::encodeJson(expected));
}

// The desktop's screenshot names carry a date and time that the card-number pattern takes for 14
// digits: such a name comes through whole, while a digit run of the same shape that is no date and
// time is still redacted.
TEST_F(MCPToolRegistryTest, ListsEnabledToolsByNameWhileToolsAreOn) {
    // Two tools have an empty implementation, which is fine because this test lists them and never
    // calls one.
    MCPToolRegistry registry({{QStringLiteral("First"), {valueTool(JsonValue()), scriptedTool("b_tool", {})}},
                              {QStringLiteral("Second"), {scriptedTool("a_tool", {})}}});
    // Nothing is enabled yet, so the list is empty, but tools as a whole are on and the listing is
    // logged with a count of 0.
    EXPECT_TRUE(registry.listTools(true).empty());
    registry.applyServiceStates({{QStringLiteral("First"), true}, {QStringLiteral("Second"), true}});
    // Also empty, this time without a log line, which is why the expected messages have three
    // entries for four listings.
    EXPECT_TRUE(registry.listTools(false).empty());
    std::vector<std::string> names;
    for (const mcp::ToolDescription& description : registry.listTools(true)) names.push_back(description.name);
    // Sorted by name across services: a_tool comes first although its service was registered
    // second.
    EXPECT_EQ(names, (std::vector<std::string>{"a_tool", "b_tool", "tool"}));
    registry.applyServiceStates({{QStringLiteral("First"), true}, {QStringLiteral("Second"), false}});
    // Disabling Second removes a_tool and leaves the two tools of First.
    EXPECT_EQ(registry.listTools(true).size(), 2u);
    // With tools switched off nothing is logged; with every tool disabled the empty list is.
    EXPECT_EQ(mcpMessages(), (QStringList{QStringLiteral("Returning 0 available MCP tools"),
                                          QStringLiteral("Returning 3 available MCP tools"),
                                          QStringLiteral("Returning 2 available MCP tools")}));
}

TEST_F(MCPToolRegistryTest, TheFirstToolOfANameStaysAndTheNameIsReported) {
    MCPTool first = valueTool(JsonValue("first"));
    // The name is changed after building, so both tools differ from the default "tool" and clash
    // with each other.
    first.name = "screenshots_search";
    MCPTool second = valueTool(JsonValue("second"));
    second.name = "screenshots_search";
    const MCPToolRegistry registry(
        {{QStringLiteral("First"), {first, valueTool(JsonValue())}}, {QStringLiteral("Second"), {second}}});
    EXPECT_EQ(registry.duplicateNames(), std::vector<std::string>{"screenshots_search"});
    // Four registrations would be wrong to expect: of the three tools given, the clash drops one
    // and leaves screenshots_search and tool.
    EXPECT_EQ(registry.toolsByName().size(), 2u);
    // The service is checked because both clashing tools share a name, and only their origin tells
    // which one stayed.
    EXPECT_EQ(registry.toolsByName().at("screenshots_search").serviceID, QStringLiteral("First"));
    // A name used once is not a duplicate, so the list stays empty for a single tool.
    EXPECT_TRUE(MCPToolRegistry({{QStringLiteral("Only"), {first}}}).duplicateNames().empty());
}

} // namespace
} // namespace glimmerdeck::assistant
