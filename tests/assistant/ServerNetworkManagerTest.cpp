/*
 * Runs a real ServerNetworkManager on a loopback port and talks to it through socket clients that
 * exchange one JSON message per line. The fixture supplies what the tests must control: a virtual
 * clock for timeouts, a shared answer for the approval prompt, a temporary folder for the endpoint
 * file and a log harness whose messages are counted. A typical test starts the server, connects,
 * sends an initialize request, waits for the prompt to be recorded, sets the answer, and then
 * reads replies or waits for the connection to end. Because the work is asynchronous, tests wait
 * for a visible effect before taking the next step, and move the clock by hand only after that.
 */
#include "assistant/BoundedInboundNetworkTransport.h"
#include "assistant/ServerNetworkManager.h"
#include "LoopbackTestClient.h"
#include "ScriptedMCPSession.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "engines/mcp/JsonDecoder.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "assistant/ToolInputSchemas.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::test::LoopbackTestClient;
using glimmerdeck::test::waitUntil;

// The closing newline ends the message. Tests recognise the reply by id 1, and the name "Probe"
// returns in the recorded approvals and in the reports of active clients.
const QByteArray kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
    R"("clientInfo":{"name":"Probe","version":"1.0"}}})"
    "\n";

// A missing line turns into a marker string, so comparing it with an expected reply fails with
// readable output instead of dereferencing an empty optional.
mcp::JsonValue parsed(const std::optional<QByteArray>& line) {
    if (!line) return mcp::JsonValue("<no line>");
    return mcp::decodeJson(line->toStdString());
}

// The handlers installed by startServer capture this fixture, so the manager has to be stopped
// before the fields they write to go away.
class ServerNetworkManagerTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base fixture goes first because paths() and path() come from it. The log harness exists
    // before any manager does, so messages from its start are counted too.
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        // The endpoint file goes below the temporary root, not into the home folder of whoever
        // runs the tests.
        endpointFolder = path(QStringLiteral("home/.local/share/Glimmerdeck")).toStdString();
    }
    // The order matters: stopping can still call the termination handler, and background work can
    // still log. So the manager is stopped and released, remaining work is drained, and only then
    // do the log harness and the temporary root go.
    void TearDown() override {
        if (manager) blockingWait(manager->stop());
        manager.reset();
        glimmerdeck::test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Port 0 lets the system choose a free port, so parallel runs don't collide; a test passes
    // another number to provoke a conflict. The manager gets the fixture's virtual clock, so its
    // timeouts pass only when a test calls advance.
    ServerNetworkManager::Dependencies dependencies(std::uint16_t port = 0) {
        return {clock, [](const MCPServerInfo&) { return std::make_unique<glimmerdeck::test::ScriptedMCPSession>(); },
                MCPEndpointFile(mcp::MCPEndpointLocation(endpointFolder)), [port] {
                    // The port is captured by value because the factory runs after this function
                    // has returned. The lookup of the peer's owner is the real one, which the test
                    // with a client of another user depends on.
                    return std::make_unique<NetworkDiscoveryManager>(NetworkDiscoveryManager::Options{
                        port, NetworkDiscoveryManager::systemPeerOwnerLookup(), false});
                }};
    }
    // Handlers are installed before the start, so the first connection already finds them. The
    // function returns once the endpoint file exists, and tests may open it at once.
    void startServer(std::vector<MCPToolRegistry::ServiceTools> services = {}) {
        manager = ServerNetworkManager::create(std::move(services), dependencies());
        manager->setConnectionApprovalHandler([this](QUuid, MCPClientInfo client) -> QCoro::Task<bool> {
            // Recording the name before waiting gives tests a signal: once approvals has an entry,
            // the prompt is open and the connection is held there until answer is set.
            approvals.append(client.name);
            // The copy in the coroutine's frame keeps the result alive while the handler is
            // suspended, and nothing after the wait touches the fixture.
            const auto pending = answer;
            co_return co_await pending->result();
        });
        manager->setConnectionTerminationHandler([this](QUuid) {
            ++terminations;
            // Looks at the disk from inside the handler, because the order of removing the file
            // and ending connections can't be seen after stop has finished.
            endpointFileAtFirstTermination.emplace(QFile::exists(endpointFile()));
        });
        ASSERT_TRUE(blockingWait(manager->start()));
        ASSERT_TRUE(waitUntil([this] { return QFile::exists(endpointFile()); }));
    }
    QString endpointFile() const { return QString::fromStdString(endpointFolder + "/mcp-endpoint.json"); }
    // Needs a running server, since it dereferences the listener's port. Its wait is met by one
    // connection, so it can't tell when a second client has arrived; a test with two clients waits
    // for the count of 2 itself.
    std::unique_ptr<LoopbackTestClient> connect() {
        auto client = std::make_unique<LoopbackTestClient>(*manager->listenerPort());
        EXPECT_TRUE(client->isConnected());
        EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() >= 1; }));
        return client;
    }
    // Gives pending work a bounded chance to run when there is no condition to wait for: before
    // moving the clock, or before checking that something did not happen.
    void letTasksSettle() {
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    }
    qsizetype countMessages(const QString& text) const { return logs->messages().count(text); }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::string endpointFolder;
    std::shared_ptr<ServerNetworkManager> manager;
    // Unset, it keeps a prompt open. One value serves every prompt in the test, and it may be set
    // before a client connects, in which case the handler doesn't have to wait.
    std::shared_ptr<SharedResult<bool>> answer = std::make_shared<SharedResult<bool>>();
    QStringList approvals;
    // Stays empty unless a test installs the state change handler itself.
    std::vector<std::pair<int, QStringList>> reports;
    int terminations = 0;
    // Empty until a termination is reported, so comparing it with false also fails when the
    // handler was never called.
    std::optional<bool> endpointFileAtFirstTermination;
};

