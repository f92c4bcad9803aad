#pragma once

#include "engines/mcp/JsonRpcError.h"
#include "engines/mcp/JsonValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace glimmerdeck::mcp {

// The id of a request: a string or a number, kept as the JSON value that arrived so that the response
// carries it back unchanged (an integer stays an integer of the same value, a string the same bytes).
class JsonRpcId {
public:
    // The id held by `value`, or nothing when it is neither a string nor a number.
    static std::optional<JsonRpcId> from(const JsonValue& value);
    explicit JsonRpcId(std::string text);
    explicit JsonRpcId(std::int64_t number);

    const JsonValue& value() const noexcept { return m_value; }
    friend bool operator==(const JsonRpcId& left, const JsonRpcId& right) noexcept;

private:
    struct Checked {};
    JsonRpcId(Checked, JsonValue value) : m_value(std::move(value)) {}
    JsonValue m_value;
};

// "params" is an object or an array when present.
struct JsonRpcRequest {
    JsonRpcId id;
    std::string method;
    std::optional<JsonValue> params;

    JsonValue toJson() const;
};

struct JsonRpcNotification {
    std::string method;
    std::optional<JsonValue> params;

    JsonValue toJson() const;
};

// A response: a result or an error. The id is absent (written as null) only for an error about a
// message whose id could not be read.
struct JsonRpcResponse {
    std::optional<JsonRpcId> id;
    std::variant<JsonValue, JsonRpcError> outcome;

    static JsonRpcResponse success(JsonRpcId id, JsonValue result);
    static JsonRpcResponse failure(std::optional<JsonRpcId> id, JsonRpcError error);

    bool isError() const noexcept { return std::holds_alternative<JsonRpcError>(outcome); }
    JsonValue toJson() const;
};

// A message that cannot be handled: text that is no JSON (-32700, id null) or JSON that is no valid
// JSON-RPC 2.0 message (-32600, with the message's id when it had a readable one). `response()` is
// the answer it calls for.
struct JsonRpcInvalidMessage {
    JsonRpcError error;
    std::optional<JsonRpcId> id;

    JsonRpcResponse response() const { return JsonRpcResponse::failure(id, error); }
};

using JsonRpcMessage = std::variant<JsonRpcRequest, JsonRpcNotification, JsonRpcResponse, JsonRpcInvalidMessage>;

// A non-empty array of messages; an element that is itself an array is an invalid message.
struct JsonRpcBatch {
    std::vector<JsonRpcMessage> messages;
};

using JsonRpcFrame = std::variant<JsonRpcRequest, JsonRpcNotification, JsonRpcResponse, JsonRpcBatch,
                                  JsonRpcInvalidMessage>;

// Reads one frame (the bytes of one line, without its newline). Never throws: every problem is a
// JsonRpcInvalidMessage. Rules: "jsonrpc" must be "2.0"; a member "method" (a string) makes a request
// when "id" is present (a string or a number; null or another kind is invalid) and a notification
// when it is absent; otherwise "id" with exactly one of "result" and "error" (an object with an
// integer "code" and a string "message") makes a response, whose id may be null; "params" must be an
// object or an array when present; an empty array is invalid.
JsonRpcFrame parseJsonRpcFrame(std::string_view bytes);

// Reads one already decoded message (an element of a batch, or a whole frame).
JsonRpcMessage parseJsonRpcMessage(const JsonValue& value);

} // namespace glimmerdeck::mcp
