/*
 * Feeds raw bytes to an AbsentAppResponder and decodes the newline-terminated JSON replies it
 * returns. Together the tests fix which input earns an error reply, which id that reply carries,
 * and that input is buffered until a line is complete or too long. No socket is used here, since
 * append takes the bytes and hands back the replies with their count.
 */
#include "bridge/AbsentAppResponder.h"

#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace glimmerdeck::bridge {
namespace {

const mcp::Ipv4Endpoint kEndpoint{INADDR_LOOPBACK, 54321};

// Decodes one value per line. Empty input gives an empty vector, and bytes left after the last
// newline fail the check at the end, so a reply without its terminator is noticed.
std::vector<mcp::JsonValue> lines(const std::string& bytes) {
    std::vector<mcp::JsonValue> values;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
        values.push_back(mcp::decodeJson(std::string_view(bytes).substr(start, end - start)));
    EXPECT_EQ(start, bytes.size());
    return values;
}

TEST(AbsentAppResponderTest, EveryRequestGetsTheErrorWithItsIdAndNothingElseIsAnswered) {
    struct Case {
        const char* input;
        const char* ids; // the ids of the replies, as JSON
    };
    // A reply needs both an id and a method: the notification lacks the first and the result lacks
    // the second. Text that does not parse and a batch array each get one error with a null id.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})" "\n", "[1]"},
        {R"({"jsonrpc":"2.0","id":"a","method":"tools/list"})" "\n", R"(["a"])"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", "[]"},
        {R"({"jsonrpc":"2.0","id":4,"result":{}})" "\n", "[]"},
        {"not json\n", "[null]"},
        {R"([{"jsonrpc":"2.0","id":5,"method":"ping"}])" "\n", "[null]"},
        {R"({"jsonrpc":"2.0","id":6,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n", "[6,7]"},
        {R"({"jsonrpc":"2.0","id":8,"method":"ping"})", "[]"}, // not complete yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A new responder per case keeps an unfinished line from running into the next input.
        AbsentAppResponder responder(kEndpoint);
        const auto replies = responder.append(c.input);
        mcp::JsonValue ids = mcp::JsonValue::array();
        for (const auto& reply : lines(replies.bytes)) {
            ids.push_back(reply["id"]);
            EXPECT_EQ(reply["jsonrpc"], "2.0");
            EXPECT_EQ(reply["error"]["code"], AbsentAppResponder::kErrorCode);
            EXPECT_EQ(reply["error"]["message"], responder.message());
        }
        // Comparing encoded text checks the order and the JSON type of the ids together.
        EXPECT_EQ(mcp::encodeJson(ids), c.ids);
        EXPECT_EQ(replies.count, static_cast<int>(ids.size()));
    }
}

TEST(AbsentAppResponderTest, ARequestSplitOverReadsIsAnsweredOnceComplete) {
    AbsentAppResponder responder(kEndpoint);
    EXPECT_EQ(responder.append(R"({"jsonrpc":"2.0","id":9,)").count, 0);
    const auto replies = responder.append(R"("method":"initialize"})" "\n");
    ASSERT_EQ(replies.count, 1);
    EXPECT_EQ(lines(replies.bytes).front()["id"], 9);
}

TEST(AbsentAppResponderTest, ALineOverTheLimitGetsOneErrorWithoutAnId) {
    AbsentAppResponder responder(kEndpoint);
    // The input has no newline, so the error must come from the length alone.
    const auto replies = responder.append(std::string(AbsentAppResponder::kMaximumRequestBytes + 1, 'x'));
    ASSERT_EQ(replies.count, 1);
    EXPECT_TRUE(lines(replies.bytes).front()["id"].is_null());
}

TEST(AbsentAppResponderTest, TheMessageNamesTheEndpointAndWhatToDo) {
    const std::string message = AbsentAppResponder(kEndpoint).message();
    EXPECT_NE(message.find("127.0.0.1:54321"), std::string::npos);
    EXPECT_NE(message.find("Open Glimmerdeck"), std::string::npos);
}

} // namespace
} // namespace glimmerdeck::bridge