TEST_F(ServerNetworkManagerTest, TheEndpointFileNamesTheListenerAndStopRemovesItBeforeAnyConnection) {
    startServer();
    QFile file(endpointFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so the order of the keys and the absence of spaces and of a
    // final newline are part of what is checked.
    EXPECT_EQ(file.readAll(), QStringLiteral(R"({"host":"127.0.0.1","port":%1,"serviceName":"Glimmerdeck"})")
                                  .arg(*manager->listenerPort())
                                  .toUtf8());
    // A second start is no error: it returns true and leaves one log message.
    EXPECT_TRUE(blockingWait(manager->start()));
    EXPECT_EQ(countMessages(QStringLiteral("Network manager already running")), 1);

    auto client = connect();
    blockingWait(manager->stop());
    EXPECT_EQ(endpointFileAtFirstTermination, false);
    EXPECT_FALSE(QFile::exists(endpointFile()));
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(ServerNetworkManagerTest, AStartWithoutAListenerReportsFailureAndStaysStopped) {
    // The local variable hides the fixture's function of the same name, hence the this-> in the
    // call.
    auto dependencies = this->dependencies();
    // Stands for a process that has run out of file descriptors. The exception must not escape
    // from start, which reports false instead.
    dependencies.makeDiscoveryManager = []() -> std::unique_ptr<NetworkDiscoveryManager> {
        throw std::system_error(EMFILE, std::generic_category());
    };
    manager = ServerNetworkManager::create({}, std::move(dependencies));
    EXPECT_FALSE(blockingWait(manager->start()));
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(countMessages(QStringLiteral("Cannot start network manager: discovery manager not initialized")), 1);
    EXPECT_FALSE(QFile::exists(endpointFile()));
}

TEST_F(ServerNetworkManagerTest, ATakenPortIsRecognisedByItsErrorAndTheListenerMovesToAFreeOne) {
    // Holds a port chosen by the system for the whole test, so the manager's first attempt is
    // certain to collide.
    LoopbackListener squatter;
    squatter.listen(0);
    manager = ServerNetworkManager::create({}, dependencies(*squatter.port()));
    // The task is kept instead of awaited, because it can't finish before the clock moves, and the
    // clock is moved by this same test further down.
    auto starting = manager->start();
    ASSERT_TRUE(waitUntil([this] { return countMessages(QStringLiteral("Port already in use, will try to restart service")) == 1; }));
    // No file may appear yet: it would send clients to a port that belongs to another listener.
    EXPECT_FALSE(QFile::exists(endpointFile()));
    clock->advance(ServerNetworkManager::kAddressInUseRetryDelay);
    EXPECT_TRUE(blockingWait(std::move(starting)));
    EXPECT_NE(manager->listenerPort(), squatter.port());
    EXPECT_TRUE(waitUntil([this] { return QFile::exists(endpointFile()); }));
}

// Five requests go out in one write. The ids 7 and "abc" are refused under their own ids; the
// batch and the request with a null id are refused under null. Only the plain ping with id 3 is
// answered, so even a ping is turned away when wrapped in a batch.
TEST_F(ServerNetworkManagerTest, BeforeApprovalOnlyTheHandshakeReachesTheSession) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->send(R"({"jsonrpc":"2.0","id":7,"method":"tools/list"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":"abc","method":"tools/list"})"
                             "\n"
                             R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])"
                             "\n"
                             R"({"jsonrpc":"2.0","id":null,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":3,"method":"ping"})"
                             "\n"));
    const mcp::JsonValue unauthorized = {{"code", -32600}, {"message", "Connection is not initialized and approved."}};
    for (const mcp::JsonValue& id : {mcp::JsonValue(7), mcp::JsonValue("abc"), mcp::JsonValue(), mcp::JsonValue()}) {
        const mcp::JsonValue reply = parsed(client->readLine());
        EXPECT_EQ(reply.value("id", mcp::JsonValue("<none>")), id);
        EXPECT_EQ(reply.value("error", mcp::JsonValue()), unauthorized);
    }
    EXPECT_EQ(parsed(client->readLine()), mcp::decodeJson(R"({"jsonrpc":"2.0","id":3,"result":{}})"));

    ASSERT_TRUE(client->send(kInitialize));
    ASSERT_TRUE(waitUntil([this] { return approvals.size() == 1; }));
    EXPECT_EQ(approvals.front(), QStringLiteral("Probe"));
    answer->setValue(true);
    // The reply to initialize is read after the approval. From then on tools/list reaches the
    // session, and its list is empty because no services were registered.
    EXPECT_EQ(parsed(client->readLine()).value("id", 0), 1);
    ASSERT_TRUE(client->send(R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})"
                             "\n"));
    EXPECT_EQ(parsed(client->readLine()), mcp::decodeJson(R"({"jsonrpc":"2.0","id":8,"result":{"tools":[]}})"));
}

