/*
 * Drives a BoundedInboundNetworkTransport over a real loopback socket and checks how it cuts bytes
 * into messages, limits their size, slows the sender and closes. The fixture's open() joins a
 * client to an accepted connection and puts the transport on top; the tests write raw bytes at the
 * client and take messages from receive(). The transport's callbacks read the fixture's active
 * flag and raise its violations count, so a test picks the size limit through one and sees a
 * refusal through the other. A transport has to be connected before it can send.
 */
#include "assistant/BoundedInboundNetworkTransport.h"
#include "assistant/LoopbackListener.h"
#include "assistant/MCPTransportError.h"
#include "LoopbackTestClient.h"

#include "core/AsyncKit.h"
#include "engines/mcp/MCPHeartbeatFrame.h"

#include <gtest/gtest.h>

#include <thread>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::test::LoopbackTestClient;
using glimmerdeck::test::waitUntil;

// What a whole stream gave: messages taken before a failure are kept beside the error that ended
// it.
struct Received {
    std::vector<QByteArray> messages;
    std::optional<MCPTransportError::Kind> error; // how the stream ended, when not normally
};

// Takes the shared pointer by value, so the coroutine owns the stream while it is suspended. It
// returns at the normal end or at a transport error; other exceptions pass through.
QCoro::Task<Received> readToEnd(std::shared_ptr<MCPMessageStream> stream) {
    Received received;
    try {
        while (auto message = co_await stream->next()) received.messages.push_back(*message);
    } catch (const MCPTransportError& error) {
        received.error = error.kind();
    }
    co_return received;
}

QCoro::Task<QByteArray> nextMessage(std::shared_ptr<MCPMessageStream> stream) {
    const auto message = co_await stream->next();
    // An ended stream gives a visible marker, so a test that expected a message fails on the
    // comparison instead of reading an empty optional.
    co_return message.value_or(QByteArray("<end>"));
}

class BoundedInboundNetworkTransportTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    // A fresh connection: a listener, a client connected to it, and a transport on the server's side.
    void open() {
        // A test may call open() again, so the old objects go first. The connection must be null
        // here, because the wait below takes a non-null one as the sign that the new client was
        // accepted.
        transport.reset();
        connection.reset();
        client.reset();
        listener = std::make_unique<LoopbackListener>();
        // Port 0 lets the system pick a free port, which the client then reads back from the
        // listener.
        listener->listen(0);
        QObject::connect(listener.get(), &LoopbackListener::accepted,
                         [this](int descriptor) { connection = std::make_shared<LoopbackConnection>(descriptor); });
        client = std::make_unique<LoopbackTestClient>(*listener->port());
        ASSERT_TRUE(waitUntil([this] { return connection != nullptr; }));
        // Both callbacks look at the fixture when they are called, so a test can still set active
        // after open() has run.
        transport = std::make_shared<BoundedInboundNetworkTransport>(
            connection, [this] { return active; },
            [this]() -> QCoro::Task<> {
                ++violations;
                co_return;
            });
    }

    std::unique_ptr<LoopbackListener> listener;
    std::unique_ptr<LoopbackTestClient> client;
    std::shared_ptr<LoopbackConnection> connection;
    std::shared_ptr<BoundedInboundNetworkTransport> transport;
    // False stands for a connection not yet approved, which has the smaller message limit.
    bool active = false;
    int violations = 0;
};

// Each byte of this number equals 0x0A, the line feed at which messages are cut, yet the cases
// below expect no message out of a beat.
std::string heartbeat() { return glimmerdeck::mcp::MCPHeartbeatFrame{0x0A0A0A0A0A0A0A0AULL}.encode(); }

