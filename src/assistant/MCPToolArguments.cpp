/*
 * Reads typed values out of a call's argument map. Each reader looks the name up first, which
 * settles absence by a default or an error, and then checks the kind of a present value before
 * converting it. Nothing is coerced, so the text "5" is not accepted as an integer.
 */
#include "assistant/MCPToolArguments.h"

#include "assistant/MCPToolArgumentDecodingError.h"

#include <limits>

namespace glimmerdeck::assistant {

namespace {

// Null means the name is absent; a JSON null comes back as a valid pointer and then fails the kind
// checks. The pointer reaches into the map and is good only while that lives.
const mcp::JsonValue* find(const std::string& name, const MCPToolArguments& arguments) {
    const auto found = arguments.find(name);
    return found == arguments.end() ? nullptr : &found->second;
}

QString text(const mcp::JsonValue& value) {
    if (!value.is_string()) throw MCPToolArgumentDecodingError::invalidValueType();
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace

QString requiredStringArgument(const std::string& name, const MCPToolArguments& arguments) {
    const mcp::JsonValue* value = find(name, arguments);
    if (!value) throw MCPToolArgumentDecodingError::missingRequiredValue();
    return text(*value);
}

std::optional<QString> optionalStringArgument(const std::string& name, const MCPToolArguments& arguments) {
    const mcp::JsonValue* value = find(name, arguments);
    if (!value) return std::nullopt;
    return text(*value);
}

QStringList stringListArgument(const std::string& name, const MCPToolArguments& arguments) {
    const mcp::JsonValue* value = find(name, arguments);
    if (!value) return {};
    if (!value->is_array()) throw MCPToolArgumentDecodingError::invalidValueType();
    QStringList texts;
    texts.reserve(qsizetype(value->size()));
    // One element of another kind fails the whole list: ["a", 1] throws and no partial list is
    // returned.
    for (const mcp::JsonValue& element : *value) texts.append(text(element));
    return texts;
}

QStringList requiredStringListArgument(const std::string& name, const MCPToolArguments& arguments) {
    // Only absence is an error here; a present empty array passes and gives an empty list.
    if (!find(name, arguments)) throw MCPToolArgumentDecodingError::missingRequiredValue();
    return stringListArgument(name, arguments);
}

int integerArgument(const std::string& name, const MCPToolArguments& arguments, int defaultValue) {
    const mcp::JsonValue* value = find(name, arguments);
    if (!value) return defaultValue;
    // Signed and unsigned values are compared in their own 64-bit type before narrowing. With a
    // 32-bit int, 3000000000 exceeds 2147483647 and falls through to the throw, as does a fraction
    // such as 1.5.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        const std::int64_t integer = value->get<std::int64_t>();
        if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
            return int(integer);
    } else if (value->is_number_unsigned()) {
        const std::uint64_t integer = value->get<std::uint64_t>();
        if (integer <= std::uint64_t(std::numeric_limits<int>::max())) return int(integer);
    }
    throw MCPToolArgumentDecodingError::invalidValueType();
}

bool booleanArgument(const std::string& name, const MCPToolArguments& arguments) {
    const mcp::JsonValue* value = find(name, arguments);
    if (!value) return false;
    if (!value->is_boolean()) throw MCPToolArgumentDecodingError::invalidValueType();
    return value->get<bool>();
}

QString modeArgument(const std::string& name, const MCPToolArguments& arguments, const QString& defaultMode) {
    const mcp::JsonValue* value = find(name, arguments);
    // The mode text is not checked against known modes, so the caller must handle unknown ones.
    if (!value) return defaultMode;
    return text(*value);
}

} // namespace glimmerdeck::assistant
