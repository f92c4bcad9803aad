#pragma once

#include "engines/mcp/JsonValue.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace glimmerdeck::mcp {

// The JSON-RPC 2.0 error codes this server answers with.
namespace JsonRpcErrorCode {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
} // namespace JsonRpcErrorCode

// The "error" member of a JSON-RPC response, and the exception a request handler throws to fail the
// request itself (as opposed to a tool failure, which is a successful result with "isError").
class JsonRpcError : public std::runtime_error {
public:
    JsonRpcError(int code, std::string message, std::optional<JsonValue> data = std::nullopt);

    // The standard errors. With a detail the message is the standard one, ": " and the detail, and
    // "data" is {"detail": <detail>}; without one, the standard message alone ("Parse error",
    // "Invalid Request", "Method not found", "Invalid params", "Internal error") and no "data".
    static JsonRpcError parseError(const std::optional<std::string>& detail = std::nullopt);
    static JsonRpcError invalidRequest(const std::optional<std::string>& detail = std::nullopt);
    static JsonRpcError methodNotFound(const std::optional<std::string>& detail = std::nullopt);
    static JsonRpcError invalidParams(const std::optional<std::string>& detail = std::nullopt);
    static JsonRpcError internalError(const std::optional<std::string>& detail = std::nullopt);

    int code() const noexcept { return m_code; }
    const std::string& message() const noexcept { return m_message; }
    const std::optional<JsonValue>& data() const noexcept { return m_data; }

    // {"code": …, "message": …, "data": … (only when present)}.
    JsonValue toJson() const;

    friend bool operator==(const JsonRpcError& left, const JsonRpcError& right);

private:
    int m_code;
    std::string m_message;
    std::optional<JsonValue> m_data;
};

} // namespace glimmerdeck::mcp
