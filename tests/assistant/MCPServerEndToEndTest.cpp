/*
 * Drives the assistant server through client connections and checks two sides of each exchange:
 * what the client reads back, and what the controller, its approval queue, its settings and the
 * notice poster then hold. A typical test starts the controller, sends an initialize request,
 * answers the approval prompt with a key press or relies on stored trust, and then makes calls.
 * Server events arrive asynchronously, so state is mostly polled with waitUntil, while timeouts
 * are reached by advancing a controllable clock. A test that advances the clock first lets the
 * connection or prompt come into being, because the time limit counts from there.
 */
#include "MCPServerEndToEndTest.h"

#include <QCheckBox>
#include <QFile>

#include <sys/stat.h>

namespace glimmerdeck::test {
namespace {

using namespace std::chrono_literals;
using assistant::ConnectionApprovalView;
using assistant::MCPToolRegistry;
using assistant::ServerController;

// A tool that holds every call until the test releases it, counting how many run at once.
struct SlowTool {
    // Calls now held at the gate: up on entry, down only after the release.
    int running = 0;
    // High-water mark of running, so a brief excess over the limit is still seen after it has
    // passed.
    int mostRunning = 0;
    // Never goes down, which makes it the proof that a refused call did not reach the tool at all.
    int started = 0;
    // Shared by every call, so a single setValue() lets them all go.
    std::shared_ptr<SharedResult<void>> release = std::make_shared<SharedResult<void>>();

