/*
 * Feeds raw JSON-RPC 2.0 text to the parser, and built messages to the writer, and compares both
 * with expected strings. Parsed frames go through the describe overloads, which flatten a frame
 * into one short line, so a single table can cover requests, notifications, responses, batches and
 * invalid input. The write direction turns a message into a JSON value with toJson and then into
 * text with encodeJson. Those texts list their members alphabetically, so the comparisons are
 * exact to the byte. The remaining tests pin down error codes, id equality and the way ids survive
 * from request to response.
 */
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonRpcMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace glimmerdeck::mcp {
namespace {

// Encodes the id as JSON, so a string id keeps its quotes: the number 7 gives 7 and the string
// gives "7". An absent id gives the bare word none, which cannot be mistaken for the string id
// "none".
std::string idText(const std::optional<JsonRpcId>& id) { return id ? encodeJson(id->value()) : "none"; }

// Declared ahead because the frame overload below calls this one for the messages of a batch.
std::string describe(const JsonRpcMessage& message);

std::string describe(const JsonRpcFrame& frame) {
    // A batch is the one frame that holds several messages, so it is handled before the visit.
    // Each message ends with a semicolon, which keeps order and count visible in the result: an
    // empty list would read batch[].
    if (const auto* batch = std::get_if<JsonRpcBatch>(&frame)) {
        std::string text = "batch[";
        for (const auto& message : batch->messages) text += describe(message) + ";";
        return text + "]";
    }
    return std::visit(
        [](const auto& message) -> std::string {
            // The generic lambda is instantiated for each alternative of the frame, the batch
            // included, although a batch has already returned above. The constexpr branch keeps
            // the conversion to JsonRpcMessage from being compiled for it.
            if constexpr (std::is_same_v<std::decay_t<decltype(message)>, JsonRpcBatch>) {
                return {};
            } else {
                // The explicit conversion selects the message overload. Passing the bare
                // alternative would leave the choice between two variant parameters open.
                return describe(JsonRpcMessage(message));
            }
        },
        frame);
}

std::string describe(const JsonRpcMessage& message) {
    if (const auto* request = std::get_if<JsonRpcRequest>(&message)) {
        return "request " + idText(request->id) + " " + request->method
               + (request->params ? " " + encodeJson(*request->params) : "");
    }
    if (const auto* notification = std::get_if<JsonRpcNotification>(&message)) {
        return "notification " + notification->method;
    }
    if (const auto* response = std::get_if<JsonRpcResponse>(&message)) {
        // The outcome holds either an error or a result value, and std::get throws on the wrong
        // one, so isError has to agree with the alternative actually stored.
        if (response->isError()) {
            return "error response " + idText(response->id) + " "
                   + std::to_string(std::get<JsonRpcError>(response->outcome).code());
        }
        return "response " + idText(response->id) + " " + encodeJson(std::get<JsonValue>(response->outcome));
    }
    // Reached once the other three kinds are ruled out. If the variant gained another alternative,
    // std::get would throw here instead of printing a wrong description.
    const auto& invalid = std::get<JsonRpcInvalidMessage>(message);
    return "invalid " + std::to_string(invalid.error.code()) + " " + idText(invalid.id);
}

TEST(JsonRpcMessageTest, ClassifiesFrames) {
    // Some rows differ by one detail only. A missing id makes a notification, but a null id beside
    // a method is invalid. A null id is accepted with an error and refused with a result. An
    // invalid message still reports its id when that id is usable, so {"jsonrpc":"2.0","id":2}
    // gives "invalid -32600 2". Broken elements of a batch become invalid entries in their place,
    // while an empty batch is a single invalid message. The error code 4294967296 is 2^32, too
    // large for 32 bits.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "request 1 ping"},
        {R"({"jsonrpc":"2.0","id":"a-1","method":"tools/list","params":{}})", R"(request "a-1" tools/list {})"},
        {R"({"jsonrpc":"2.0","id":0,"method":"m","params":[1]})", "request 0 m [1]"},
        {R"({"jsonrpc":"2.0","id":-7,"method":"m"})", "request -7 m"},
        {R"({"jsonrpc":"2.0","id":18446744073709551615,"method":"m"})", "request 18446744073709551615 m"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", "request 1.5 m"},
        {R"({"jsonrpc":"2.0","id":"","method":"m"})", R"(request "" m)"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "notification notifications/initialized"},
        {R"({"jsonrpc":"2.0","id":3,"result":{"ok":true}})", R"(response 3 {"ok":true})"},
        {R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})", "error response none -32700"},
        {R"({"jsonrpc":"2.0","id":"x","error":{"code":-1,"message":"m","data":[1]}})", R"(error response "x" -1)"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"a"},{"jsonrpc":"2.0","method":"b"},5,[]])",
         "batch[request 1 a;notification b;invalid -32600 none;invalid -32600 none;]"},
        // Invalid frames.
        {"{\"jsonrpc\":\"2.0\",", "invalid -32700 none"},
        {"", "invalid -32700 none"},
        {"[]", "invalid -32600 none"},
        {"42", "invalid -32600 none"},
        {R"("text")", "invalid -32600 none"},
        {R"({"id":1,"method":"m"})", "invalid -32600 1"},
        {R"({"jsonrpc":"1.0","id":1,"method":"m"})", "invalid -32600 1"},
        {R"({"jsonrpc":2.0,"id":1,"method":"m"})", "invalid -32600 1"},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", "invalid -32600 1"},
        {R"({"jsonrpc":"2.0","id":null,"method":"m"})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"m"})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":true,"method":"m"})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":"k","method":"m","params":"p"})", R"(invalid -32600 "k")"},
        {R"({"jsonrpc":"2.0","method":"m","params":3})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":2})", "invalid -32600 2"},
        {R"({"jsonrpc":"2.0","result":1})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":2,"result":1,"error":{"code":1,"message":"m"}})", "invalid -32600 2"},
        {R"({"jsonrpc":"2.0","id":null,"result":1})", "invalid -32600 none"},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":"1","message":"m"}})", "invalid -32600 2"},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":1.5,"message":"m"}})", "invalid -32600 2"},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":4294967296,"message":"m"}})", "invalid -32600 2"},
        {R"({"jsonrpc":"2.0","id":2,"error":{"code":1}})", "invalid -32600 2"},
    };
    for (const auto& [frame, expected] : cases) EXPECT_EQ(describe(parseJsonRpcFrame(frame)), expected) << frame;
}

