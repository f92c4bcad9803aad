/*
 * Checks the structural comparison of JSON values and their classification into kinds. Pairs are
 * either built directly or decoded from text, which also shows that both routes give comparable
 * values. Each pair is compared in both directions.
 */
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonValue.h"

#include <gtest/gtest.h>

#include <limits>

namespace glimmerdeck::mcp {
namespace {

// One pair with its expected verdict; the name is printed when the check fails.
struct EqualityCase {
    const char* name;
    JsonValue left;
    JsonValue right;
    bool equal;
};

TEST(JsonValueEqualityTest, ComparesKindAndContent) {
    // The largest value that both integer types can hold. Going the other way, -1 and 2^64-1 share
    // the same bit pattern, so a comparison by plain cast would wrongly call them equal.
    const auto maxSigned = std::numeric_limits<std::int64_t>::max();
    const EqualityCase cases[] = {
        {"integer and double of the same value", JsonValue(1), JsonValue(1.0), false},
        {"signed and unsigned integer", JsonValue(std::int64_t{7}), JsonValue(std::uint64_t{7}), true},
        {"largest signed as unsigned", JsonValue(maxSigned), JsonValue(std::uint64_t(maxSigned)), true},
        {"minus one and the largest unsigned", JsonValue(std::int64_t{-1}),
         JsonValue(std::numeric_limits<std::uint64_t>::max()), false},
        {"parsed positive integer and built one", decodeJson("5"), JsonValue(std::int64_t{5}), true},
        {"doubles", JsonValue(0.5), JsonValue(0.5), true},
        {"null and false", JsonValue(nullptr), JsonValue(false), false},
        {"strings", JsonValue("a"), JsonValue("a"), true},
        {"string and number", JsonValue("1"), JsonValue(1), false},
        {"arrays in order", decodeJson("[1,\"x\"]"), decodeJson("[1,\"x\"]"), true},
        {"arrays out of order", decodeJson("[1,2]"), decodeJson("[2,1]"), false},
        {"nested integer against double", decodeJson("[[1]]"), decodeJson("[[1.0]]"), false},
        {"objects regardless of member order", decodeJson(R"({"a":1,"b":[true]})"), decodeJson(R"({"b":[true],"a":1})"),
         true},
        {"objects with a member more", decodeJson(R"({"a":1})"), decodeJson(R"({"a":1,"b":1})"), false},
        {"binary with equal media type", makeBinaryValue({1, 2}, "image/png"), makeBinaryValue({1, 2}, "image/png"),
         true},
        {"binary with another media type", makeBinaryValue({1, 2}, "image/png"), makeBinaryValue({1, 2}, std::nullopt),
         false},
        {"binary with other bytes", makeBinaryValue({1, 2}, std::nullopt), makeBinaryValue({1, 3}, std::nullopt),
         false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(jsonValuesEqual(testCase.left, testCase.right), testCase.equal) << testCase.name;
        // Swapping the operands catches one-sided checks. With {"a":1} against {"a":1,"b":1},
        // looking up just the left side's members would miss the extra one.
        EXPECT_EQ(jsonValuesEqual(testCase.right, testCase.left), testCase.equal) << testCase.name << " (swapped)";
    }
}

TEST(JsonValueEqualityTest, TellsTheKinds) {
    // This value exceeds the signed 64-bit range and still counts as an integer. A fraction part
    // decides the matter: 3.0 is a number even though its value is whole.
    EXPECT_EQ(jsonKind(decodeJson("18446744073709551615")), JsonKind::integer);
    EXPECT_EQ(jsonKind(decodeJson("-3")), JsonKind::integer);
    EXPECT_EQ(jsonKind(decodeJson("3.0")), JsonKind::number);
    EXPECT_EQ(jsonKind(decodeJson("null")), JsonKind::null);
    EXPECT_EQ(jsonKind(makeBinaryValue({}, std::nullopt)), JsonKind::binary);
}

} // namespace
} // namespace glimmerdeck::mcp
