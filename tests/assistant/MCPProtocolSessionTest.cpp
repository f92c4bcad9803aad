/*
 * Drives an MCP session through a scripted transport: a test delivers raw JSON, runs the event
 * loop until the expected number of messages has been sent, and decodes them. Together the tests
 * follow a session from its start through initialize and ordinary requests to its completion,
 * whether by stopping, by the peer ending its stream or by a failed connect. Handlers and hooks
 * are coroutines, so a reply can be checked only after waiting for it.
 */
#include "assistant/MCPProtocolSession.h"
#include "assistant/MCPTransportError.h"
#include "ScriptedMCPTransport.h"
#include "core/AsyncKit.h"
#include "engines/mcp/JsonDecoder.h"
#include "engines/mcp/JsonEncoder.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

namespace glimmerdeck::test {
namespace {

using assistant::MCPClientInfo;
using assistant::MCPProtocolSession;
using assistant::MCPServerInfo;
using mcp::JsonValue;

// The version is inserted without escaping, so it has to be plain text without quotes or
// backslashes.
QByteArray initializeBytes(const char* version, int id = 1) {
    return QByteArray(R"({"jsonrpc":"2.0","id":)") + QByteArray::number(id) +
           R"(,"method":"initialize","params":{"protocolVersion":")" + version +
           R"(","capabilities":{},"clientInfo":{"name":"Probe","version":"1.0"}})" + "}";
}

JsonValue decoded(const QByteArray& bytes) { return mcp::decodeJson(std::string_view(bytes.constData(), bytes.size())); }

class MCPProtocolSessionTest : public ::testing::Test {
protected:
    void startSession(MCPProtocolSession::InitializeHook hook = nullptr) {
        // The default hook records the client, which lets a test see whether the hook ran and what
        // it was given. It takes the info by value, so the coroutine owns its copy.
        if (!hook) hook = [this](MCPClientInfo info) -> QCoro::Task<> {
            seenClients.push_back(info.name + QLatin1Char('/') + info.version);
            co_return;
        };
        blockingWait(session.start(transport, std::move(hook)));
    }
    // Lets the tasks of the sessions that ended here run out.
    void TearDown() override {
        // The default hook writes to seenClients, which is declared after the session and so
        // destroyed before it; the session therefore has to be stopped while the whole fixture is
        // still alive.
        blockingWait(session.stop());
        drainBackgroundWork();
    }
    // Delivers the message and runs the loop until `count` messages were sent in all.
    QByteArrayList exchange(const QByteArray& message, qsizetype count) {
        // The count covers all messages sent since the transport was made, not just the replies to
        // this one. A second request thus waits for 2 and finds its reply at index 1.
        transport->deliver(message);
        EXPECT_TRUE(waitUntil([&] { return transport->sent.size() >= count; }));
        return transport->sent;
    }
    void initialize(const char* version = "2025-06-18") {
        // Waiting for one message more than were already sent lets a test initialize at any point
        // in its exchange.
        exchange(initializeBytes(version), transport->sent.size() + 1);
    }

    std::shared_ptr<ScriptedMCPTransport> transport = std::make_shared<ScriptedMCPTransport>();
    MCPProtocolSession session{MCPServerInfo{QStringLiteral("Glimmerdeck"), QStringLiteral("1.2")}};
    QStringList seenClients;
};

TEST_F(MCPProtocolSessionTest, InitializeNegotiatesTheVersionAndAnnouncesListChangedTools) {
    struct Case {
        const char* requested;
        const char* answered;
    };
    // The three supported versions are echoed. Any other request, whether later (2099-01-01) or
    // earlier (2024-10-07), is answered with 2025-06-18.
    for (const Case& c : {Case{"2024-11-05", "2024-11-05"}, Case{"2025-03-26", "2025-03-26"},
                          Case{"2025-06-18", "2025-06-18"}, Case{"2099-01-01", "2025-06-18"},
                          Case{"2024-10-07", "2025-06-18"}}) {
        SCOPED_TRACE(c.requested);
        // Each version needs a new session, because a session that is already initialized refuses
        // a second initialize.
        auto channel = std::make_shared<ScriptedMCPTransport>();
        MCPProtocolSession fresh(MCPServerInfo{QStringLiteral("Glimmerdeck"), QStringLiteral("1.2")});
        blockingWait(fresh.start(channel, nullptr));
        channel->deliver(initializeBytes(c.requested, 3));
        ASSERT_TRUE(waitUntil([&] { return channel->sent.size() == 1; }));
        const JsonValue reply = decoded(channel->sent[0]);
        EXPECT_EQ(reply["id"], 3);
        EXPECT_EQ(reply["result"]["protocolVersion"], c.answered);
        EXPECT_EQ(mcp::encodeJson(reply["result"]["capabilities"]), R"({"tools":{"listChanged":true}})");
        EXPECT_EQ(reply["result"]["serverInfo"]["name"], "Glimmerdeck");
        EXPECT_EQ(reply["result"]["serverInfo"]["version"], "1.2");
        EXPECT_EQ(fresh.protocolVersion(), std::optional<std::string>(c.answered));
        blockingWait(fresh.stop());
    }
}

