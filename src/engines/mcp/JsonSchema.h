#pragma once

#include "engines/mcp/JsonValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace glimmerdeck::mcp {

class JsonSchema;
// Schemas are immutable once built and shared: a nested record's schema sits inside several others.
using JsonSchemaPointer = std::shared_ptr<const JsonSchema>;
// "properties" in insertion order; names are unique within one list.
using JsonSchemaProperties = std::vector<std::pair<std::string, JsonSchemaPointer>>;

// A JSON Schema value of the subset the assistant server uses, rendered to standard JSON Schema by
// toJson(). A keyword whose field is empty (or absent) is left out of the rendering.
class JsonSchema {
public:
    // Read by people and assistants only; the validator ignores them.
    struct Annotations {
        std::optional<std::string> title{};
        std::optional<std::string> description{};
        std::optional<JsonValue> defaultValue{}; // "default"
        std::optional<std::vector<JsonValue>> examples{};
    };

    // "additionalProperties": absent (std::monostate), a Boolean, or a schema. Objects refuse unknown
    // members unless told otherwise.
    using AdditionalProperties = std::variant<std::monostate, bool, JsonSchemaPointer>;

    struct Object {
        std::optional<std::vector<JsonValue>> enumValues{};
        std::optional<JsonValue> constValue{};
        JsonSchemaProperties properties{}; // left out when empty
        std::vector<std::string> required{}; // left out when empty
        AdditionalProperties additionalProperties{false};
    };
    struct Array {
        std::optional<std::vector<JsonValue>> enumValues{};
        std::optional<JsonValue> constValue{};
        JsonSchemaPointer items{}; // null: no "items"
        std::optional<std::int64_t> minItems{};
        std::optional<std::int64_t> maxItems{};
        std::optional<bool> uniqueItems{};
    };
    struct String {
        std::optional<std::vector<JsonValue>> enumValues{};
        std::optional<JsonValue> constValue{};
        std::optional<std::int64_t> minLength{}; // user-perceived characters
        std::optional<std::int64_t> maxLength{};
        std::optional<std::string> pattern{};
        std::optional<std::string> format{};
    };
    struct Number {
        std::optional<std::vector<JsonValue>> enumValues{};
        std::optional<JsonValue> constValue{};
        std::optional<double> minimum{};
        std::optional<double> maximum{};
        std::optional<double> exclusiveMinimum{};
        std::optional<double> exclusiveMaximum{};
        std::optional<double> multipleOf{};
    };
    struct Integer {
        std::optional<std::vector<JsonValue>> enumValues{};
        std::optional<JsonValue> constValue{};
        std::optional<std::int64_t> minimum{};
        std::optional<std::int64_t> maximum{};
        std::optional<std::int64_t> exclusiveMinimum{};
        std::optional<std::int64_t> exclusiveMaximum{};
        std::optional<std::int64_t> multipleOf{};
    };
    struct Boolean {};
    struct Reference {
        std::string reference{}; // "$ref", never resolved
    };
    struct AnyOf {
        std::vector<JsonSchemaPointer> schemas{};
    };
    struct AllOf {
        std::vector<JsonSchemaPointer> schemas{};
    };
    struct OneOf {
        std::vector<JsonSchemaPointer> schemas{};
    };
    struct Not {
        JsonSchemaPointer schema{};
    };
    struct Null {};
    struct Empty {}; // {}
    struct Any {};   // accepts everything, rendered as {} too

    using Form = std::variant<Object, Array, String, Number, Integer, Boolean, Reference, AnyOf, AllOf, OneOf, Not,
                              Null, Empty, Any>;

    explicit JsonSchema(Form form);
    JsonSchema(Form form, Annotations annotations);

    static JsonSchemaPointer make(Form form);
    static JsonSchemaPointer make(Form form, Annotations annotations);

    const Form& form() const noexcept { return m_form; }
    const Annotations& annotations() const noexcept { return m_annotations; }

    // Standard JSON Schema: "type" for the typed forms, then their keywords ("properties", "required",
    // "additionalProperties", "items", "minItems", "maxItems", "uniqueItems", "minLength",
    // "maxLength", "pattern", "format", "minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum",
    // "multipleOf", "enum", "const"), "$ref", "anyOf", "allOf", "oneOf", "not", and the annotations
    // "title", "description", "default", "examples". Number bounds stay doubles, integer bounds
    // integers. May hold values the encoder refuses (a NaN default); encoding reports them.
    JsonValue toJson() const;

private:
    Form m_form;
    Annotations m_annotations;
};

} // namespace glimmerdeck::mcp