    // The tool's closure keeps a bare pointer to this object and uses it again after the wait. The
    // SlowTool must therefore outlive every call that has started, not just the registration.
    MCPToolRegistry::ServiceTools service() {
        assistant::MCPTool tool;
        tool.name = "slow_probe";
        tool.description = "Waits.";
        tool.inputSchema = mcp::JsonSchema::make(mcp::JsonSchema::Object{});
        tool.implementation = [this](assistant::MCPToolArguments) -> QCoro::Task<JsonValue> {
            ++started;
            // The count is raised before it is compared: with three calls held, a fourth makes
            // running 4 and mostRunning 4 in the same step.
            mostRunning = std::max(mostRunning, ++running);
            // The copy lives in the coroutine's own frame and keeps the shared result alive for as
            // long as this call is suspended on it.
            auto gate = release;
            co_await gate->result();
            --running;
            co_return JsonValue{{"done", true}};
        };
        tool.structuredContentBuilder = assistant::MCPTool::structuredContent(std::nullopt);
        return {QStringLiteral("SlowService"), {tool}};
    }
};

// The client never sends initialize, so every request here meets an unapproved connection. Using
// one connection throughout also shows that a refusal does not close it.
TEST_F(MCPServerEndToEndTest, BeforeApprovalOnlyInitializeAndPingAreServed) {
    startController();
    ASSERT_EQ(controller->status(), ServerController::Status::running);
    Client client(port());
    // A JSON-RPC id may be a number or a string, and the refusal has to carry it back unchanged
    // for a client to match it to its request.
    for (const JsonValue& id : {JsonValue(7), JsonValue("abc")}) {
        const auto reply = client.call(request(id, "tools/list"));
        ASSERT_TRUE(reply);
        EXPECT_TRUE(mcp::jsonValuesEqual((*reply)["id"], id));
        EXPECT_EQ((*reply)["error"]["code"], -32600);
        EXPECT_EQ((*reply)["error"]["message"], "Connection is not initialized and approved.");
    }
    // A null id is still answered with an error; the request is not passed over as if it were a
    // notification.
    auto reply = client.call(JsonValue{{"jsonrpc", "2.0"}, {"id", nullptr}, {"method", "tools/list"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"]["code"], -32600);
    // The ping is wrapped in an array, as in a JSON-RPC batch. Trimming keeps a line break from
    // landing inside the brackets, since the message ends at the newline. The batch is refused
    // although a ping sent alone is served.
    client.send("[" + line(request(1, "ping")).trimmed() + "]\n");
    reply = client.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"]["code"], -32600);
    reply = client.call(request(2, "ping"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(mcp::encodeJson((*reply)["result"]), "{}");
}

TEST_F(MCPServerEndToEndTest, EscapeDeniesTheClientAndRemovesItsConnection) {
    startController();
    Client client(port());
    client.write(initializeRequest("Unknown Tool"));
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->clientName(), QStringLiteral("Unknown Tool"));
    QTest::keyClick(prompt, Qt::Key_Escape);
    const auto reply = client.next(); // the connection goes; an error answer may make it out first
    EXPECT_TRUE(!reply || reply->contains("error"));
    EXPECT_TRUE(client.waitForEnd());
    EXPECT_TRUE(waitUntil([&] { return connections() == 0; }));
    // A denial must leave no trust behind, neither for this session nor in the stored settings.
    EXPECT_TRUE(controller->sessionTrustedClients().isEmpty());
    EXPECT_FALSE(settings->contains(QStringLiteral("trustedClients")));
}

TEST_F(MCPServerEndToEndTest, ReturnApprovesThenToolsAreListedAndCalled) {
    startController();
    auto client = approvedClient("Unknown Tool");
    EXPECT_TRUE(waitUntil([&] { return controller->rawConnectedClients() == QStringList{QStringLiteral("Unknown Tool")}; }));
    auto reply = client->call(request(2, "tools/list"));
    ASSERT_TRUE(reply);
    // The exact number of tools offered by default. A tool added to or taken from that set changes
    // this number, here and in the test that answers from inside the queue's signal.
    EXPECT_EQ((*reply)["result"]["tools"].size(), 12u);
    reply = client->call(request(3, "tools/call", {{"name", "screenshots_count"}, {"arguments", JsonValue::object()}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], false) << mcp::encodeJson(*reply);
    // An unknown tool name is a protocol error with a code, unlike a tool that runs and fails,
    // which answers with a result whose isError is true.
    reply = client->call(request(4, "tools/call", {{"name", "no_such_tool"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["error"]["code"], -32602);
    // Approval alone is enough for session trust.
    EXPECT_TRUE(controller->sessionTrustedClients().contains(QStringLiteral("Unknown Tool")));
}

TEST_F(MCPServerEndToEndTest, AToolListChangeWaitsForInitializedAndIsSentOnce) {
    startController();
    auto client = approvedClient("Unknown Tool");
    const QString service = QStringLiteral("ScreenshotService");
    // Three changes before the client says it is initialized must collapse into one notice. They
    // end with the service off, so the last one below, which turns it on, is again a real change.
    blockingWait(controller->networkManager()->updateServiceStates({{service, false}}));
    blockingWait(controller->networkManager()->updateServiceStates({{service, true}}));
    blockingWait(controller->networkManager()->updateServiceStates({{service, false}}));
    // The ping works as a barrier: a notice sent too early would be read here in place of the
    // answer with id 5.
    auto reply = client->call(request(5, "ping")); // nothing was sent before this answer
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 5);
    client->write(initializedNotification);
    reply = client->next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["method"], "notifications/tools/list_changed");
    // Repeating the notification must not send the notice again; a second one would be read before
    // the answer with id 6.
    client->write(initializedNotification);
    reply = client->call(request(6, "ping"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["id"], 6); // one change notice only
    blockingWait(controller->networkManager()->updateServiceStates({{service, true}}));
    reply = client->next();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["method"], "notifications/tools/list_changed"); // now at once
}

TEST_F(MCPServerEndToEndTest, AClientThatNeverInitializesIsRemovedAfterTenSeconds) {
    startController();
    Client client(port());
    // The limit runs from the moment the server has the connection. Advancing the clock before
    // that would make 9,999 ms + 1 ms fall short of the ten seconds.
    ASSERT_TRUE(waitUntil([&] { return connections() == 1; }));
    settle();
    clock->advance(9'999ms);
    // Gives a removal that came too early the chance to take effect, so that the count of 1 means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections(), 1u);
    clock->advance(1ms);
    EXPECT_TRUE(client.waitForEnd());
    EXPECT_TRUE(waitUntil([&] { return connections() == 0; }));
}

TEST_F(MCPServerEndToEndTest, AnUnansweredPromptIsWithdrawnAfterSixtySecondsAndTheLateAnswerIgnored) {
    startController();
    Client client(port());
    client.write(initializeRequest("Unknown Tool"));
    // The view may be destroyed when the prompt is withdrawn. The QPointer then turns null, which
    // the check further down accepts as well as a hidden view.
    QPointer<ConnectionApprovalView> prompt = waitForPrompt();
    ASSERT_TRUE(prompt);
    // Taken while the request is still active, because the queue no longer holds it by the time
    // the late answer is given.
    const QUuid connectionID = controller->approvalQueue().activeRequest->connectionID;
    settle();
    // At 59 s the connection must still be there, which also shows that the ten-second limit for
    // silent clients does not apply once a client waits for the user.
    clock->advance(59s);
    QCoreApplication::processEvents();
    EXPECT_EQ(connections(), 1u);
    clock->advance(1s);
    EXPECT_TRUE(waitUntil([&] { return controller->approvalWindowController().window() == nullptr; }));
    EXPECT_TRUE(!prompt || !prompt->isVisible());
    EXPECT_TRUE(waitUntil([&] { return connections() == 0; }));
    EXPECT_TRUE(client.waitForEnd());
    // The last argument approves. With both flags set, this answer would leave the most behind if
    // it were honoured, so the two trust checks that follow would notice it.
    controller->respondToApproval(connectionID, true, true); // the user's answer, too late
    EXPECT_TRUE(controller->sessionTrustedClients().isEmpty());
    EXPECT_FALSE(settings->contains(QStringLiteral("trustedClients")));
}

// An observer may answer the prompt from inside the queue's change signal.
TEST_F(MCPServerEndToEndTest, AnAnswerGivenWhileTheQueueReportsItsChangeApprovesTheClient) {
    startController();
    // The lambda runs directly inside the signal, so the answer re-enters the controller while it
    // is still reporting the change. If answering raises the signal again, an empty activeRequest
    // ends the recursion.
    QObject::connect(controller.get(), &ServerController::approvalQueueChanged, controller.get(), [&] {
        if (const auto& active = controller->approvalQueue().activeRequest)
            controller->respondToApproval(active->connectionID, false, true);
    });
    Client client(port());
    client.write(initializeRequest("Unknown Tool"));
    auto reply = client.next();
    ASSERT_TRUE(reply);
    EXPECT_TRUE((*reply).contains("result")) << mcp::encodeJson(*reply);
    reply = client.call(request(2, "tools/list"));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["tools"].size(), 12u);
    // Leaves time for a prompt that was already on its way to appear before its absence is
    // checked.
    settle();
    EXPECT_FALSE(controller->approvalQueue().activeRequest);
    EXPECT_EQ(controller->approvalWindowController().window(), nullptr); // no prompt for an answered client
}

TEST_F(MCPServerEndToEndTest, AnAnswerRacingTheCloseAnswersTheConnectionOnce) {
    startController();
    Client client(port());
    client.write(initializeRequest("Unknown Tool"));
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    settle();
    // Counts changes to the list of connected clients; a client that was approved for even a
    // moment would show up here.
    int reports = 0;
    QObject::connect(controller.get(), &ServerController::rawConnectedClientsChanged, [&] { ++reports; });
    // Nothing may process events between this line and the key press. A wait here would let the
    // removal finish and the prompt go, and the two would no longer race.
    clock->advance(60s);                       // the connection's removal begins...
    QTest::keyClick(prompt, Qt::Key_Return);   // ...and the user allows it in the same turn
    EXPECT_TRUE(waitUntil([&] { return connections() == 0; }));
    EXPECT_TRUE(client.waitForEnd());
    // A late report needs time to arrive before zero reports can be taken as the outcome.
    settle();
    EXPECT_EQ(reports, 0); // never active
    EXPECT_FALSE(controller->approvalQueue().activeRequest);
    EXPECT_EQ(controller->approvalWindowController().window(), nullptr);
}

TEST_F(MCPServerEndToEndTest, TrustedClientsAreApprovedWithoutAPromptAndNotified) {
    struct Case {
        const char* stored;
        const char* client;
        bool trusted;
    };
    // Each row gives the stored setting, the name the client sends and whether it gets in without
    // a prompt.
    const Case cases[] = {
        {R"(["claude-desktop"])", "Claude Desktop", true},
        {R"(["Claude Desktop"])", "claude-ai", true}, // any alias stored counts as the client
        {R"(["Probe"])", "probe", false},             // unknown names keep their case
        {R"(["Probe"])", "  Probe  ", true},          // compared after cleaning
        {R"({"Probe":1})", "Probe", false},           // not a list: nobody
        {"not json", "Probe", false},
    };
    startController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // The trust is replaced while the server runs, so the list has to be read afresh for each
        // connection. Row order matters too: "Probe" is admitted in the fourth row and must be
        // asked about again in the fifth, so admission through stored trust must not turn into
        // session trust.
        trust(c.stored);
        // The poster collects notices over all rows, so each trusted row checks for one more than
        // it found.
        const auto notices = poster->posted.size();
        Client client(port());
        client.write(initializeRequest(c.client));
        if (!c.trusted) {
            auto* prompt = waitForPrompt();
            ASSERT_NE(prompt, nullptr);
            // Closes the prompt before the next row, whose own checks would otherwise meet a
            // leftover one.
            QTest::keyClick(prompt, Qt::Key_Escape);
            EXPECT_TRUE(client.waitForEnd());
            continue;
        }
        const auto reply = client.next();
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->contains("result"));
        EXPECT_EQ(controller->approvalWindowController().window(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return poster->posted.size() == notices + 1; }));
        EXPECT_EQ(poster->posted.back().title, QStringLiteral("Client Connected"));
        EXPECT_TRUE(poster->posted.back().body.endsWith(QStringLiteral(" connected to Glimmerdeck")));
    }
}

TEST_F(MCPServerEndToEndTest, AlwaysAllowStoresTheTrustInTheInjectedSettings) {
    trust(R"(["Claude Desktop"])");
    startController();
    Client client(port());
    client.write(initializeRequest("Other Tool"));
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    // The box has to be ticked before Return, which submits the answer along with its state.
    prompt->alwaysTrustBox()->setChecked(true);
    QTest::keyClick(prompt, Qt::Key_Return);
    ASSERT_TRUE(client.next());
    const QByteArray stored = settings->dataValue(QStringLiteral("trustedClients")).value_or(QByteArray());
    const JsonValue list = mcp::decodeJson(std::string_view(stored.constData(), stored.size()));
    // The older entry is rewritten in its derived form.
    EXPECT_EQ(mcp::encodeJson(list), R"(["Other Tool","claude-desktop"])");
    EXPECT_TRUE(waitUntil([&] { return poster->informationRequests == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !controller->isRequestingNotificationAuthorization(); }));
    // The report prints display names but orders by the stored strings: "Other Tool" comes before
    // "claude-desktop" because 'O' is 79 and 'c' is 99. Sorting by display name would put Claude
    // Desktop first.
    const QString report = controller->debugStatusReport();
    // Stored strings in plain order: upper case first.
    EXPECT_TRUE(report.contains(QStringLiteral("Trusted Clients:\n - Other Tool\n - Claude Desktop"))) << report.toStdString();
}

TEST_F(MCPServerEndToEndTest, ManyConnectionsOfOneClientShareOnePromptAndTheFloodIsCapped) {
    startController();
    const auto cap = ServerController::kMaximumWaitingApprovals;
    std::vector<std::unique_ptr<Client>> clients;
    // The cap counts the request on screen as well as those behind it. Of cap + 2 requests, one is
    // shown, cap - 1 wait behind it and two have to go.
    for (std::size_t i = 0; i < cap + 2; ++i) {
        clients.push_back(std::make_unique<Client>(port()));
        clients.back()->write(initializeRequest("Flood Tool"));
    }
    // The two oldest behind the prompt are declined, without a prompt of their own.
    ASSERT_TRUE(waitUntil([&] { return controller->approvalQueue().waitingCount() == cap && connections() == cap; }));
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    // One answer settles every waiting connection of the same client.
    QTest::keyClick(prompt, Qt::Key_Return);
    std::size_t approved = 0;
    std::size_t refused = 0;
    // The clients are not made to arrive one at a time, so only the totals are checked, not which
    // of them was declined.
    for (auto& client : clients) {
        const auto reply = client->next(); // a refused connection may go before its answer
        (reply && reply->contains("result") ? approved : refused) += 1;
    }
    EXPECT_EQ(approved, cap);
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(controller->approvalWindowController().window(), nullptr); // one prompt in all
    // Clients approved at the prompt cause no "Client Connected" notice, unlike those admitted
    // through stored trust.
    EXPECT_TRUE(poster->posted.empty());
}

// Three rounds of three clients with two calls each make 18 calls. Four start and hold their
// slots; the other 14 are refused: 2 in the first round and 6 in each of the next two.
TEST_F(MCPServerEndToEndTest, ReconnectingClientsNeverRunMoreThanFourCallsAtOnce) {
    trust(R"(["Probe"])");
    SlowTool slow;
    startController({slow.service()});
    const JsonValue slowCall = request(10, "tools/call", {{"name", "slow_probe"}, {"arguments", JsonValue::object()}});
    // A refused call comes back as an ordinary result with isError set, not as a JSON-RPC error.
    // The lambda returns nothing because ASSERT macros need a void function, and a failed one
    // leaves only the lambda.
    auto expectRefused = [](Client& client) {
        for (int i = 0; i < 2; ++i) {
            const auto reply = client.next();
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["result"]["isError"], true) << mcp::encodeJson(*reply);
        }
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 3; ++i) {
            auto client = std::make_unique<Client>(port());
            ASSERT_TRUE(client->call(initializeRequest("Probe")));
            client->write(slowCall);
            client->write(slowCall);
            // The first round's first two clients take every slot; after that, every call is turned
            // away, however often the clients come back with fresh connections.
            if (round == 0 && i < 2) {
                // Waits for 2 held calls after the first client and 4 after the second, so the
                // slots are certainly taken before the next client tries.
                ASSERT_TRUE(waitUntil([&] { return slow.running == 2 * (i + 1); }));
            } else {
                expectRefused(*client);
            }
            clients.push_back(std::move(client));
        }
        EXPECT_EQ(slow.running, 4);
        // Dropping the connections must not free any slot: the tool is still holding all four
        // calls, so the next round finds the limit already reached.
        clients.clear();
    }
    EXPECT_EQ(slow.mostRunning, 4);
    EXPECT_EQ(slow.started, 4);
    // The held calls write to slow when they resume, and slow ends with this test while the
    // controller lives on in the fixture. They have to be released and waited for before the test
    // returns.
    slow.release->setValue();
    EXPECT_TRUE(waitUntil([&] { return controller->networkManager()->toolCallGate().globalInFlightCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return connections() == 0; }));
}

TEST_F(MCPServerEndToEndTest, TheEndpointFileFollowsTheServerAndAStartFailureShowsStopped) {
    startController();
    const QString file = path(QStringLiteral("share/Glimmerdeck/mcp-endpoint.json"));
    QFile endpoint(file);
    ASSERT_TRUE(endpoint.open(QIODevice::ReadOnly));
    // Compared byte for byte, so key order and the absence of spaces count too.
    EXPECT_EQ(endpoint.readAll(),
              QByteArray(R"({"host":"127.0.0.1","port":)") + QByteArray::number(port()) + R"(,"serviceName":"Glimmerdeck"})");
    endpoint.close();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask removes the file-type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    blockingWait(controller->stopServer());
    EXPECT_EQ(controller->status(), ServerController::Status::stopped);
    EXPECT_FALSE(QFile::exists(file));

    // The first controller must be gone before its replacement is made.
    controller.reset();
    startController({}, true); // no listener can be made: the server cannot start
    EXPECT_EQ(controller->status(), ServerController::Status::stopped);
    EXPECT_FALSE(controller->networkManager()->isRunning());
    // An explicit start after the failed one must also end as stopped, not stay in some state
    // between.
    blockingWait(controller->startServer());
    EXPECT_EQ(controller->status(), ServerController::Status::stopped);
}

} // namespace
} // namespace glimmerdeck::test

namespace glimmerdeck::test {
namespace {

TEST_F(MCPServerEndToEndTest, AnAbsentServerSettingFollowsOnboarding) {
    // Onboarding done, not done and never recorded: only the first turns the server on. The first
    // entry spells out std::pair so that the braced ones after it can take the same type.
    for (const auto& [onboarded, expected] : {std::pair{std::optional<bool>(true), true}, {std::optional<bool>(false), false},
                                              {std::optional<bool>(), false}}) {
        SCOPED_TRACE(onboarded.has_value() ? int(*onboarded) : -1);
        // The first pass has no controller yet; later passes stop the old one before destroying
        // it.
        if (controller) blockingWait(controller->stopServer());
        controller.reset();
        // Each pass writes assistantServerEnabled. Without the clearing, the next pass would find
        // the setting present and no longer test its absence.
        settings->clear();
        if (onboarded) settings->setBool(QStringLiteral("hasCompletedOnboarding"), *onboarded);
        startController();
        // The derived choice is stored, not just applied.
        EXPECT_EQ(settings->boolValue(QStringLiteral("assistantServerEnabled")), std::optional<bool>(expected));
        EXPECT_EQ(controller->status(), expected ? ServerController::Status::running : ServerController::Status::stopped);
    }
    // Relies on the last pass leaving the server stopped, so the order of the entries matters.
    EXPECT_EQ(controller->debugStatusReport(),
              QStringLiteral("Server Status: Stopped\nActive Connections: 0\nTrusted Clients: none"));
}

TEST_F(MCPServerEndToEndTest, TwoConnectionsOfOneKnownClientShowAsOneEntry) {
    trust(R"(["claude-desktop"])");
    startController();
    Client first(port());
    Client second(port());
    // The two spellings resolve to one known client. The raw list keeps an entry for each
    // connection, while the visible lists merge them and the label adds the count, "(2)".
    ASSERT_TRUE(first.call(initializeRequest("Claude Desktop")));
    ASSERT_TRUE(second.call(initializeRequest("claude-desktop")));
    ASSERT_TRUE(waitUntil([&] { return controller->rawConnectedClients().size() == 2; }));
    EXPECT_EQ(controller->connectedClients(), QStringList{QStringLiteral("Claude Desktop")});
    EXPECT_EQ(controller->connectedClientLabels(), QStringList{QStringLiteral("Claude Desktop (2)")});
    EXPECT_TRUE(controller->isClaudeDesktopConnected());
    EXPECT_FALSE(controller->isCodexConnected());
    const QString report = controller->debugStatusReport();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Server Status: Running\nActive Connections: 2\nVisible Clients: 1\n"
                                                 "Trusted Clients:\n - Claude Desktop")))
        << report.toStdString();
    // Ending the sending side is enough for the server to drop that connection; the other one
    // stays.
    first.endWriting();
    EXPECT_TRUE(waitUntil([&] { return controller->rawConnectedClients().size() == 1; }));
}

