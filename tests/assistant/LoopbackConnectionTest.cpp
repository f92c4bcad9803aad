/*
 * Runs one accepted connection against a real client socket on the same thread, checking reading,
 * half-close, back-pressure and reset. The fixture listens, connects the client and runs the event
 * loop until the accepted descriptor has become the server side, so each test begins with both
 * ends open and reading not yet started. Received bytes and the end of the peer's writing come in
 * through signals, so a test sees them only after the loop has run.
 */
#include "assistant/LoopbackConnection.h"
#include "assistant/LoopbackListener.h"
#include "LoopbackTestClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::test::LoopbackTestClient;
using glimmerdeck::test::waitUntil;

// A listener on a system-chosen port, a client connected to it and the server's side of it.
class LoopbackConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener.listen(0);
        QObject::connect(&listener, &LoopbackListener::accepted, [this](int descriptor) {
            server = std::make_unique<LoopbackConnection>(descriptor);
            // Chunks are appended because TCP may deliver one send in several pieces.
            QObject::connect(server.get(), &LoopbackConnection::received,
                             [this](const QByteArray& chunk) { received += chunk; });
            QObject::connect(server.get(), &LoopbackConnection::peerEndedWritingSignal, [this] { peerEnded = true; });
        });
        client = std::make_unique<LoopbackTestClient>(*listener.port());
        ASSERT_TRUE(client->isConnected());
        ASSERT_TRUE(waitUntil([this] { return server != nullptr; }));
    }

    LoopbackListener listener;
    std::unique_ptr<LoopbackTestClient> client;
    std::unique_ptr<LoopbackConnection> server;
    QByteArray received;
    bool peerEnded = false;
};

TEST_F(LoopbackConnectionTest, NothingIsReadBeforeReadingStarts) {
    ASSERT_TRUE(client->send("early\n"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());
    server->startReading();
    EXPECT_TRUE(waitUntil([this] { return received == "early\n"; }));
}

TEST_F(LoopbackConnectionTest, AfterThePeerEndsWritingTheAnswersStillReachIt) {
    server->startReading();
    ASSERT_TRUE(client->send("question\n"));
    client->endWriting();
    ASSERT_TRUE(waitUntil([this] { return peerEnded; }));
    EXPECT_EQ(received, "question\n");
    EXPECT_EQ(server->state(), LoopbackConnection::State::ready);

    const quint64 target = server->write("answer\n");
    // Cancelling waits until the written count reaches the total that write returned, so the
    // answer has left the connection's own queue by then.
    EXPECT_TRUE(waitUntil([&] { return server->bytesWritten() >= target; }));
    server->cancel();
    EXPECT_EQ(client->readLine(), QByteArray("answer"));
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(LoopbackConnectionTest, ReadingPausesWhileMoreThanAMebibyteWaitsUnsentAndResumesOnceItGoes) {
    server->startReading();
    const QByteArray block(8 * 1024 * 1024, 'x');
    // Nine blocks of 8 MiB make 72 MiB, more than the socket buffers are expected to take while
    // the client reads nothing, so the rest stays queued in the connection.
    for (int i = 0; i < 9; ++i) server->write(block);
    ASSERT_GT(server->bytesToWrite(), LoopbackConnection::kPauseReadingAboveUnsentBytes);
    EXPECT_TRUE(server->isReadingPaused());

    ASSERT_TRUE(client->send("held\n"));
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(received.isEmpty());

    qint64 drained = 0;
    EXPECT_TRUE(waitUntil([&] {
        drained += client->drain();
        return !received.isEmpty();
    }));
    EXPECT_EQ(received, "held\n");
    EXPECT_LE(server->bytesToWrite(), LoopbackConnection::kPauseReadingAboveUnsentBytes);
}

TEST_F(LoopbackConnectionTest, APeerThatResetsFailsTheConnectionWithItsErrorNumber) {
    server->startReading();
    // Lingering with a timeout of zero makes the close send a reset instead of an orderly end.
    linger hard{1, 0};
    ::setsockopt(client->descriptor(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    client.reset();
    EXPECT_TRUE(waitUntil([this] {
        // A write just after the reset may still be accepted, so it is repeated until the state
        // changes.
        server->write("x\n");
        return server->state() != LoopbackConnection::State::ready;
    }));
    EXPECT_EQ(server->state(), LoopbackConnection::State::failed);
    EXPECT_TRUE(server->failureCode() == ECONNRESET || server->failureCode() == EPIPE) << server->failureCode();
}

} // namespace
} // namespace glimmerdeck::assistant
