#include "MCPServerEndToEndTest.h"

#include "support/LoggerHarness.h"

#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(); // the runtime's interface; no header here
#endif

namespace glimmerdeck::test {
namespace {

using namespace std::chrono_literals;
using assistant::ServerController;
using assistant::ServerNetworkManager;
using Stopwatch = std::chrono::steady_clock;

// The memory this process (where the server runs) holds. The address sanitizer keeps freed blocks in
// quarantine (up to 256 MB) and in the resident set, so under it this is the live heap it reports.
qint64 heldBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& row : status.readAll().split('\n')) {
        if (row.startsWith("VmRSS:")) return row.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return -1;
#endif
}

bool sendAll(int descriptor, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(descriptor, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        sent += count;
    }
    return true;
}

// A same-user process that initialises as `name`, then sends pings as fast as the server takes them
// and never reads a byte. It runs until the test ends it.
class NonReadingClientProcess {
public:
    NonReadingClientProcess(std::uint16_t port, const char* name) {
        const QByteArray opening = line(initializeRequest(name));
        const QByteArray pings = line(request(1, "ping")).repeated(1000);
        m_pid = ::fork();
        if (m_pid != 0) return;
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) ::_Exit(1);
        if (!sendAll(descriptor, opening)) ::_Exit(1);
        while (sendAll(descriptor, pings)) {}
        ::_Exit(0);
    }
    ~NonReadingClientProcess() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    NonReadingClientProcess(const NonReadingClientProcess&) = delete;
    NonReadingClientProcess& operator=(const NonReadingClientProcess&) = delete;

private:
    pid_t m_pid = -1;
};

class MCPServerAdmissionTest : public MCPServerEndToEndTest {
protected:
    void SetUp() override {
        MCPServerEndToEndTest::SetUp();
        logs = std::make_unique<LoggerHarness>(paths());
    }
    void TearDown() override {
        MCPServerEndToEndTest::TearDown();
        logs.reset();
    }
    // Initialises as `name` and reports how long the answer took; nothing when none came.
    std::optional<Stopwatch::duration> initializeTime(Client& client, const char* name) {
        const auto start = Stopwatch::now();
        const auto reply = client.call(initializeRequest(name));
        if (!reply || !reply->contains("result")) return std::nullopt;
        return Stopwatch::now() - start;
    }

    bool isWaiting(const std::string& name) const {
        const auto& queue = controller->approvalQueue();
        const auto named = [&](const auto& request) { return request.identity.displayName.toStdString() == name; };
        return (queue.activeRequest && named(*queue.activeRequest)) ||
               std::any_of(queue.pendingRequests.begin(), queue.pendingRequests.end(), named);
    }

    std::unique_ptr<LoggerHarness> logs;
};

