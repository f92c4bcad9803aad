// The real app's assistant server under a client that sends pings as fast as it can and never reads a
// reply (a same-uid process on the loopback port, the greedy client of the memory bound): how much the
// app's resident set grows over 60 s of that flood, and how long SIGTERM then takes to end the app while
// the flood goes on. Beside each, in the same run, the reference: the same app, the same 60 s, a client
// that sends the same pings but reads every reply; then SIGTERM with that client still connected.
// Targets: growth under the flood at most 50 MB; SIGTERM under the flood within the app's 3 s clean-up
// limit.
//
// Counters: rss_growth_mb, reference_rss_growth_mb, rss_growth_target_mb, sigterm_ms, reference_sigterm_ms,
// sigterm_target_ms, pings_sent, reference_pings_sent.

#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

constexpr auto kFlood = 60s;
constexpr double kGrowthTargetMB = 50;
constexpr double kSigtermTargetMs = 3000;

// VmRSS of a running process, in bytes; none once it is gone.
std::optional<long long> residentBytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return std::nullopt;
}

// The port the app's endpoint file names; 0 without one.
int endpointPort(const test::AppHome& home) {
    QFile endpoint(home.endpointFile());
    if (!endpoint.open(QIODevice::ReadOnly)) return 0;
    return QJsonDocument::fromJson(endpoint.readAll()).object().value(QStringLiteral("port")).toInt();
}

// A client on its own thread: initializes as the trusted client, then sends pings back to back until
// stopped, reading every reply or none. Ends with the connection open until destroyed.
class PingClient {
public:
    PingClient(int port, bool reads) : m_reads(reads) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(std::uint16_t(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
        if (m_connected) m_thread = std::thread([this] { run(); });
    }
    ~PingClient() {
        stop();
        ::close(m_socket);
    }
    bool connected() const { return m_connected; }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    long long sent() const { return m_sent; }

private:
    bool send(const std::string& line) {
        std::size_t done = 0;
        while (done < line.size() && !m_stop) {
            pollfd ready{m_socket, short(POLLOUT | (m_reads ? POLLIN : 0)), 0};
            if (::poll(&ready, 1, 100) <= 0) continue; // the server stopped reading: keep trying until stopped
            if (ready.revents & POLLIN) drain();
            if (!(ready.revents & POLLOUT)) continue;
            const ssize_t n = ::send(m_socket, line.data() + done, line.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return done == line.size();
    }
    void drain() {
        char chunk[65536];
        while (::recv(m_socket, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
    }
    void run() {
        const std::string name = test::AppHome::trustedClientName.toStdString();
        if (!send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                  R"("capabilities":{},"clientInfo":{"name":")" +
                  name + R"(","version":"1"}}})" "\n") ||
            !send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"))
            return;
        for (long long id = 1; !m_stop; ++id) {
            if (!send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n")) return;
            ++m_sent;
        }
    }

    const bool m_reads;
    int m_socket = -1;
    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

struct Round {
    double growthMB = 0;
    double sigtermMs = 0;
    long long pings = 0;
    std::string failure;
};

// One launch of the app in a home of its own: idle, then 60 s of pings from one client, then SIGTERM.
Round floodRound(bool clientReads) {
    Round round;
    QTemporaryDir folder;
    const test::AppHome home(folder.path(), {.screenshotCount = 3});
    test::AppProcess app(home);
    {
        test::AssistantSession status(home, app, 60s);
        status.initialize(60s);
        const std::optional<nlohmann::json> idle = test::pollStatusUntilIdle(status, 3, 120s);
        if (!idle || !test::isIdleStatus(*idle, 3)) {
            round.failure = "the app did not come to rest";
            return round;
        }
    }
    const int port = endpointPort(home);
    PingClient client(port, clientReads);
    if (!client.connected()) {
        round.failure = "no connection to the app's server";
        return round;
    }
    QThread::msleep(1000); // the connection admitted and its first replies sent
    const std::optional<long long> before = residentBytes(app.pid());
    QThread::msleep(std::chrono::duration_cast<std::chrono::milliseconds>(kFlood).count());
    const std::optional<long long> after = residentBytes(app.pid());
    if (!before || !after) {
        round.failure = "the app ended during the flood";
        return round;
    }
    round.growthMB = double(*after - *before) / 1e6;
    round.pings = client.sent();
    QElapsedTimer quitting;
    quitting.start();
    app.signal(SIGTERM);
    const std::optional<int> exit = app.waitForExit(60s);
    round.sigtermMs = double(quitting.nsecsElapsed()) / 1e6;
    client.stop();
    if (exit != 0) round.failure = "SIGTERM did not end the app cleanly";
    return round;
}

void BM_AssistantServerUnderANonReadingClient(benchmark::State& state) {
    for (auto _ : state) {
        try {
            const Round reference = floodRound(true);
            const Round flood = floodRound(false);
            for (const Round* round : {&reference, &flood}) {
                if (!round->failure.empty()) {
                    state.SkipWithError(round->failure.c_str());
                    return;
                }
            }
            state.counters["rss_growth_mb"] = flood.growthMB;
            state.counters["reference_rss_growth_mb"] = reference.growthMB;
            state.counters["rss_growth_target_mb"] = kGrowthTargetMB;
            state.counters["sigterm_ms"] = flood.sigtermMs;
            state.counters["reference_sigterm_ms"] = reference.sigtermMs;
            state.counters["sigterm_target_ms"] = kSigtermTargetMs;
            state.counters["pings_sent"] = double(flood.pings);
            state.counters["reference_pings_sent"] = double(reference.pings);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}
BENCHMARK(BM_AssistantServerUnderANonReadingClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
