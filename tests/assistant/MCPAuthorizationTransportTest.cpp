/*
 * Checks which messages are held back until a connection is approved and what is answered in their
 * place. An empty result from unauthorizedResponse means the message passes; a value is the
 * finished JSON-RPC error for the sender. The replies are compared both as decoded JSON and, once,
 * byte by byte.
 */
#include "assistant/MCPAuthorizationTransport.h"

#include "engines/mcp/JsonDecoder.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

struct HeldBackCase {
    const char* message;
    const char* expectedId; // JSON of the reply's id
};

std::optional<QByteArray> before(const char* message) {
    return MCPAuthorizationTransport::unauthorizedResponse(QByteArrayView(message), false);
}

TEST(MCPAuthorizationTransportTest, BeforeApprovalOnlyTheHandshakeNotificationsAndResponsesPass) {
    // A message without an id passes even when it names tools/call, because a notification has no
    // reply to carry an error. Text that is not JSON, or is a bare number, gets no answer at this
    // point either.
    for (const char* message : {
             R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
             R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
             R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
             R"({"jsonrpc":"2.0","method":"tools/call"})",
             R"({"jsonrpc":"2.0","id":3,"result":{}})",
             "not json",
             "42",
         }) {
        EXPECT_EQ(before(message), std::nullopt) << message;
    }
}

TEST(MCPAuthorizationTransportTest, BeforeApprovalOtherRequestsBatchesAndNullIdsGetInvalidRequestWithTheirId) {
    // A null or object id is refused even for initialize and ping, and the reply then carries
    // null. Method names are case-sensitive, so "Initialize" is refused, and a batch is refused as
    // a whole even when its one member would pass alone.
    const HeldBackCase cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})", "7"},
        {R"({"jsonrpc":"2.0","id":"abc","method":"tools/list"})", R"("abc")"},
        {R"({"jsonrpc":"2.0","id":2.5,"method":"tools/call","params":{"name":"x"}})", "2.5"},
        {R"({"jsonrpc":"2.0","id":null,"method":"tools/list"})", "null"},
        {R"({"jsonrpc":"2.0","id":null,"method":"initialize"})", "null"},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", "null"},
        {R"({"jsonrpc":"2.0","id":9,"method":"Initialize"})", "9"},
        {R"({"jsonrpc":"2.0","id":4,"method":5})", "4"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"initialize"}])", "null"},
        {R"([])", "null"},
    };
    for (const HeldBackCase& heldBack : cases) {
        const auto reply = before(heldBack.message);
        ASSERT_TRUE(reply.has_value()) << heldBack.message;
        EXPECT_FALSE(reply->contains('\n'));
        const mcp::JsonValue value = mcp::decodeJson(reply->toStdString());
        // Exactly three members, so no result can stand beside the error.
        EXPECT_EQ(value.size(), 3u);
        EXPECT_EQ(value.at("jsonrpc"), "2.0");
        EXPECT_EQ(value.at("id"), mcp::decodeJson(heldBack.expectedId)) << heldBack.message;
        EXPECT_EQ(value.at("error"),
                  mcp::decodeJson(R"({"code":-32600,"message":"Connection is not initialized and approved."})"));
    }
}

TEST(MCPAuthorizationTransportTest, TheReplyKeepsAnIntegerIdAnIntegerAndIsCompact) {
    // Comparing bytes catches what decoding would hide, such as 7 written as 7.0, extra spaces or
    // another key order.
    EXPECT_EQ(before(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"),
              QByteArray(R"({"error":{"code":-32600,"message":"Connection is not initialized and approved."},)"
                         R"("id":7,"jsonrpc":"2.0"})"));
}

TEST(MCPAuthorizationTransportTest, AfterApprovalEverythingPasses) {
    for (const char* message : {R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})",
                                R"([{"jsonrpc":"2.0","id":1,"method":"x"}])", R"({"jsonrpc":"2.0","id":null,"method":"x"})"}) {
        EXPECT_EQ(MCPAuthorizationTransport::unauthorizedResponse(QByteArrayView(message), true), std::nullopt);
    }
}

} // namespace
} // namespace glimmerdeck::assistant
