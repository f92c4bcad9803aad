/*
 * Checks encodeBase64 on inputs of each padding length, on bytes that need the last two characters
 * of the alphabet, and on long input.
 */
#include "engines/mcp/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmerdeck::mcp {
namespace {

std::string base64Of(const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return encodeBase64(bytes);
}

TEST(Base64Test, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(base64Of(input), expected) << input;
}

TEST(Base64Test, UsesTheStandardAlphabetForHighBytes) {
    // The 24 bits split into the six-bit groups 62, 63, 62, 63, which the URL-safe alphabet would
    // write as - and _.
    const std::vector<std::uint8_t> bytes{0xFB, 0xFF, 0xBF};
    EXPECT_EQ(encodeBase64(bytes), "+/+/");
}

TEST(Base64Test, WritesOneLineHoweverLong) {
    const std::vector<std::uint8_t> bytes(3000, 0x41);
    const std::string encoded = encodeBase64(bytes);
    // 3000 bytes are 1000 full groups of four characters, without padding.
    EXPECT_EQ(encoded.size(), 4000u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

} // namespace
} // namespace glimmerdeck::mcp
