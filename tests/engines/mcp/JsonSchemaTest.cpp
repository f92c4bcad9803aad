/*
 * Builds schemas from the nested option structs of JsonSchema, renders them with toJson and
 * compares the result with hand-written JSON. Most checks decode the expected text and compare
 * values, so layout and member order do not matter there. Where the written form of a number
 * matters, the encoded text is compared instead. Annotations such as description or default travel
 * in a second argument to make, separate from the constraints of the type.
 */
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "engines/mcp/JsonSchema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace glimmerdeck::mcp {
namespace {

using S = JsonSchema;

// Comparing decoded values ignores member order but still separates 1 from 1.0. An integer bound
// rendered as a double therefore fails here. Both texts are printed on a mismatch.
void expectRendering(const JsonSchemaPointer& schema, const char* expected) {
    EXPECT_TRUE(jsonValuesEqual(schema->toJson(), decodeJson(expected)))
        << encodeJson(schema->toJson()) << "\nexpected " << expected;
}

TEST(JsonSchemaTest, ObjectsRefuseUnknownMembersUnlessToldOtherwise) {
    // The same schema pointer is used twice below, directly and inside the nested object, and has
    // to render in full at both places.
    const auto identifier = S::make(S::String{.minLength = 1, .maxLength = 4096}, {.description = "An id"});
    const auto limit = S::make(S::Integer{.minimum = 1, .maximum = 200}, {.defaultValue = JsonValue(10)});
    const auto nested = S::make(S::Object{.properties = {{"id", identifier}}});
    expectRendering(S::make(S::Object{.properties = {{"assetId", identifier}, {"limit", limit}, {"inner", nested}},
                                      .required = {"assetId"}}),
                    R"({"type":"object","additionalProperties":false,"required":["assetId"],"properties":{
                        "assetId":{"type":"string","minLength":1,"maxLength":4096,"description":"An id"},
                        "limit":{"type":"integer","minimum":1,"maximum":200,"default":10},
                        "inner":{"type":"object","additionalProperties":false,"properties":{
                            "id":{"type":"string","minLength":1,"maxLength":4096,"description":"An id"}}}}})");
    // Empty "properties" and "required" are left out, "additionalProperties" never.
    expectRendering(S::make(S::Object{}), R"({"type":"object","additionalProperties":false})");
    // The member has three forms: monostate omits it, a boolean is written as it is, and a schema
    // is rendered in place. Omitting it has to be asked for, since the default writes false.
    expectRendering(S::make(S::Object{.additionalProperties = std::monostate{}}), R"({"type":"object"})");
    expectRendering(S::make(S::Object{.additionalProperties = true}), R"({"type":"object","additionalProperties":true})");
    expectRendering(S::make(S::Object{.additionalProperties = S::make(S::Boolean{})}),
                    R"({"type":"object","additionalProperties":{"type":"boolean"}})");
}

TEST(JsonSchemaTest, RendersEveryForm) {
    const auto text = S::make(S::String{});
    // Unset options leave no trace, so a plain array renders as its type alone. A combinator
    // differs: an AllOf with no entries still writes an empty list. Any adds no type member, which
    // leaves just its annotations.
    const std::pair<JsonSchemaPointer, const char*> cases[] = {
        {S::make(S::Array{.items = text, .minItems = 1, .maxItems = 20, .uniqueItems = true}),
         R"({"type":"array","items":{"type":"string"},"minItems":1,"maxItems":20,"uniqueItems":true})"},
        {S::make(S::Array{}), R"({"type":"array"})"},
        {S::make(S::String{.enumValues = std::vector<JsonValue>{"photos", "folder"}}),
         R"({"type":"string","enum":["photos","folder"]})"},
        {S::make(S::String{.constValue = JsonValue("x"), .pattern = "a+", .format = "date-time"}),
         R"({"type":"string","const":"x","pattern":"a+","format":"date-time"})"},
        {S::make(S::Number{.minimum = 1.0, .exclusiveMaximum = 2.5, .multipleOf = 0.1}),
         R"({"type":"number","minimum":1.0,"exclusiveMaximum":2.5,"multipleOf":0.1})"},
        {S::make(S::Integer{.exclusiveMinimum = -5, .multipleOf = 3}),
         R"({"type":"integer","exclusiveMinimum":-5,"multipleOf":3})"},
        {S::make(S::Boolean{}, {.title = "Flag", .defaultValue = JsonValue(false)}),
         R"({"type":"boolean","title":"Flag","default":false})"},
        {S::make(S::Null{}), R"({"type":"null"})"},
        {S::make(S::Reference{"#/defs/x"}), R"({"$ref":"#/defs/x"})"},
        {S::make(S::AnyOf{{text, S::make(S::Null{})}}), R"({"anyOf":[{"type":"string"},{"type":"null"}]})"},
        {S::make(S::AllOf{}), R"({"allOf":[]})"},
        {S::make(S::OneOf{{text}}), R"({"oneOf":[{"type":"string"}]})"},
        {S::make(S::Not{text}), R"({"not":{"type":"string"}})"},
        {S::make(S::Empty{}), "{}"},
        {S::make(S::Any{}, {.examples = std::vector<JsonValue>{1, "a"}}), R"({"examples":[1,"a"]})"},
    };
    for (const auto& [schema, expected] : cases) expectRendering(schema, expected);
}

TEST(JsonSchemaTest, NumberBoundsStayDoubles) {
    const auto schema = S::make(S::Number{.minimum = 1.0, .maximum = 200.0});
    // The text is compared here because the trailing .0 is the point: a bound of 200.0 must not be
    // shortened to 200.
    EXPECT_EQ(encodeJson(schema->toJson()), R"({"maximum":200.0,"minimum":1.0,"type":"number"})");
}

TEST(JsonSchemaTest, AValueTheEncoderRefusesSurfacesWhenEncoding) {
    // NaN has no JSON representation. make accepts it as a default without complaint, and the
    // refusal comes as an exception when the schema is rendered and encoded.
    const auto schema = S::make(S::Number{}, {.defaultValue = JsonValue(std::nan(""))});
    EXPECT_THROW((void)encodeJson(schema->toJson()), JsonEncodingError);
}

} // namespace
} // namespace glimmerdeck::mcp