// The ids of a tool call's screenshots, newest first: a search answers them as its text, a fetch by
// date in its structured content.
QStringList answeredIds(const JsonValue& reply, const char* tool) {
    // Fields are read without checking that they exist, so the caller must first have made sure
    // that the call succeeded.
    const JsonValue& result = reply["result"];
    // The search result is JSON inside a text string and needs a second decoding; the structured
    // content is already a JSON value.
    const JsonValue screenshots = std::string_view(tool) == "screenshots_search"
                                      ? mcp::decodeJson(result["content"][0]["text"].get<std::string>())
                                      : result["structuredContent"]["screenshots"];
    QStringList ids;
    for (const JsonValue& screenshot : screenshots)
        ids.append(QString::fromStdString(screenshot["assetId"].get<std::string>()));
    return ids;
}

TEST_F(MCPServerEndToEndTest, DatePhrasesFindTheScreenshotsCapturedThenThroughBothTools) {
    // Now is 15 June 2024, 16:00 in the user's zone, UTC.
    using assistant::test::fileShot;
    using assistant::test::utc;
    const auto shot = [&](const char* name, const QDateTime& captured) {
        rig.library->assets.append(fileShot(QStringLiteral("/s/") + QLatin1StringView(name), captured));
        return rig.library->assets.last().id();
    };
    // Added out of time order on purpose for the checks: newest-first answers cannot come from the
    // order of the library. The two shots from 2025 lie after "now", so a relative phrase such as
    // "recent" must also have an upper end.
    const QString march5 = shot("march5.png", utc(2024, 3, 5, 12));
    const QString today = shot("today.png", utc(2024, 6, 15, 9));
    const QString august2025 = shot("august2025.png", utc(2025, 8, 14, 10));
    const QString may20 = shot("may20.png", utc(2024, 5, 20, 10));
    const QString yesterday = shot("yesterday.png", utc(2024, 6, 14, 10));
    const QString june2025 = shot("june2025.png", utc(2025, 6, 10, 10));
    const QString june10 = shot("june10.png", utc(2024, 6, 10, 10));
    trust(R"(["Probe"])");
    startController();

    // "last month" reaches back from now, not over the calendar month: it holds 20 May and also
    // the June shots. "past_week" takes in 10 June at 10:00, while "last 5 days" does not. A range
    // includes its whole last day, since the shot of 5 March at 12:00 is found by a range ending
    // on that date.
    const std::vector<std::pair<const char*, QStringList>> table{
        {"today", {today}},
        {"yesterday", {yesterday}},
        {"recent", {today, yesterday}},
        {"past_week", {today, yesterday, june10}},
        {"screenshots from last month", {today, yesterday, june10, may20}},
        {"last 5 days", {today, yesterday}},
        {"2024-03-05", {march5}},
        {"2024-03-01,2024-03-05", {march5}},
        {"between 2024-03-01 and 2024-03-06", {march5}},
        {"March 5, 2024", {march5}},
        {"march 2024", {march5}},
        {"screenshots from June 2025", {june2025}},
        {"Aug 2025", {august2025}},
        {"screenshots taken on 2025-08-14", {august2025}},
    };
    // Raised before each use, so the 28 calls (14 phrases, two tools) carry the ids 11 to 38.
    int id = 10;
    for (const auto& [phrase, expected] : table) {
        // A connection of its own for every phrase keeps the calls within one connection's rate.
        Client client(port());
        ASSERT_TRUE(client.call(initializeRequest("Probe")));
        for (const char* tool : {"screenshots_fetch_by_date", "screenshots_search"}) {
            SCOPED_TRACE(std::string(tool) + ": " + phrase);
            const JsonValue arguments = std::string_view(tool) == "screenshots_search"
                                            ? JsonValue{{"query", phrase}}
                                            : JsonValue{{"dateQuery", phrase}};
            const auto reply = client.call(request(++id, "tools/call", {{"name", tool}, {"arguments", arguments}}));
            ASSERT_TRUE(reply);
            // Must stop the test on failure, since answeredIds reads fields that an error result
            // need not have.
            ASSERT_EQ((*reply)["result"]["isError"], false) << mcp::encodeJson(*reply);
            // Compares order as well as content.
            EXPECT_EQ(answeredIds(*reply, tool), expected);
        }
    }
}

