/*
 * Table-driven checks that pin down which JSON values the tool schema validator accepts, and the
 * exact path and reason it reports when it refuses one. Tests build schemas in code, pair them
 * with values in case tables and pass these to one runner. The runner calls the validator through
 * a wrapper that turns its exception into an optional path and reason, so passing and failing
 * cases share one loop. The texts are compared in full, so rewording a validator message breaks
 * the matching cases here.
 */
#include "assistant/MCPToolSchemaValidator.h"
#include "engines/mcp/JsonDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace glimmerdeck::assistant {
namespace {

using mcp::JsonValue;
using S = mcp::JsonSchema;

// Number spelling in the text matters to the callers: "10" decodes to an integer and "10.0" to a
// double, and several cases rely on the validator telling the two apart.
JsonValue json(const char* text) { return mcp::decodeJson(text); }

// Both strings are copied out of the exception, so they stay valid after the handler has ended.
struct Outcome {
    std::string path;
    std::string reason;
};

// An empty result means the value passed. Only the validator's own exception type is caught;
// anything else thrown escapes to the test framework and fails the whole test instead of being
// taken for a refusal.
std::optional<Outcome> validate(const JsonValue& value, const S& schema, const std::string& path = "$") {
    try {
        MCPToolSchemaValidator::validate(value, schema, path);
        return std::nullopt;
    } catch (const MCPToolSchemaValidationError& error) {
        return Outcome{error.path(), error.reason()};
    }
}

// One row of a table. When path is set, reason must be set too, because the runner compares both;
// when path is null, reason is never read. The schema pointer must not be null, as the runner
// dereferences it unchecked.
struct Case {
    const char* name;
    mcp::JsonSchemaPointer schema;
    JsonValue value;
    const char* path;   // nullptr: the value passes
    const char* reason;
};

const Case* const passes = nullptr;

// Uses only non-fatal assertions, so one bad row does not hide the rows after it. Each message
// carries the row's name, since the reported source line is the same for every row.
void run(const std::vector<Case>& cases) {
    for (const auto& testCase : cases) {
        // No path is passed, so the root is "$" and every expected path in the tables starts with
        // it.
        const auto outcome = validate(testCase.value, *testCase.schema);
        if (testCase.path == nullptr) {
            // The streamed part is evaluated only when the expectation fails, which is exactly
            // when outcome holds a value, so the dereference never touches an empty optional.
            EXPECT_FALSE(outcome) << testCase.name << ": " << outcome->path << " " << outcome->reason;
        } else if (!outcome) {
            // This branch must come before the comparisons below, which read through outcome.
            ADD_FAILURE() << testCase.name << ": passed";
        } else {
            EXPECT_EQ(outcome->path, testCase.path) << testCase.name;
            EXPECT_EQ(outcome->reason, testCase.reason) << testCase.name;
        }
    }
}

// Carries no limits, so a refusal by this schema can only be about the kind of value.
mcp::JsonSchemaPointer text() { return S::make(S::String{}); }
mcp::JsonSchemaPointer integer() { return S::make(S::Integer{}); }

TEST(MCPToolSchemaValidatorTest, Objects) {
    // Leaves additionalProperties unset, which the cases expect to refuse unknown members. That is
    // stricter than the JSON Schema standard, where leaving it out allows them.
    const auto query = S::make(S::Object{.properties = {{"query", text()}}, .required = {"query"}});
    // The monostate alternative lets undeclared members through without looking at them, while
    // declared ones are still checked: {"foo":[null]} passes but {"a":1} fails at "$.a".
    const auto open = S::make(S::Object{.properties = {{"a", text()}}, .additionalProperties = std::monostate{}});
    const auto typed = S::make(S::Object{.additionalProperties = integer()});
    const auto filters = S::make(S::Object{.properties = {{"createdAfter", text()}}});
    const auto nested = S::make(S::Object{.properties = {{"filters", filters}}});
    // The unsupported reference counts only once its member is present: {} passes, {"r":1} is
    // refused at "$.r".
    const auto reference = S::make(S::Object{.properties = {{"r", S::make(S::Reference{"#/x"})}}});
    // Presence and kind are separate checks: {} gives "is required", but {"query":null} counts as
    // present and fails as "expected a string". Member names go into the path unescaped, so a
    // member called "a.b[0]" is reported as "$.a.b[0]", which reads just like a nested path.
    run({
        {"required member absent", query, json("{}"), "$.query", "is required"},
        {"required member null is present", query, json(R"({"query":null})"), "$.query", "expected a string"},
        {"required member given", query, json(R"({"query":"q"})"), nullptr, nullptr},
        {"unknown member refused", query, json(R"({"query":"q","foo":1})"), "$.foo", "is not an allowed property"},
        {"unknown member with a dotted name", query, json(R"({"query":"q","a.b[0]":1})"), "$.a.b[0]",
         "is not an allowed property"},
        {"unknown member accepted unchecked", open, json(R"({"foo":[null]})"), nullptr, nullptr},
        {"known member still checked", open, json(R"({"a":1})"), "$.a", "expected a string"},
        {"additional members true", S::make(S::Object{.additionalProperties = true}), json(R"({"x":1})"), nullptr,
         nullptr},
        {"additional members by schema", typed, json(R"({"x":"1"})"), "$.x", "expected an integer"},
        {"additional members by schema pass", typed, json(R"({"x":1,"y":2})"), nullptr, nullptr},
        {"not an object", query, json("[]"), "$", "expected an object"},
        {"nested member path", nested, json(R"({"filters":{"createdAfter":5}})"), "$.filters.createdAfter",
         "expected a string"},
        {"reference member absent", reference, json("{}"), nullptr, nullptr},
        {"reference member present", reference, json(R"({"r":1})"), "$.r", "uses an unsupported schema reference"},
        {"binary is no object", S::make(S::Object{}), mcp::makeBinaryValue({1}, "image/png"), "$",
         "expected an object"},
    });
}

TEST(MCPToolSchemaValidatorTest, Arrays) {
    const auto identifier = S::make(S::String{.minLength = 1, .maxLength = 4096});
    // The count and uniqueness limits are reported at the array's own path, while a bad element is
    // reported at its index: ["a","b",""] breaks the identifier's minLength at [2].
    const auto assetIds = S::make(S::Array{.items = identifier, .minItems = 1, .maxItems = 20, .uniqueItems = true});
    const auto batch = S::make(S::Object{.properties = {{"assetIds", assetIds}}});
    JsonValue twentyOne = JsonValue::array();
    // Fills in id0 to id20. The strings are distinct and non-empty, so the item count is the only
    // limit this array can break.
    for (int i = 0; i < 21; ++i) twentyOne.push_back("id" + std::to_string(i));
    JsonValue twenty = twentyOne;
    // Removes index 20, the last element, leaving id0 to id19: exactly the maximum of 20.
    twenty.erase(20);
    // With no items schema, elements of any kind may be mixed, so only the equality rule decides
    // the result.
    const auto unique = S::make(S::Array{.uniqueItems = true});
    // Equality separates integers from doubles, so [1,1.0] is unique, but ignores signedness, so a
    // signed 3 and an unsigned 3 are duplicates. That pair is built in code to fix the integer
    // type of each element. Objects and arrays are compared by content.
    run({
        {"too many", assetIds, twentyOne, "$", "must contain at most 20 items"},
        {"as many as allowed", assetIds, twenty, nullptr, nullptr},
        {"too few", assetIds, json("[]"), "$", "must contain at least 1 items"},
        {"equal strings", assetIds, json(R"(["a","b","a"])"), "$", "must contain unique items"},
        {"third element", batch, json(R"({"assetIds":["a","b",""]})"), "$.assetIds[2]",
         "must contain at least 1 characters"},
        {"element of another kind", batch, json(R"({"assetIds":["a",7]})"), "$.assetIds[1]", "expected a string"},
        {"not an array", assetIds, json(R"("a")"), "$", "expected an array"},
        {"integer and double differ", unique, json("[1,1.0]"), nullptr, nullptr},
        {"signed and unsigned equal", unique, JsonValue{std::int64_t{3}, std::uint64_t{3}}, "$",
         "must contain unique items"},
        {"equal objects", unique, json(R"([{"a":[1]},{"a":[1]}])"), "$", "must contain unique items"},
        {"no uniqueness asked", S::make(S::Array{.uniqueItems = false}), json("[1,1]"), nullptr, nullptr},
    });
}

TEST(MCPToolSchemaValidatorTest, Strings) {
    const auto nonEmpty = S::make(S::String{.minLength = 1});
    // A limit of one shows what counts as a character. "e" plus a combining accent is two code
    // points in three bytes, and the family emoji is five code points in 18 bytes, yet each must
    // count as one.
    const auto single = S::make(S::String{.maxLength = 1});
    // Patterns are searched for anywhere in the text, so "abc" matches "xxabcyy"; a schema needs ^
    // and $ to cover the whole string. A pattern that does not compile and a schema that names a
    // format are refused as unsupported, even for a well-formed date-time, rather than being
    // ignored.
    run({
        {"empty against minLength 1", nonEmpty, json(R"("")"), "$", "must contain at least 1 characters"},
        {"letter with combining accent is one character", single, JsonValue("e\xCC\x81"), nullptr, nullptr},
        {"family emoji is one character", single, JsonValue("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                                            "\xF0\x9F\x91\xA7"),
         nullptr, nullptr},
        {"two letters", single, json(R"("ab")"), "$", "must contain at most 1 characters"},
        {"4096 characters", S::make(S::String{.maxLength = 4096}), JsonValue(std::string(4096, 'a')), nullptr, nullptr},
        {"4097 characters", S::make(S::String{.maxLength = 4096}), JsonValue(std::string(4097, 'a')), "$",
         "must contain at most 4096 characters"},
        {"pattern found inside", S::make(S::String{.pattern = "abc"}), json(R"("xxabcyy")"), nullptr, nullptr},
        {"pattern missing", S::make(S::String{.pattern = "abc"}), json(R"("ab c")"), "$",
         "does not match the required pattern"},
        {"ICU property syntax", S::make(S::String{.pattern = "^\\p{Lu}\\w+$"}), JsonValue("Élan"), nullptr, nullptr},
        {"uncompilable pattern", S::make(S::String{.pattern = "(ab"}), json(R"("ab")"), "$",
         "uses an unsupported schema pattern"},
        {"any format", S::make(S::String{.format = "date-time"}), json(R"("2024-05-31T10:20:30Z")"), "$",
         "uses an unsupported schema format"},
        {"not a string", nonEmpty, json("5"), "$", "expected a string"},
        {"null is not a string", nonEmpty, json("null"), "$", "expected a string"},
    });
}

TEST(MCPToolSchemaValidatorTest, Numbers) {
    // Bounds are printed as doubles, so a minimum of 1 reads "1.0". In binary floating point 0.3 /
    // 0.1 comes out just under 3, so multipleOf has to allow for rounding and still refuse 0.35,
    // whose quotient is about 3.5. A divisor of zero puts no limit on the value. NaN is built in
    // code because JSON text cannot express it.
    run({
        {"integer below a number minimum", S::make(S::Number{.minimum = 1}), json("0"), "$", "must be at least 1.0"},
        {"above maximum", S::make(S::Number{.maximum = 200}), json("200.5"), "$", "must be at most 200.0"},
        {"at maximum", S::make(S::Number{.maximum = 200}), json("200"), nullptr, nullptr},
        {"at exclusive minimum", S::make(S::Number{.exclusiveMinimum = 0.5}), json("0.5"), "$",
         "must be greater than 0.5"},
        {"above exclusive maximum", S::make(S::Number{.exclusiveMaximum = 1e20}), json("2e20"), "$",
         "must be less than 1e+20"},
        {"multipleOf 0.1 accepts 0.3", S::make(S::Number{.multipleOf = 0.1}), json("0.3"), nullptr, nullptr},
        {"multipleOf 0.1 refuses 0.35", S::make(S::Number{.multipleOf = 0.1}), json("0.35"), "$",
         "must be a multiple of 0.1"},
        {"multipleOf 0 skipped", S::make(S::Number{.multipleOf = 0}), json("0.35"), nullptr, nullptr},
        {"string is no number", S::make(S::Number{}), json(R"("5")"), "$", "expected a number"},
        {"NaN in code", S::make(S::Number{}), JsonValue(std::nan("")), "$", "must be finite"},
        {"infinite minimum", S::make(S::Number{.minimum = INFINITY}), json("1"), "$", "must be at least inf"},
    });
}

TEST(MCPToolSchemaValidatorTest, Integers) {
    // Both bounds are inclusive: 200 passes and 201 fails. The double 10.0 lies within the range
    // but is refused for its kind.
    const auto limit = S::make(S::Integer{.minimum = 1, .maximum = 200});
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer. Converted to signed
    // it would become -1, slip under the maximum of 5 and fail the minimum of 0, so these rows
    // guard against such a conversion. It is also divisible by 5, and the sign of the divisor does
    // not matter.
    run({
        {"above maximum", limit, json("201"), "$", "must be at most 200"},
        {"at maximum", limit, json("200"), nullptr, nullptr},
        {"below minimum", limit, json("0"), "$", "must be at least 1"},
        {"integral double", limit, json("10.0"), "$", "expected an integer"},
        {"at exclusive minimum", S::make(S::Integer{.exclusiveMinimum = -5}), json("-5"), "$",
         "must be greater than -5"},
        {"at exclusive maximum", S::make(S::Integer{.exclusiveMaximum = 3}), json("3"), "$", "must be less than 3"},
        {"not a multiple", S::make(S::Integer{.multipleOf = 3}), json("7"), "$", "must be a multiple of 3"},
        {"negative multiple", S::make(S::Integer{.multipleOf = 3}), json("-9"), nullptr, nullptr},
        {"multipleOf -1 always passes", S::make(S::Integer{.multipleOf = -1}), json("7"), nullptr, nullptr},
        {"multipleOf 0 skipped", S::make(S::Integer{.multipleOf = 0}), json("7"), nullptr, nullptr},
        {"unsigned above a bound", S::make(S::Integer{.maximum = 5}), json("18446744073709551615"), "$",
         "must be at most 5"},
        {"unsigned within bounds", S::make(S::Integer{.minimum = 0}), json("18446744073709551615"), nullptr, nullptr},
        {"unsigned multiple", S::make(S::Integer{.multipleOf = -5}), json("18446744073709551615"), nullptr, nullptr},
        {"boolean is no integer", limit, json("true"), "$", "expected an integer"},
    });
}

TEST(MCPToolSchemaValidatorTest, AllowedValues) {
    // The number 5 breaks both the enum and the string kind; the expected reason shows that the
    // enum is looked at first.
    const auto sourceKind = S::make(S::String{.enumValues = std::vector<JsonValue>{"photos", "folder"}});
    // The order is const, then enum, then kind: "b" is in its enum but still fails against the
    // const "a". An integer and a double never match here, even when numerically equal, while the
    // member order of objects is ignored. An enum or const holding NaN or invalid UTF-8 gives a
    // reason that blames the schema, not the value.
    run({
        {"enum before kind", sourceKind, json("5"), "$", "is not one of the allowed values"},
        {"enum member", sourceKind, json(R"("folder")"), nullptr, nullptr},
        {"empty enum", S::make(S::String{.enumValues = std::vector<JsonValue>{}}), json(R"("a")"), "$",
         "is not one of the allowed values"},
        {"integer enum refuses a double", S::make(S::Number{.enumValues = std::vector<JsonValue>{1}}), json("1.0"), "$",
         "is not one of the allowed values"},
        {"double enum refuses an integer", S::make(S::Number{.enumValues = std::vector<JsonValue>{1.0}}), json("1"),
         "$", "is not one of the allowed values"},
        {"const mismatch", S::make(S::Integer{.constValue = JsonValue(2)}), json("3"), "$",
         "does not match the required value"},
        {"const before enum", S::make(S::String{.enumValues = std::vector<JsonValue>{"b"}, .constValue = JsonValue("a")}),
         json(R"("b")"), "$", "does not match the required value"},
        {"object enum regardless of member order",
         S::make(S::Object{.enumValues = std::vector<JsonValue>{json(R"({"a":1,"b":2})")},
                           .additionalProperties = std::monostate{}}),
         json(R"({"b":2,"a":1})"), nullptr, nullptr},
        {"unencodable enum value", S::make(S::Number{.enumValues = std::vector<JsonValue>{std::nan("")}}), json("1"),
         "$", "contains an invalid schema value"},
        {"unencodable const value", S::make(S::Array{.constValue = JsonValue(std::string("\xFF"))}), json("[]"), "$",
         "contains an invalid schema value"},
    });
    // Calls the check directly, without a schema around it. Only the exception type is verified
    // here, not its path or reason.
    EXPECT_THROW(MCPToolSchemaValidator::checkAllowedValues(json("3"), std::vector<JsonValue>{1, 2}, std::nullopt, "$.n"),
                 MCPToolSchemaValidationError);
    // An absent enum sets no limit, unlike the empty list in the table above, which refuses every
    // value.
    EXPECT_NO_THROW(MCPToolSchemaValidator::checkAllowedValues(json("3"), std::nullopt, std::nullopt, "$.n"));
}

TEST(MCPToolSchemaValidatorTest, CombinatorsAndSimpleForms) {
    const auto upToThree = S::make(S::Integer{.maximum = 3});
    const auto atLeastOne = S::make(S::Integer{.minimum = 1});
    const auto member = S::make(S::Object{.properties = {{"n", upToThree}}});
    // anyOf and oneOf replace the failures of their branches with one general reason at their own
    // path, whereas allOf passes a branch's failure on with its inner path, such as "$.n". If
    // several allOf branches fail, the first in order is reported: {"n":5} breaks both, and the
    // integer check comes first. An empty anyOf refuses everything and an empty allOf accepts
    // everything.
    run({
        {"empty anyOf", S::make(S::AnyOf{}), json("1"), "$", "does not match any allowed schema"},
        {"anyOf second passes", S::make(S::AnyOf{{text(), integer()}}), json("5"), nullptr, nullptr},
        {"anyOf none passes", S::make(S::AnyOf{{text(), upToThree}}), json("5"), "$",
         "does not match any allowed schema"},
        {"empty allOf", S::make(S::AllOf{}), json("[1]"), nullptr, nullptr},
        {"allOf reports the failure as it is", S::make(S::AllOf{{atLeastOne, member}}),
         json(R"({"n":5})"), "$", "expected an integer"},
        {"allOf inner path", S::make(S::AllOf{{member}}), json(R"({"n":5})"), "$.n", "must be at most 3"},
        {"oneOf both pass", S::make(S::OneOf{{integer(), atLeastOne}}), json("2"), "$",
         "must match exactly one allowed schema"},
        {"oneOf one passes", S::make(S::OneOf{{text(), atLeastOne}}), json("2"), nullptr, nullptr},
        {"oneOf none passes", S::make(S::OneOf{{text()}}), json("2"), "$", "must match exactly one allowed schema"},
        {"not fails", S::make(S::Not{text()}), json(R"("x")"), "$", "matches a disallowed schema"},
        {"not passes", S::make(S::Not{text()}), json("1"), nullptr, nullptr},
        {"reference", S::make(S::Reference{"#/defs/a"}), json("null"), "$", "uses an unsupported schema reference"},
        {"boolean", S::make(S::Boolean{}), json(R"("true")"), "$", "expected a boolean"},
        {"boolean passes", S::make(S::Boolean{}), json("false"), nullptr, nullptr},
        {"null", S::make(S::Null{}), json("0"), "$", "expected null"},
        {"empty schema", S::make(S::Empty{}), mcp::makeBinaryValue({1}, std::nullopt), nullptr, nullptr},
        {"any", S::make(S::Any{}), json(R"({"a":[1]})"), nullptr, nullptr},
    });
}

TEST(MCPToolSchemaValidatorTest, ReportsAtTheCallersRootPath) {
    // The root path is a plain prefix chosen by the caller; member names are appended to it,
    // giving "arguments.x".
    const auto outcome = validate(json(R"({"x":1})"), *S::make(S::Object{}), "arguments");
    // Has to be fatal, because the next line dereferences outcome.
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->path, "arguments.x");
    EXPECT_EQ(MCPToolSchemaValidationError("$.a", "is required"), MCPToolSchemaValidationError("$.a", "is required"));
    // The reasons are the same and only the paths differ, so this proves that equality takes the
    // path into account.
    EXPECT_FALSE(MCPToolSchemaValidationError("$.a", "is required") == MCPToolSchemaValidationError("$.b", "is required"));
}

} // namespace
} // namespace glimmerdeck::assistant