TEST_F(MCPProtocolSessionTest, StrictModeRefusesEverythingButInitializeAndPingUntilInitialized) {
    session.registerMethodHandler("tools/list", [](std::optional<JsonValue>) -> QCoro::Task<JsonValue> {
        co_return JsonValue{{"tools", JsonValue::array()}};
    });
    startSession();
    auto sent = exchange(R"({"jsonrpc":"2.0","id":"p","method":"ping"})", 1);
    EXPECT_EQ(mcp::encodeJson(decoded(sent[0])), R"({"id":"p","jsonrpc":"2.0","result":{}})");
    sent = exchange(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", 2);
    // The handler for tools/list is already registered, so this invalid-request error comes from
    // the missing initialize and not from an unknown method.
    EXPECT_EQ(decoded(sent[1])["error"]["code"], -32600);
    EXPECT_EQ(decoded(sent[1])["id"], 2);

    initialize();
    EXPECT_EQ(seenClients, QStringList{QStringLiteral("Probe/1.0")});
    // The replies so far are the ping, the refusal and the initialize, so this one is the fourth,
    // at index 3.
    sent = exchange(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})", 4);
    EXPECT_EQ(mcp::encodeJson(decoded(sent[3])), R"({"id":4,"jsonrpc":"2.0","result":{"tools":[]}})");
    sent = exchange(R"({"jsonrpc":"2.0","id":5,"method":"resources/list"})", 5);
    // Once initialized, a method without a handler gets "method not found" (-32601) instead of the
    // earlier refusal.
    EXPECT_EQ(decoded(sent[4])["error"]["code"], -32601);
    sent = exchange(initializeBytes("2025-06-18", 6), 6);
    EXPECT_EQ(decoded(sent[5])["error"]["code"], -32600);
}

TEST_F(MCPProtocolSessionTest, AFailingInitializeHookFailsTheRequestAndLeavesTheSessionUninitialized) {
    startSession([](MCPClientInfo) -> QCoro::Task<> {
        // The co_return below is never reached, but it makes the lambda a coroutine, so the
        // exception travels in the returned task and is not thrown by the call itself.
        throw assistant::MCPTransportError::connectionClosed();
        co_return;
    });
    const auto sent = exchange(initializeBytes("2025-06-18", 9), 1);
    const JsonValue reply = decoded(sent[0]);
    EXPECT_EQ(reply["id"], 9);
    EXPECT_EQ(reply["error"]["code"], -32000);
    EXPECT_EQ(reply["error"]["message"], "Connection closed");
    // A hook that fails must leave no trace of the negotiation, so the version stays unset as
    // well.
    EXPECT_FALSE(session.isInitialized());
    EXPECT_FALSE(session.protocolVersion().has_value());
}

TEST_F(MCPProtocolSessionTest, BadInitializeParametersAreInvalidParams) {
    startSession();
    // The capabilities and the client info are missing, so the request has to fail before the hook
    // is called.
    const auto sent = exchange(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})", 1);
    EXPECT_EQ(decoded(sent[0])["error"]["code"], -32602);
    EXPECT_TRUE(seenClients.isEmpty());
}

TEST_F(MCPProtocolSessionTest, BatchesAreOneArrayOnlyForTheirProtocolVersion) {
    for (const char* version : {"2024-11-05", "2025-03-26", "2025-06-18"}) {
        SCOPED_TRACE(version);
        auto channel = std::make_shared<ScriptedMCPTransport>();
        MCPProtocolSession fresh(MCPServerInfo{QStringLiteral("Glimmerdeck"), QStringLiteral("1.2")});
        blockingWait(fresh.start(channel, nullptr));
        channel->deliver(initializeBytes(version));
        ASSERT_TRUE(waitUntil([&] { return channel->sent.size() == 1; }));
        // The middle entry has no id and is therefore a notification, so three entries give an
        // array of two replies, in the order of their requests.
        channel->deliver(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"x"},)"
                         R"({"jsonrpc":"2.0","id":"b","method":"ping"}])");
        ASSERT_TRUE(waitUntil([&] { return channel->sent.size() == 2; }));
        const JsonValue reply = decoded(channel->sent[1]);
        if (std::string_view(version) == MCPProtocolSession::batchProtocolVersion) {
            EXPECT_EQ(mcp::encodeJson(reply),
                      R"([{"id":1,"jsonrpc":"2.0","result":{}},{"id":"b","jsonrpc":"2.0","result":{}}])");
        } else {
            // The batch is refused as a whole with a single error object, whose id is null because
            // no one request's id would fit it.
            EXPECT_EQ(reply["error"]["code"], -32600);
            EXPECT_TRUE(reply["id"].is_null());
        }
        blockingWait(fresh.stop());
    }
}