TEST_F(MCPServerEndToEndTest, ADatePhraseNamingNoRangeIsRefusedWithTheAcceptedForms) {
    // The shot's date has the same digits as the order number in the phrase. If 20250814 were
    // taken for a date, the call would succeed and find it instead of being refused.
    rig.library->assets = {
        assistant::test::fileShot(QStringLiteral("/s/august.png"), assistant::test::utc(2025, 8, 14))};
    trust(R"(["Probe"])");
    startController();
    Client client(port());
    ASSERT_TRUE(client.call(initializeRequest("Probe")));
    const auto reply = client.call(request(
        2, "tools/call",
        {{"name", "screenshots_fetch_by_date"}, {"arguments", {{"dateQuery", "screenshots of order 20250814"}}}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["isError"], true);
    // The whole message is compared, so any change to its wording or to the accepted forms has to
    // be made here too.
    EXPECT_EQ((*reply)["result"]["content"][0]["text"],
              "The date query names no date range. Use today, yesterday, recent, past_week, past_month, last week, "
              "this month, last N days, 3 days ago, last Tuesday, last year, a day (YYYY-MM-DD, March 5 2024, "
              "3/5/2024), a range (YYYY-MM-DD,YYYY-MM-DD, March 1 to March 5 or since March 2026), a week (week 46 "
              "of 2025), a month (June 2025 or 2025-06), a quarter (Q1 2026) or a year (2025).");
}

} // namespace
} // namespace glimmerdeck::test
