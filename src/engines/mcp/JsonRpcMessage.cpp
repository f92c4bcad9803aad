#include "engines/mcp/JsonRpcMessage.h"

#include "engines/mcp/JsonDecoder.h"

#include <limits>
#include <utility>

namespace glimmerdeck::mcp {

std::optional<JsonRpcId> JsonRpcId::from(const JsonValue& value) {
    if (!value.is_string() && !value.is_number()) return std::nullopt;
    return JsonRpcId(Checked{}, value);
}

JsonRpcId::JsonRpcId(std::string text) : m_value(std::move(text)) {}

JsonRpcId::JsonRpcId(std::int64_t number) : m_value(number) {}

bool operator==(const JsonRpcId& left, const JsonRpcId& right) noexcept {
    return jsonValuesEqual(left.m_value, right.m_value);
}

namespace {

JsonValue envelope() { return JsonValue{{"jsonrpc", "2.0"}}; }

} // namespace

JsonValue JsonRpcRequest::toJson() const {
    JsonValue json = envelope();
    json["id"] = id.value();
    json["method"] = method;
    if (params) json["params"] = *params;
    return json;
}

JsonValue JsonRpcNotification::toJson() const {
    JsonValue json = envelope();
    json["method"] = method;
    if (params) json["params"] = *params;
    return json;
}

JsonRpcResponse JsonRpcResponse::success(JsonRpcId id, JsonValue result) {
    return JsonRpcResponse{std::move(id), std::move(result)};
}

JsonRpcResponse JsonRpcResponse::failure(std::optional<JsonRpcId> id, JsonRpcError error) {
    return JsonRpcResponse{std::move(id), std::move(error)};
}

JsonValue JsonRpcResponse::toJson() const {
    JsonValue json = envelope();
    json["id"] = id ? id->value() : JsonValue(nullptr);
    if (const auto* error = std::get_if<JsonRpcError>(&outcome)) {
        json["error"] = error->toJson();
    } else {
        json["result"] = std::get<JsonValue>(outcome);
    }
    return json;
}

namespace {

std::optional<JsonRpcError> readError(const JsonValue& value) {
    if (!value.is_object()) return std::nullopt;
    const auto code = value.find("code");
    const auto message = value.find("message");
    if (code == value.end() || !code->is_number_integer() || message == value.end() || !message->is_string()) {
        return std::nullopt;
    }
    const bool fits = code->is_number_unsigned()
                          ? code->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
                          : std::in_range<int>(code->get<std::int64_t>());
    if (!fits) return std::nullopt;
    std::optional<JsonValue> data;
    if (const auto found = value.find("data"); found != value.end()) data = *found;
    return JsonRpcError(static_cast<int>(code->get<std::int64_t>()), message->get<std::string>(), std::move(data));
}

} // namespace

JsonRpcMessage parseJsonRpcMessage(const JsonValue& value) {
    if (!value.is_object()) return JsonRpcInvalidMessage{JsonRpcError::invalidRequest(), std::nullopt};

    const auto idMember = value.find("id");
    const bool hasId = idMember != value.end();
    const std::optional<JsonRpcId> id = hasId ? JsonRpcId::from(*idMember) : std::nullopt;
    const auto invalid = [&] { return JsonRpcInvalidMessage{JsonRpcError::invalidRequest(), id}; };

    const auto version = value.find("jsonrpc");
    if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
        return invalid();
    }

    if (const auto method = value.find("method"); method != value.end()) {
        if (!method->is_string()) return invalid();
        std::optional<JsonValue> params;
        if (const auto found = value.find("params"); found != value.end()) {
            if (!found->is_object() && !found->is_array()) return invalid();
            params = *found;
        }
        if (!hasId) return JsonRpcNotification{method->get<std::string>(), std::move(params)};
        if (!id) return invalid();
        return JsonRpcRequest{*id, method->get<std::string>(), std::move(params)};
    }

    const auto result = value.find("result");
    const auto error = value.find("error");
    const bool hasResult = result != value.end();
    if (!hasId || hasResult == (error != value.end())) return invalid();
    if (hasResult) {
        if (!id) return invalid();
        return JsonRpcResponse::success(*id, *result);
    }
    if (!id && !idMember->is_null()) return invalid();
    auto readable = readError(*error);
    if (!readable) return invalid();
    return JsonRpcResponse::failure(id, std::move(*readable));
}

JsonRpcFrame parseJsonRpcFrame(std::string_view bytes) {
    JsonValue value;
    try {
        value = decodeJson(bytes);
    } catch (const JsonDecodingError&) {
        return JsonRpcInvalidMessage{JsonRpcError::parseError(), std::nullopt};
    }
    if (value.is_array()) {
        const auto& elements = value.get_ref<const JsonArray&>();
        if (elements.empty()) return JsonRpcInvalidMessage{JsonRpcError::invalidRequest(), std::nullopt};
        JsonRpcBatch batch;
        batch.messages.reserve(elements.size());
        for (const JsonValue& element : elements) batch.messages.push_back(parseJsonRpcMessage(element));
        return batch;
    }
    return std::visit([](auto&& message) -> JsonRpcFrame { return std::move(message); }, parseJsonRpcMessage(value));
}

} // namespace glimmerdeck::mcp