TEST_F(ServerNetworkManagerTest, ADeniedClientIsRemovedAndItsConnectionClosed) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->send(kInitialize));
    ASSERT_TRUE(waitUntil([this] { return approvals.size() == 1; }));
    answer->setValue(false);
    // The removal may close the connection before the initialize answer goes out; an answer is an error.
    if (const auto line = client->readLine()) {
        EXPECT_TRUE(parsed(line).contains("error"));
    }
    // Holds in both cases, whether or not an error line was read first.
    EXPECT_TRUE(client->waitForEnd());
    EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() == 0; }));
    EXPECT_EQ(countMessages(QStringLiteral("MCP approval result: denied")), 1);
}

TEST_F(ServerNetworkManagerTest, AClientSilentFor10SecondsIsRemoved) {
    startServer();
    auto client = connect();
    // Lets the timeout begin to wait on the clock. If it began after the advance, it would count
    // from the later time and not run out where the test expects.
    letTasksSettle();
    // One nanosecond before the limit the client must still be connected; the single nanosecond
    // added below then removes it, which pins the limit exactly.
    clock->advance(ServerNetworkManager::kInitializeTimeout - std::chrono::nanoseconds(1));
    letTasksSettle();
    EXPECT_EQ(manager->connectionCount(), 1u);
    clock->advance(std::chrono::nanoseconds(1));
    EXPECT_TRUE(client->waitForEnd());
    EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() == 0; }));
    EXPECT_EQ(countMessages(QStringLiteral("MCP connection phase timed out (phase=awaitingInitialize)")), 1);
}

TEST_F(ServerNetworkManagerTest, AnApprovalUnansweredFor60SecondsIsWithdrawnAndTheLateAnswerIgnored) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->send(kInitialize));
    ASSERT_TRUE(waitUntil([this] { return approvals.size() == 1; }));
    // As with the silent client, the approval timeout must be waiting before the clock jumps.
    letTasksSettle();
    clock->advance(ServerNetworkManager::kApprovalTimeout);
    EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() == 0; }));
    EXPECT_GE(terminations, 1);
    EXPECT_EQ(countMessages(QStringLiteral("MCP connection phase timed out (phase=awaitingApproval)")), 1);
    // The handler is still suspended on this result although its connection is gone. Its late yes
    // must neither bring the connection back nor add an active client.
    answer->setValue(true);
    letTasksSettle();
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_EQ(countMessages(QStringLiteral("Added active MCP client")), 0);
    EXPECT_TRUE(client->waitForEnd());
}

