/*
 * Checks a filter on JSON-RPC frames that removes the "experimental" object from the capabilities
 * of an "initialize" request. A frame it changes is written out anew, compact and with sorted
 * keys; a frame it leaves alone must come back byte for byte.
 */
#include "assistant/ExperimentalCapabilities.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

TEST(ExperimentalCapabilitiesTest, AnInitializeLosesAnObjectOfExperimentalCapabilitiesAndKeepsTheRest) {
    // The expected text starts with "id" although the input starts with "jsonrpc", because the
    // rewritten object has its keys in alphabetical order at each level.
    EXPECT_EQ(stripExperimentalCapabilities(
                  R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{"roots":{},"experimental":{"x":{"deep":[1]}}},"clientInfo":{"name":"A","version":"1"}}})"),
              QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"roots":{}},)"
                         R"("clientInfo":{"name":"A","version":"1"},"protocolVersion":"2025-06-18"}})"));
    // An empty object is removed as well, and the "capabilities" around it stays behind as {}.
    EXPECT_EQ(stripExperimentalCapabilities(
                  R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"capabilities":{"experimental":{}}}})"),
              QByteArray(R"({"id":2,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{}}})"));
}

// Covers an "experimental" that is null or an array, a method in another letter case, capabilities
// that aren't an object, a response, a batch array and text that doesn't parse.
TEST(ExperimentalCapabilitiesTest, EveryOtherFrameComesBackAsTheSameBytes) {
    for (const char* frame : {
             R"({"jsonrpc":"2.0", "id":1,"method":"initialize","params":{"capabilities":{"experimental":null}}})",
             R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":[1]}}})",
             R"({"jsonrpc":"2.0","id":1,"method":"Initialize","params":{"capabilities":{"experimental":{}}}})",
             R"({"jsonrpc":"2.0","method":"initialize","params":{"capabilities":"none"}})",
             R"({"jsonrpc":"2.0", "method":"notifications/initialized"})",
             R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"experimental":{}}}})",
             R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":{}}}}])",
             "{not json",
         }) {
        // Comparing bytes rather than parsed JSON shows that nothing was rewritten: a second pass
        // through the writer would reorder the keys and lose the space after "2.0",.
        EXPECT_EQ(stripExperimentalCapabilities(frame), QByteArray(frame)) << frame;
    }
}

} // namespace
} // namespace glimmerdeck::assistant