// Unread pings held memory and a suspended send each, growing the app by about 30 MB/s in the release
// build; over 18 s that is about 540 MB, so a 50 MB bound over 18 s shows the growth has stopped.
TEST_F(MCPServerAdmissionTest, AClientThatNeverReadsHoldsMemoryFlatAndOthersKeepTheirPace) {
    trust(R"(["Probe"])");
    startController();
    Client other(port());
    ASSERT_TRUE(initializeTime(other, "Probe"));
    other.write(initializedNotification);

    NonReadingClientProcess flood(port(), "Probe");
    ASSERT_TRUE(waitUntil([&] { return controller->rawConnectedClients().size() == 2; }));
    Stopwatch::duration slowest{};
    int calls = 0;
    const auto runFor = [&](Stopwatch::duration span) {
        const auto end = Stopwatch::now() + span;
        while (Stopwatch::now() < end) {
            const auto start = Stopwatch::now();
            const auto reply = other.call(request(calls + 2, "tools/list"));
            ASSERT_TRUE(reply && reply->contains("result"));
            slowest = std::max(slowest, Stopwatch::now() - start);
            ++calls;
            waitUntil([&, until = Stopwatch::now() + 200ms] { return Stopwatch::now() >= until; });
        }
    };
    runFor(2s); // the system's buffers fill and the connection settles
    const qint64 baseline = heldBytes();
    ASSERT_GT(baseline, 0);
    qint64 highest = baseline;
    for (int second = 0; second < 18; ++second) {
        runFor(1s);
        highest = std::max(highest, heldBytes());
    }
    const qint64 growth = highest - baseline;
    std::printf("memory growth under a non-reading client over 18 s: %.1f MB; slowest of %d other calls: %lld ms\n",
                growth / 1e6, calls,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_LT(growth, 50'000'000);
    EXPECT_LT(slowest, 1s);
}

TEST_F(MCPServerAdmissionTest, OfTwentyConnectionsOfOneUserTheSeventeenthAndLaterAreRefused) {
    startController();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<Client>(port()));
        ASSERT_TRUE(clients.back()->isConnected());
        // One at a time, so that the server takes them in this order.
        ASSERT_TRUE(waitUntil([&] {
            return connections() == std::min<std::size_t>(clients.size(), ServerNetworkManager::kMaximumConnectionsPerUser) &&
                   (clients.size() <= ServerNetworkManager::kMaximumConnectionsPerUser ||
                    logs->messages().count(QStringLiteral("Refused an MCP connection: this user has 16 connections "
                                                          "open already (uid=%1)")
                                               .arg(::geteuid())) == static_cast<qsizetype>(clients.size() - 16));
        }));
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        SCOPED_TRACE(i);
        if (i < ServerNetworkManager::kMaximumConnectionsPerUser) {
            const auto reply = clients[i]->call(request(1, "ping"));
            EXPECT_TRUE(reply && reply->contains("result"));
        } else {
            EXPECT_TRUE(clients[i]->waitForEnd());
        }
    }
    // A place that frees up is taken again.
    clients.front().reset();
    ASSERT_TRUE(waitUntil([&] { return connections() == ServerNetworkManager::kMaximumConnectionsPerUser - 1; }));
    Client late(port());
    EXPECT_TRUE(late.call(request(1, "ping")));
}

TEST_F(MCPServerAdmissionTest, ATrustedClientInitialisesInUnderASecondWhileAStrangerIsAtThePrompt) {
    trust(R"(["Probe"])");
    startController();
    Client stranger(port());
    stranger.write(initializeRequest("Stranger"));
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);

    Client trusted(port());
    const auto took = initializeTime(trusted, "Probe");
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 1s);
    // The stranger is still asked about, and only the trusted client is connected.
    EXPECT_EQ(controller->approvalWindowController().window(), prompt);
    EXPECT_EQ(prompt->clientName(), QStringLiteral("Stranger"));
    EXPECT_TRUE(waitUntil([&] { return controller->rawConnectedClients() == QStringList{QStringLiteral("Probe")}; }));
    QTest::keyClick(prompt, Qt::Key_Return);
    const auto answer = stranger.next();
    EXPECT_TRUE(answer && answer->contains("result"));
}

TEST_F(MCPServerAdmissionTest, SixteenStrangersWaitingLeaveTheOldestDeclinedAndATrustedClientAdmitted) {
    trust(R"(["Probe"])");
    startController();
    const auto cap = ServerController::kMaximumWaitingApprovals;
    std::vector<std::unique_ptr<Client>> strangers;
    std::vector<std::string> names;
    for (int i = 1; i <= 16; ++i) {
        names.push_back("Stranger " + std::to_string(i));
        strangers.push_back(std::make_unique<Client>(port()));
        strangers.back()->write(initializeRequest(names.back().c_str()));
        // One at a time, so that the list holds them in this order.
        ASSERT_TRUE(waitUntil([&] { return isWaiting(names.back()); }));
    }
    ASSERT_TRUE(waitUntil([&] { return connections() == cap; }));
    // The one on screen stays; the oldest behind it gave way to the newer ones.
    auto* prompt = waitForPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->clientName(), QStringLiteral("Stranger 1"));
    for (std::size_t i = 1; i < strangers.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const bool declined = i < strangers.size() - (cap - 1);
        EXPECT_EQ(isWaiting(names[i]), !declined);
        if (declined) {
            EXPECT_TRUE(strangers[i]->waitForEnd());
        }
    }

    Client trusted(port());
    const auto took = initializeTime(trusted, "Probe");
    ASSERT_TRUE(took);
    EXPECT_LT(*took, 1s);
    EXPECT_EQ(controller->approvalQueue().waitingCount(), cap);
    EXPECT_EQ(controller->approvalWindowController().window(), prompt);
}

} // namespace
} // namespace glimmerdeck::test