TEST_F(ServerNetworkManagerTest, APeerThatHalfClosesGetsEveryAnswerThenTheConnectionCloses) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->send(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                             "\n"
                             R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
                             "\n"));
    // Closes only the sending direction, so the client can still read the replies it is owed.
    client->endWriting();
    // The filter answers the held-back request at once, the session the ping after it.
    std::set<int> answered;
    // Replies are gathered in a set because their order is not part of the contract; the size of
    // the expected set shows that neither is missing.
    for (int i = 0; i < 2; ++i) answered.insert(parsed(client->readLine()).value("id", 0));
    EXPECT_EQ(answered, (std::set<int>{1, 2}));
    EXPECT_TRUE(client->waitForEnd());
    EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() == 0; }));
}

TEST_F(ServerNetworkManagerTest, AFrameOver64KiBBeforeApprovalClosesTheConnection) {
    startServer();
    auto client = connect();
    // One byte over the limit, and all spaces, so it is the length and not the content of a
    // message that is put to the test.
    ASSERT_TRUE(client->send(QByteArray(BoundedInboundNetworkTransport::kMaximumFrameBytesBeforeApproval + 1, ' ') + "\n"));
    EXPECT_TRUE(client->waitForEnd());
    EXPECT_TRUE(waitUntil([this] { return manager->connectionCount() == 0; }));
    EXPECT_TRUE(approvals.isEmpty());
}

TEST_F(ServerNetworkManagerTest, AClientRunByAnotherUserIsClosedUnreadWithoutAPrompt) {
    // Changing the user id of a child process needs root, so the test is skipped for ordinary
    // users instead of failing.
    if (::geteuid() != 0) GTEST_SKIP() << "running the client as another user (setpriv) needs root";
    startServer();
    QProcess child;
    // Exit 2: no connection at all; otherwise whatever the server sent, which must be nothing (a reset
    // is fine: the request was never read).
    const QString script =
        QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1 || exit 2; printf '%s\\n' \"$0\" >&3; cat <&3 2>/dev/null; exit 0")
                               .arg(*manager->listenerPort());
    // After bash -c, the argument that follows the script becomes $0. Passing the request that way
    // avoids quoting JSON inside the script. It is trimmed because printf adds the newline itself.
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid"), QStringLiteral("65534"), QStringLiteral("--regid"),
                                            QStringLiteral("65534"), QStringLiteral("--clear-groups"),
                                            QStringLiteral("bash"), QStringLiteral("-c"), script,
                                            QString::fromUtf8(kInitialize.trimmed())});
    // The server lives in this process, and QProcess::waitForFinished would block without running
    // the event loop, so the child's state is polled instead.
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_TRUE(child.readAllStandardOutput().isEmpty());
    EXPECT_EQ(countMessages(QStringLiteral("Refused a loopback connection of another user (uid=65534)")), 1);
    letTasksSettle();
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_TRUE(approvals.isEmpty());
}

