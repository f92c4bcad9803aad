/*
 * Turns a schema tree into one JSON value. toJson() starts from an empty object, lets std::visit
 * pick the Renderer overload for the stored form, then adds the annotations to the same object.
 * Nested schemas are rendered by calling toJson() on them, so the recursion is as deep as the tree
 * and a shared child is rendered anew at each place it appears.
 */
#include "engines/mcp/JsonSchema.h"

#include <utility>

namespace glimmerdeck::mcp {

JsonSchema::JsonSchema(Form form) : m_form(std::move(form)) {}

JsonSchema::JsonSchema(Form form, Annotations annotations)
    : m_form(std::move(form)), m_annotations(std::move(annotations)) {}

JsonSchemaPointer JsonSchema::make(Form form) { return std::make_shared<const JsonSchema>(std::move(form)); }

JsonSchemaPointer JsonSchema::make(Form form, Annotations annotations) {
    return std::make_shared<const JsonSchema>(std::move(form), std::move(annotations));
}

namespace {

template <typename Value>
void setIfPresent(JsonValue& json, const char* key, const std::optional<Value>& value) {
    // Tests presence, not truth: a minItems of 0 or a uniqueItems of false is still written.
    if (value) json[key] = *value;
}

template <typename Form>
void setAllowedValues(JsonValue& json, const Form& form) {
    // An engaged but empty list is written as "enum": []; only an absent one leaves the keyword
    // out. A const that holds JSON null is likewise written as null.
    if (form.enumValues) json["enum"] = JsonValue(*form.enumValues);
    setIfPresent(json, "const", form.constValue);
}

JsonValue schemaList(const std::vector<JsonSchemaPointer>& schemas) {
    // Starts as an array rather than the default null, so an empty list renders as []. The
    // elements are dereferenced unchecked and must not be null.
    JsonValue list = JsonValue::array();
    for (const JsonSchemaPointer& schema : schemas) list.push_back(schema->toJson());
    return list;
}

// A template so that each bound keeps its field's type: a minimum of 1 goes out as 1.0 from Number
// and as 1 from Integer.
template <typename Bounds>
void setBounds(JsonValue& json, const Bounds& form) {
    setIfPresent(json, "minimum", form.minimum);
    setIfPresent(json, "maximum", form.maximum);
    setIfPresent(json, "exclusiveMinimum", form.exclusiveMinimum);
    setIfPresent(json, "exclusiveMaximum", form.exclusiveMaximum);
    setIfPresent(json, "multipleOf", form.multipleOf);
    setAllowedValues(json, form);
}

// Writes into the caller's object through a reference, which must outlive the visit. There is no
// catch-all overload, so a new alternative in Form does not compile until it gets one here.
struct Renderer {
    JsonValue& json;

    void operator()(const JsonSchema::Object& form) const {
        json["type"] = "object";
        if (!form.properties.empty()) {
            JsonValue properties = JsonValue::object();
            // JsonValue sorts members by key, so properties listed as b, a are rendered as a, b.
            // The list order is lost here, while "required" keeps its own.
            for (const auto& [name, schema] : form.properties) properties[name] = schema->toJson();
            json["properties"] = std::move(properties);
        }
        if (!form.required.empty()) json["required"] = form.required;
        // get_if asks which alternative is held, so false is written as false. With std::monostate
        // neither branch runs and the keyword is left out.
        if (const auto* allowed = std::get_if<bool>(&form.additionalProperties)) {
            json["additionalProperties"] = *allowed;
        } else if (const auto* schema = std::get_if<JsonSchemaPointer>(&form.additionalProperties)) {
            json["additionalProperties"] = (*schema)->toJson();
        }
        setAllowedValues(json, form);
    }
    void operator()(const JsonSchema::Array& form) const {
        json["type"] = "array";
        // Unlike the other child schemas, items may be null.
        if (form.items) json["items"] = form.items->toJson();
        setIfPresent(json, "minItems", form.minItems);
        setIfPresent(json, "maxItems", form.maxItems);
        setIfPresent(json, "uniqueItems", form.uniqueItems);
        setAllowedValues(json, form);
    }
    void operator()(const JsonSchema::String& form) const {
        json["type"] = "string";
        setIfPresent(json, "minLength", form.minLength);
        setIfPresent(json, "maxLength", form.maxLength);
        setIfPresent(json, "pattern", form.pattern);
        setIfPresent(json, "format", form.format);
        setAllowedValues(json, form);
    }
    void operator()(const JsonSchema::Number& form) const {
        json["type"] = "number";
        setBounds(json, form);
    }
    void operator()(const JsonSchema::Integer& form) const {
        json["type"] = "integer";
        setBounds(json, form);
    }
    void operator()(const JsonSchema::Boolean&) const { json["type"] = "boolean"; }
    void operator()(const JsonSchema::Reference& form) const { json["$ref"] = form.reference; }
    void operator()(const JsonSchema::AnyOf& form) const { json["anyOf"] = schemaList(form.schemas); }
    void operator()(const JsonSchema::AllOf& form) const { json["allOf"] = schemaList(form.schemas); }
    void operator()(const JsonSchema::OneOf& form) const { json["oneOf"] = schemaList(form.schemas); }
    void operator()(const JsonSchema::Not& form) const { json["not"] = form.schema->toJson(); }
    void operator()(const JsonSchema::Null&) const { json["type"] = "null"; }
    // Writing nothing leaves the {} that toJson() began with; annotations may still be added to
    // it.
    void operator()(const JsonSchema::Empty&) const {}
    void operator()(const JsonSchema::Any&) const {}
};

} // namespace

JsonValue JsonSchema::toJson() const {
    // Must be an object from the start: a default JsonValue is null, and the forms that write
    // nothing would render as null instead of {}.
    JsonValue json = JsonValue::object();
    std::visit(Renderer{json}, m_form);
    setIfPresent(json, "title", m_annotations.title);
    setIfPresent(json, "description", m_annotations.description);
    setIfPresent(json, "default", m_annotations.defaultValue);
    if (m_annotations.examples) json["examples"] = JsonValue(*m_annotations.examples);
    return json;
}

} // namespace glimmerdeck::mcp