TEST_F(MCPProtocolSessionTest, NotificationsReachTheirHandlerAndAreNeverAnswered) {
    int initialized = 0;
    session.registerNotificationHandler("notifications/initialized", [&](std::optional<JsonValue>) -> QCoro::Task<> {
        ++initialized;
        co_return;
    });
    startSession();
    transport->deliver(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    transport->deliver(R"({"jsonrpc":"2.0","method":"notifications/unknown"})");
    // The ping is delivered last and marks the end: once its reply is out, a total of one message
    // shows that neither notification was answered, not even the one without a handler.
    exchange(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 1);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(transport->sent.size(), 1);
}

TEST_F(MCPProtocolSessionTest, WhenThePeerClosesItsSideTheRequestsReadAreAnsweredBeforeCompletion) {
    SharedResult<void> release;
    session.registerMethodHandler("slow", [&](std::optional<JsonValue>) -> QCoro::Task<JsonValue> {
        // Holds the request open until the test sets the result, so the stream can end while an
        // answer is still owed.
        co_await release.result();
        co_return JsonValue("done");
    });
    startSession();
    initialize();
    transport->deliver(R"({"jsonrpc":"2.0","id":7,"method":"slow"})");
    transport->endStream();
    bool completed = false;
    // The lambda needs a name because the coroutine reaches its captures through the lambda object
    // after it resumes; a temporary would be gone by then.
    auto waiting = [&]() -> QCoro::Task<> {
        co_await session.waitUntilCompleted();
        completed = true;
    };
    // A QCoro task starts running when it is called, so the wait is already under way before the
    // events are processed.
    auto waiter = waiting();
    QCoreApplication::processEvents();
    EXPECT_FALSE(completed);
    release.setValue();
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    // One message is the initialize reply and the other is the late answer to request 7.
    ASSERT_EQ(transport->sent.size(), 2);
    EXPECT_EQ(mcp::encodeJson(decoded(transport->sent[1])), R"({"id":7,"jsonrpc":"2.0","result":"done"})");
}

TEST_F(MCPProtocolSessionTest, WhileEverySlotIsHeldNoFurtherMessageIsReadUntilOneIsAnswered) {
    auto release = std::make_shared<SharedResult<void>>();
    int started = 0;
    session.registerMethodHandler("slow", [&](std::optional<JsonValue>) -> QCoro::Task<JsonValue> {
        ++started;
        // A copy of the shared pointer in the coroutine's own frame keeps the result alive for as
        // long as this handler is suspended on it.
        const auto gate = release;
        co_await gate->result();
        co_return JsonValue("done");
    });
    startSession();
    initialize();
    const int slots = MCPProtocolSession::kMaximumRequestsInFlight;
    // Three requests more than there are slots, with ids from 10 up to 10 + slots + 2.
    for (int id = 10; id < 10 + slots + 3; ++id)
        transport->deliver(R"({"jsonrpc":"2.0","id":)" + QByteArray::number(id) + R"(,"method":"slow"})");
    ASSERT_TRUE(waitUntil([&] { return started == slots; }));
    // The extra turns give a request beyond the limit ample chance to start, so an unchanged count
    // means that it was held back.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(started, slots);
    EXPECT_GT(transport->receive()->pendingBytes(), 0); // the rest wait in the transport

    release->setValue();
    // One initialize reply plus an answer to each slow request. The result stays set, so the three
    // that start later pass the gate without a second release.
    ASSERT_TRUE(waitUntil([&] { return transport->sent.size() == 1 + slots + 3; }));
    EXPECT_EQ(started, slots + 3);
}

TEST_F(MCPProtocolSessionTest, StopCompletesTheSessionAndDisconnectsTheTransport) {
    startSession();
    blockingWait(session.stop());
    // Waiting after the stop has to return at once instead of missing a completion that has
    // already happened. TearDown stops the session again, so a repeated stop must be harmless too.
    blockingWait(session.waitUntilCompleted());
    EXPECT_EQ(transport->disconnectCount, 1);
    // With the session stopped, a notification has to fail with an error instead of being dropped
    // silently.
    EXPECT_THROW(blockingWait(session.notifyToolListChanged()),
                 assistant::MCPTransportError);
}

TEST_F(MCPProtocolSessionTest, AConnectFailureFailsStartAndCompletesTheSession) {
    transport->failConnect = true;
    EXPECT_THROW(blockingWait(session.start(transport, nullptr)), assistant::MCPTransportError);
    // The failed start must also complete the session, or anyone waiting for its end would wait
    // forever.
    blockingWait(session.waitUntilCompleted());
}

} // namespace
} // namespace glimmerdeck::test
