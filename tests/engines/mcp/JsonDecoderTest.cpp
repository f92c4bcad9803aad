/*
 * Checks how decodeJson sorts numbers into kinds, which texts it refuses with JsonDecodingError,
 * how deep it lets containers nest and which of two equal keys it keeps.
 */
#include "engines/mcp/JsonDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace glimmerdeck::mcp {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDecoderTest, ReadsNumbersByKind) {
    // The last two numbers are 2^64 - 1, the largest unsigned 64-bit value, and 2^64, which no
    // longer fits and becomes a double.
    const JsonValue value = decodeJson(R"( [1, -1, 1.0, 1e2, 18446744073709551615, 18446744073709551616] )");
    EXPECT_TRUE(value[0].is_number_integer());
    EXPECT_TRUE(value[1].is_number_integer());
    EXPECT_TRUE(value[2].is_number_float());
    EXPECT_TRUE(value[3].is_number_float());
    EXPECT_TRUE(value[4].is_number_unsigned());
    EXPECT_TRUE(value[5].is_number_float());
}

TEST(JsonDecoderTest, RefusesWhatIsNoJsonDocument) {
    const std::string invalid[] = {
        "",  "{", "[1,]", "{\"a\":1} x", "nul", "'a'", "NaN", "[1] [2]", "{\"a\" 1}",
        "\"\xC3\x28\"",   // invalid UTF-8 inside a string
        "\"\\ud800\"",    // a lone surrogate escape
        "\"a\nb\"",       // a raw control character inside a string
    };
    for (const auto& text : invalid) EXPECT_THROW((void)decodeJson(text), JsonDecodingError) << text;
}

TEST(JsonDecoderTest, LimitsNesting) {
    // Tried on both sides of the limit: the maximum itself is allowed, one level more is not.
    EXPECT_NO_THROW((void)decodeJson(nested(maximumJsonNestingDepth)));
    EXPECT_THROW((void)decodeJson(nested(maximumJsonNestingDepth + 1)), JsonDecodingError);
    // Brackets inside strings are text, not nesting.
    const std::string quoted = "[\"" + std::string(2000, '[') + "\\\"" + "\"]";
    // 2000 brackets and one escaped quote. The escape must not be taken for the end of the string.
    EXPECT_EQ(decodeJson(quoted)[0].get<std::string>().size(), 2001u);
}

TEST(JsonDecoderTest, KeepsTheLastOfDuplicateKeys) {
    EXPECT_EQ(decodeJson(R"({"a":1,"a":2})")["a"].get<int>(), 2);
}

} // namespace
} // namespace glimmerdeck::mcp
