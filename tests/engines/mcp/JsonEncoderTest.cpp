/*
 * Checks the exact text that encodeJson writes and the reason it gives for refusing a value. A
 * table pairs values with their expected output, and a round trip through decodeJson shows that
 * numbers keep their kind. The refusals, non-finite numbers and invalid UTF-8, are tried at
 * several places inside a value, because the encoder has to find them at any depth.
 */
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace glimmerdeck::mcp {
namespace {

struct EncodingCase {
    const char* name;
    JsonValue value;
    std::string text;
};

TEST(JsonEncoderTest, WritesCompactSortedJson) {
    // Keys are ordered by bytes, not by alphabet: B (42) comes before a (61), and é, which starts
    // with C3, comes last. Strings with a NUL are built with an explicit length, since a plain
    // literal would end at the NUL. DEL (7F) is no control character to JSON and is written raw.
    const EncodingCase cases[] = {
        {"keys sorted, slash plain", JsonValue{{"b", 1}, {"a", "x/y"}}, R"({"a":"x/y","b":1})"},
        {"keys sorted by bytes", JsonValue{{"b", 1}, {"B", 2}, {"é", 3}, {"a", 4}}, R"({"B":2,"a":4,"b":1,"é":3})"},
        {"nested containers", decodeJson(R"({"z":[{"y":null,"x":true}],"e":{},"f":[]})"),
         R"({"e":{},"f":[],"z":[{"x":true,"y":null}]})"},
        {"quote and backslash", JsonValue("say \"hi\" \\ bye"), R"("say \"hi\" \\ bye")"},
        {"named control escapes", JsonValue("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {"other controls as \\u", JsonValue(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\""},
        {"a NUL inside a string", JsonValue(std::string("a\0b", 3)), R"("a\u0000b")"},
        {"non-ASCII written raw", JsonValue("é ✓ 😀 \u2028"), "\"é ✓ 😀 \u2028\""},
        {"integral double keeps its fraction", JsonValue(1.0), "1.0"},
        {"large integral double", JsonValue(200.0), "200.0"},
        {"negative zero", JsonValue(-0.0), "-0.0"},
        {"shortest round trip", JsonValue(0.1), "0.1"},
        {"exponent form", JsonValue(1e300), "1e+300"},
        {"small exponent form", JsonValue(2.5e-8), "2.5e-08"},
        {"signed integers", decodeJson("[-9223372036854775808,0,42]"), "[-9223372036854775808,0,42]"},
        {"unsigned above the signed range", decodeJson("18446744073709551615"), "18446744073709551615"},
        {"booleans and null", JsonValue{true, false, nullptr}, "[true,false,null]"},
        {"binary as a data URL", makeBinaryValue({'h', 'i'}, "application/pdf"), R"("data:application/pdf;base64,aGk=")"},
        {"binary without media type", makeBinaryValue({0xFF}, std::nullopt),
         R"("data:application/octet-stream;base64,/w==")"},
    };
    for (const auto& testCase : cases) EXPECT_EQ(encodeJson(testCase.value), testCase.text) << testCase.name;
}

TEST(JsonEncoderTest, ValuesSurviveARoundTrip) {
    // Holds 1 beside 1.0, and a double that needs all of its 17 digits to come back unchanged.
    const JsonValue value = decodeJson(R"({"a":[1,1.0,-2,0.30000000000000004,"x/y"],"b":{"c":null}})");
    const JsonValue again = decodeJson(encodeJson(value));
    EXPECT_TRUE(jsonValuesEqual(value, again));
    // A 1.0 written as 1 would come back as an integer, so the kinds are checked too.
    EXPECT_TRUE(again["a"][1].is_number_float());
    EXPECT_TRUE(again["a"][0].is_number_integer());
}

TEST(JsonEncoderTest, RefusesNumbersThatAreNotFinite) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The number stands alone, as a member, and inside an object within an array.
    const JsonValue values[] = {
        JsonValue(std::nan("")),
        JsonValue(infinity),
        JsonValue(-infinity),
        JsonValue{{"score", std::nan("")}},
        JsonValue{1, JsonValue{{"deep", infinity}}},
    };
    for (const auto& value : values) {
        try {
            (void)encodeJson(value);
            // dump writes null for such numbers and does not throw, so it can be used in the
            // message.
            ADD_FAILURE() << "encoded " << value.dump();
        } catch (const JsonEncodingError& error) {
            EXPECT_EQ(error.reason(), JsonEncodingError::Reason::nonFiniteNumber);
        }
    }
}

TEST(JsonEncoderTest, RefusesTextThatIsNotUtf8) {
    const std::string invalid[] = {
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xAF",     // overlong slash
        "\xED\xA0\x80",     // a surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // no such lead byte
        "\x80",             // a lone continuation byte
        "ab\xE2\x82",       // cut short at the end
        "\xE2\x82z",        // cut short before ASCII
    };
    for (const auto& bytes : invalid) {
        // Each byte sequence is tried as the whole value, as a key and as an array element,
        // because keys need the same check as strings.
        for (const JsonValue& value : {JsonValue(bytes), JsonValue{{bytes, 1}}, JsonValue{{"k", JsonValue::array({bytes})}}}) {
            try {
                (void)encodeJson(value);
                // The value is left out of the message: dump throws on invalid UTF-8.
                ADD_FAILURE() << "encoded invalid UTF-8";
            } catch (const JsonEncodingError& error) {
                EXPECT_EQ(error.reason(), JsonEncodingError::Reason::invalidUtf8);
            }
        }
    }
}

TEST(JsonEncoderTest, AcceptsTheUtf8Boundaries) {
    // The first and last character of the two, three and four byte lengths, and U+D7FF and U+E000,
    // the neighbours of the surrogates. They are the counterpart to the refusals above: a check
    // that is too strict fails here.
    const std::string valid[] = {"\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                 "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"};
    for (const auto& bytes : valid) EXPECT_EQ(encodeJson(JsonValue(bytes)), "\"" + bytes + "\"");
}

} // namespace
} // namespace glimmerdeck::mcp
