#include "engines/mcp/JsonRpcError.h"

#include <utility>

namespace glimmerdeck::mcp {

namespace {

JsonRpcError standardError(int code, const char* message, const std::optional<std::string>& detail) {
    if (!detail) return JsonRpcError(code, message);
    return JsonRpcError(code, std::string(message) + ": " + *detail, JsonValue{{"detail", *detail}});
}

} // namespace

JsonRpcError::JsonRpcError(int code, std::string message, std::optional<JsonValue> data)
    : std::runtime_error(message), m_code(code), m_message(std::move(message)), m_data(std::move(data)) {}

JsonRpcError JsonRpcError::parseError(const std::optional<std::string>& detail) {
    return standardError(JsonRpcErrorCode::parseError, "Parse error", detail);
}

JsonRpcError JsonRpcError::invalidRequest(const std::optional<std::string>& detail) {
    return standardError(JsonRpcErrorCode::invalidRequest, "Invalid Request", detail);
}

JsonRpcError JsonRpcError::methodNotFound(const std::optional<std::string>& detail) {
    return standardError(JsonRpcErrorCode::methodNotFound, "Method not found", detail);
}

JsonRpcError JsonRpcError::invalidParams(const std::optional<std::string>& detail) {
    return standardError(JsonRpcErrorCode::invalidParams, "Invalid params", detail);
}

JsonRpcError JsonRpcError::internalError(const std::optional<std::string>& detail) {
    return standardError(JsonRpcErrorCode::internalError, "Internal error", detail);
}

JsonValue JsonRpcError::toJson() const {
    JsonValue json{{"code", m_code}, {"message", m_message}};
    if (m_data) json["data"] = *m_data;
    return json;
}

bool operator==(const JsonRpcError& left, const JsonRpcError& right) {
    const bool sameData = left.m_data.has_value() == right.m_data.has_value()
                          && (!left.m_data || jsonValuesEqual(*left.m_data, *right.m_data));
    return left.m_code == right.m_code && left.m_message == right.m_message && sameData;
}

} // namespace glimmerdeck::mcp