TEST_F(ServerNetworkManagerTest, AToolListChangeWaitsForTheClientToFinishInitialisingAndIsSentOnce) {
    // The smallest useful tool: it returns its argument, so the call at the end of the test shows
    // that a tool switched on by updateServiceStates really runs.
    MCPTool echo;
    echo.name = "echo";
    echo.description = "Answers its text.";
    echo.inputSchema = ToolInputSchemas::object({{"text", ToolInputSchemas::text(20, "What to answer")}}, {"text"});
    echo.implementation = [](MCPToolArguments arguments) -> QCoro::Task<mcp::JsonValue> {
        co_return mcp::JsonValue{{"echo", arguments.at("text")}};
    };
    echo.structuredContentBuilder = MCPTool::structuredContent(std::nullopt);
    startServer({{QStringLiteral("Echoes"), {echo}}});
    auto client = connect();
    ASSERT_TRUE(client->send(kInitialize));
    ASSERT_TRUE(waitUntil([this] { return approvals.size() == 1; }));
    answer->setValue(true);
    EXPECT_EQ(parsed(client->readLine()).value("id", 0), 1);

    // Three changes happen while the client has not yet said it is initialised. They must be held
    // back and merged into one notification.
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), true}}));
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), false}}));
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), true}}));
    const QByteArray ping = R"({"jsonrpc":"2.0","id":5,"method":"ping"})"
                            "\n";
    ASSERT_TRUE(client->send(ping));
    // Lines arrive in order, so reading the ping's reply next proves that no notification was sent
    // before it.
    EXPECT_EQ(parsed(client->readLine()).value("id", 0), 5);

    const QByteArray initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                                   "\n";
    ASSERT_TRUE(client->send(initialized));
    const mcp::JsonValue listChanged = mcp::decodeJson(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    EXPECT_EQ(parsed(client->readLine()), listChanged);
    // A repeated initialized message must not bring a second notification; the ping behind it
    // would otherwise not be the next reply.
    ASSERT_TRUE(client->send(initialized + ping));
    EXPECT_EQ(parsed(client->readLine()).value("id", 0), 5);

    // The same states again change nothing; a real change reaches a ready client at once.
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), true}}));
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), false}}));
    EXPECT_EQ(parsed(client->readLine()), listChanged);
    blockingWait(manager->updateServiceStates({{QStringLiteral("Echoes"), true}}));
    EXPECT_EQ(parsed(client->readLine()), listChanged);

    // Three updates preceded this call and two notifications were read. Had the unchanged state
    // caused a third, it would turn up here in place of the reply with id 9.
    ASSERT_TRUE(client->send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}})"
                             "\n"));
    const mcp::JsonValue called = parsed(client->readLine());
    EXPECT_EQ(called.value("id", 0), 9);
    EXPECT_EQ(called.at("result").value("structuredContent", mcp::JsonValue()), mcp::decodeJson(R"({"echo":"hi"})"));
    // The default of true makes a result without the field fail as well.
    EXPECT_EQ(called.at("result").value("isError", true), false);
}

TEST_F(ServerNetworkManagerTest, ActiveClientsAreReportedByNameUntilRemovedAndStopReportsNone) {
    startServer();
    manager->setConnectionStateChangeHandler([this](int count, QStringList names) { reports.emplace_back(count, names); });
    auto first = connect();
    // Connected by hand because connect() would be satisfied by the first client; the wait for a
    // count of 2 follows.
    auto second = std::make_unique<LoopbackTestClient>(*manager->listenerPort());
    ASSERT_TRUE(waitUntil([this] { return manager->connectionCount() == 2; }));
    // Set before either request goes out, so both approvals are granted without a pause.
    answer->setValue(true);
    ASSERT_TRUE(first->send(kInitialize));
    ASSERT_TRUE(second->send(kInitialize));
    EXPECT_EQ(parsed(first->readLine()).value("id", 0), 1);
    EXPECT_EQ(parsed(second->readLine()).value("id", 0), 1);
    // One report for each client that became active, none for the mere connections. Equal names
    // are not merged, so the list has as many entries as the count.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), std::make_pair(2, QStringList{QStringLiteral("Probe"), QStringLiteral("Probe")}));

    first->endWriting();
    ASSERT_TRUE(waitUntil([this] { return manager->connectionCount() == 1; }));
    EXPECT_EQ(reports.back(), std::make_pair(1, QStringList{QStringLiteral("Probe")}));
    blockingWait(manager->stop());
    EXPECT_EQ(reports.back(), std::make_pair(0, QStringList{}));
}

TEST_F(ServerNetworkManagerTest, AConnectionHandedOverAfterAStopIsClosedInsteadOfKept) {
    startServer();
    // A listener the manager knows nothing about supplies a genuine accepted socket, which can
    // then be handed over at a moment of the test's choosing.
    LoopbackListener side;
    side.listen(0);
    std::shared_ptr<LoopbackConnection> late;
    QObject::connect(&side, &LoopbackListener::accepted,
                     [&](int descriptor) { late = std::make_shared<LoopbackConnection>(descriptor); });
    LoopbackTestClient client(*side.port());
    ASSERT_TRUE(waitUntil([&] { return late != nullptr; }));
    blockingWait(manager->stop());
    // Our own user id is passed, so the connection isn't turned away for belonging to another
    // user; what remains is that the manager has stopped.
    blockingWait(manager->handleNewConnection(late, ::geteuid()));
    EXPECT_EQ(manager->connectionCount(), 0u);
    EXPECT_EQ(late->state(), LoopbackConnection::State::cancelled);
    // The state above is the server's view; this confirms that the peer sees the end too.
    EXPECT_TRUE(client.waitForEnd());
}

} // namespace
} // namespace glimmerdeck::assistant