// An invalid message can build its own reply. Text that is not JSON yields -32700 with a null id,
// whereas a readable but malformed request yields -32600 with its id echoed, even one beyond 32
// bits such as 12345678901234.
TEST(JsonRpcMessageTest, InvalidFramesCallForTheirErrorResponse) {
    const std::pair<std::string, std::string> cases[] = {
        {"not json", R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":"r/1","method":7})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":"r/1","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":12345678901234,"params":1,"method":"m"})",
         R"({"error":{"code":-32600,"message":"Invalid Request"},"id":12345678901234,"jsonrpc":"2.0"})"},
    };
    for (const auto& [frame, response] : cases) {
        const auto parsed = parseJsonRpcFrame(frame);
        // The assertion stops the test before std::get, which would throw on any other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<JsonRpcInvalidMessage>(parsed)) << frame;
        EXPECT_EQ(encodeJson(std::get<JsonRpcInvalidMessage>(parsed).response().toJson()), response);
    }
}

TEST(JsonRpcMessageTest, ResponsesEchoTheRequestId) {
    // The ids are pieces of JSON text, spliced unchanged into both the request and the expected
    // response. This shows that 7 and "7" stay apart, that 2^64-1 loses no digits, and that an
    // escaped quote is escaped again on the way out.
    for (const std::string id : {"7", "\"7\"", "18446744073709551615", "-1", "\"a\\\"b\""}) {
        const auto frame = parseJsonRpcFrame(R"({"jsonrpc":"2.0","method":"ping","id":)" + id + "}");
        ASSERT_TRUE(std::holds_alternative<JsonRpcRequest>(frame)) << id;
        const auto& request = std::get<JsonRpcRequest>(frame);
        EXPECT_EQ(encodeJson(JsonRpcResponse::success(request.id, JsonValue::object()).toJson()),
                  R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})");
    }
}

TEST(JsonRpcMessageTest, WritesMessages) {
    const JsonRpcRequest request{JsonRpcId("q"), "tools/call", JsonValue{{"name", "x"}}};
    EXPECT_EQ(encodeJson(request.toJson()), R"({"id":"q","jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})");
    // Without params the member is left out altogether; it is not written as null.
    const JsonRpcNotification notification{"notifications/tools/list_changed", std::nullopt};
    EXPECT_EQ(encodeJson(notification.toJson()), R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    // The detail text appears twice in the output: appended to the standard message after a colon,
    // and by itself under data.detail.
    const auto unknownTool = JsonRpcResponse::failure(JsonRpcId(4), JsonRpcError::invalidParams("Unknown tool"));
    EXPECT_EQ(encodeJson(unknownTool.toJson()),
              R"({"error":{"code":-32602,"data":{"detail":"Unknown tool"},"message":"Invalid params: Unknown tool"},)"
              R"("id":4,"jsonrpc":"2.0"})");
}

TEST(JsonRpcMessageTest, StandardErrorsCarryTheirCodes) {
    EXPECT_EQ(JsonRpcError::parseError().code(), -32700);
    EXPECT_EQ(JsonRpcError::invalidRequest().code(), -32600);
    EXPECT_EQ(JsonRpcError::methodNotFound().code(), -32601);
    EXPECT_EQ(JsonRpcError::invalidParams().code(), -32602);
    EXPECT_EQ(JsonRpcError::internalError().code(), -32603);
    EXPECT_EQ(JsonRpcError::methodNotFound("resources/list").message(), "Method not found: resources/list");
    // Equality looks beyond the code: both errors in the next check carry -32603, yet the added
    // detail makes them unequal.
    EXPECT_EQ(JsonRpcError::internalError(), JsonRpcError(-32603, "Internal error"));
    EXPECT_FALSE(JsonRpcError::internalError() == JsonRpcError::internalError("x"));
}

TEST(JsonRpcMessageTest, IdsCompareByValue) {
    EXPECT_EQ(*JsonRpcId::from(JsonValue(std::uint64_t{3})), JsonRpcId(3));
    // The numeric type counts, not just the amount: the double 3.0 differs from the integer 3,
    // while an unsigned 3 equals a signed one.
    EXPECT_FALSE(*JsonRpcId::from(JsonValue(3.0)) == JsonRpcId(3));
    EXPECT_FALSE(JsonRpcId("3") == JsonRpcId(3));
    EXPECT_FALSE(JsonRpcId::from(JsonValue(nullptr)).has_value());
}

} // namespace
} // namespace glimmerdeck::mcp