TEST_F(BoundedInboundNetworkTransportTest, MessagesAreCutAtLineFeedsWhateverTheChunks) {
    struct Case {
        std::vector<QByteArray> sends;
        std::vector<QByteArray> expected;
    };
    const QByteArray beat = QByteArray::fromStdString(heartbeat());
    // An empty line gives no message, a carriage return stays in the message, and bytes that are
    // not valid UTF-8 pass unchanged. Beats vanish before, between and after messages, even when
    // one arrives in three pieces: two bytes, five bytes, and the rest joined to the next message.
    const std::vector<Case> cases = {
        {{"{\"a\":1}\n\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},
        {{"{\"spl", "it\":", "1}\n"}, {"{\"split\":1}"}},
        {{"{\"cr\":1}\r\n"}, {"{\"cr\":1}\r"}},
        {{beat + "{\"after\":1}\n" + beat + beat + "{\"x\":2}\n"}, {"{\"after\":1}", "{\"x\":2}"}},
        {{beat.left(2), beat.mid(2, 5), beat.mid(7) + "{\"split beat\":1}\n"}, {"{\"split beat\":1}"}},
        {{QByteArray("\xF0\x9F\x92{\"data\":1}\n")}, {QByteArray("\xF0\x9F\x92{\"data\":1}")}},
    };
    for (const Case& testCase : cases) {
        // The previous case ended its client's writing, so each case needs a new connection.
        open();
        blockingWait(transport->connect());
        for (const QByteArray& bytes : testCase.sends) {
            ASSERT_TRUE(client->send(bytes));
            // Gives the transport a chance to read this piece before the next is sent; otherwise
            // the pieces could arrive joined and the splitting would go untested.
            for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
        }
        // Ends the stream, without which readToEnd() would wait for more.
        client->endWriting();
        const Received received = blockingWait(readToEnd(transport->receive()));
        EXPECT_EQ(received.messages, testCase.expected);
        EXPECT_EQ(received.error, std::nullopt);
    }
}

TEST_F(BoundedInboundNetworkTransportTest, AfterThePeerHalfClosesWhatWasReadIsAnsweredAndATailIsDropped) {
    blockingWait(transport->connect());
    ASSERT_TRUE(client->send("{\"id\":1}\n{\"id\":2}\n{\"unfinished"));
    client->endWriting();
    const Received received = blockingWait(readToEnd(transport->receive()));
    EXPECT_EQ(received.messages, (std::vector<QByteArray>{"{\"id\":1}", "{\"id\":2}"}));
    EXPECT_EQ(received.error, std::nullopt);
    // The peer closed only its writing side, so answers still reach it. A missing line feed is
    // added and one already there is not doubled: two sends give two lines, then nothing.
    blockingWait(transport->send("{\"answer\":1}"));
    blockingWait(transport->send("{\"answer\":2}\n"));
    blockingWait(transport->disconnect());
    EXPECT_EQ(client->readLine(), QByteArray("{\"answer\":1}"));
    EXPECT_EQ(client->readLine(), QByteArray("{\"answer\":2}"));
    EXPECT_EQ(client->readLine(), QByteArray(""));
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(BoundedInboundNetworkTransportTest, BeforeApprovalA64KiBMessagePassesAndOneByteMoreClosesTheConnection) {
    blockingWait(transport->connect());
    // The line feed is not counted: a message of exactly the limit passes with its "\n" on top.
    const QByteArray limit(BoundedInboundNetworkTransport::kMaximumFrameBytesBeforeApproval, 'a');
    ASSERT_TRUE(client->send(limit + "\n"));
    EXPECT_EQ(blockingWait(nextMessage(transport->receive())), limit);
    ASSERT_TRUE(client->send(limit + "b\n"));
    const Received received = blockingWait(readToEnd(transport->receive()));
    // The message that is too long is not delivered in part; the stream ends with an error.
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(received.error, MCPTransportError::Kind::transport);
    // The violation is reported by a coroutine that may run after the stream has ended, hence the
    // wait.
    EXPECT_TRUE(waitUntil([this] { return violations == 1; }));
    EXPECT_EQ(connection->state(), LoopbackConnection::State::cancelled);
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(BoundedInboundNetworkTransportTest, ActiveConnectionsTake32MiBExactlyAndCloseOnOneByteMore) {
    // Set before connecting, so the larger limit holds from the first byte.
    active = true;
    blockingWait(transport->connect());
    const QByteArray limit(BoundedInboundNetworkTransport::kMaximumFrameBytes, 'a');
    ASSERT_TRUE(client->send(limit + "\n"));
    EXPECT_EQ(blockingWait(nextMessage(transport->receive())).size(), limit.size());
    // Over the limit without any line feed: refused as soon as the tail is too long.
    ASSERT_TRUE(client->send(limit + "b"));
    const Received received = blockingWait(readToEnd(transport->receive()));
    EXPECT_EQ(received.error, MCPTransportError::Kind::transport);
    EXPECT_TRUE(waitUntil([this] { return violations == 1; }));
}

TEST_F(BoundedInboundNetworkTransportTest, SendingNeedsAConnectedTransportAndDisconnectIsIdempotent) {
    try {
        blockingWait(transport->send("{}"));
        FAIL() << "sent before connect";
    } catch (const MCPTransportError& error) {
        EXPECT_EQ(error.kind(), MCPTransportError::Kind::internal);
        EXPECT_EQ(error.description(), QStringLiteral("Transport not connected"));
    }
    // Disconnecting works without an earlier connect and still cancels the connection; the second
    // call changes nothing.
    blockingWait(transport->disconnect());
    blockingWait(transport->disconnect());
    EXPECT_EQ(connection->state(), LoopbackConnection::State::cancelled);
    // A stream that is already finished keeps a reader from waiting for messages that cannot come.
    EXPECT_TRUE(transport->receive()->isFinished());
    EXPECT_THROW(blockingWait(transport->send("{}")), MCPTransportError);
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(BoundedInboundNetworkTransportTest, ConnectOnACancelledConnectionFailsAsClosed) {
    connection->cancel();
    try {
        blockingWait(transport->connect());
        FAIL() << "connected a cancelled connection";
    } catch (const MCPTransportError& error) {
        EXPECT_EQ(error.kind(), MCPTransportError::Kind::connectionClosed);
    }
}

// The client writes 4096 lines of 1001 bytes, 4,100,096 in all, while nothing takes messages. The
// transport must pause reading instead of storing them all, and resume as messages are taken, so
// that every line arrives in the end.
TEST_F(BoundedInboundNetworkTransportTest, ReadingStopsWhileMessagesWaitUntakenAndGoesOnAsTheyAreTaken) {
    blockingWait(transport->connect());
    const QByteArray message = QByteArray(1000, 'm') + "\n";
    constexpr int count = 4096; // about 4 MiB
    QByteArray flood;
    for (int i = 0; i < count; ++i) flood += message;
    std::optional<bool> sent;
    // The client's writes block once the server stops reading, so they run beside the checks.
    std::thread writer([&] {
        // send() may accept only part of the data, so the offset moves by what was written. EAGAIN
        // and EINTR are tried again; another error ends the loop and leaves sent false.
        qsizetype offset = 0;
        while (offset < flood.size()) {
            const ssize_t written = ::send(client->descriptor(), flood.constData() + offset,
                                           static_cast<size_t>(flood.size() - offset), MSG_NOSIGNAL);
            if (written < 0 && errno != EAGAIN && errno != EINTR) break;
            if (written > 0) offset += written;
            else std::this_thread::yield();
        }
        sent = offset == flood.size();
    });
    ASSERT_TRUE(waitUntil([this] { return connection->isReadingPaused(); }));
    // Further turns of the event loop would show a connection that goes on reading although it
    // says it is paused.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    // One receive chunk is allowed on top, because the read that crosses the limit can bring in a
    // whole chunk.
    EXPECT_LE(transport->receive()->pendingBytes(),
              BoundedInboundNetworkTransport::kMaximumPendingBytes + LoopbackConnection::kReceiveChunkBytes);

    int taken = 0;
    while (taken < count) {
        const QByteArray next = blockingWait(nextMessage(transport->receive()));
        ASSERT_EQ(next.size(), 1000);
        ++taken;
    }
    // sent is written by the other thread, so it is read only after the join. With every message
    // taken, the writer has nothing left to block on.
    writer.join();
    EXPECT_EQ(sent, true);
    EXPECT_FALSE(connection->isReadingPaused());
}

} // namespace
} // namespace glimmerdeck::assistant
