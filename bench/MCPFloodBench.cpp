// The real app's assistant server under a client that sends pings as fast as it can and never reads a
// reply (a same-uid process on the loopback port, the greedy client of the memory bound): how much the
// app's resident set grows over 60 s of that flood, how long another client's search takes meanwhile,
// and how long SIGTERM then takes to end the app while the flood goes on. Beside each, in the same run,
// the reference: for the memory and SIGTERM, the same app, the same 60 s, a client that sends the same
// pings but reads every reply; for the search, the same calls on the same app just before the flood.
// Targets: growth under the flood at most 50 MB; SIGTERM under the flood within the app's 3 s clean-up
// limit; the searches under the flood as quick as without it.
//
// Counters: rss_growth_mb, reference_rss_growth_mb, rss_growth_target_mb, sigterm_ms, reference_sigterm_ms,
// sigterm_target_ms, pings_sent, reference_pings_sent; search_p50_ms, search_p95_ms, stall_max_ms (the
// slowest search under the flood), reference_p50_ms, reference_p95_ms, reference_ms (the slowest without
// it), searches, search_failures.

#include "BenchFigures.h"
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
#include <vector>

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

// A loopback connection to the app's server.
class ServerConnection {
public:
    explicit ServerConnection(int port) {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(std::uint16_t(port));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
    }
    ~ServerConnection() { ::close(m_socket); }
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;
    bool connected() const { return m_connected; }

    static std::string initializeRequest() {
        return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
               R"("capabilities":{},"clientInfo":{"name":")" +
               test::AppHome::trustedClientName.toStdString() + R"(","version":"1"}}})" "\n";
    }
    static constexpr const char* initializedNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n";

protected:
    int m_socket = -1;
    bool m_connected = false;
};

// A client on its own thread: initializes as the trusted client, then sends pings back to back until
// stopped, reading every reply or none. Ends with the connection open until destroyed.
class PingClient : public ServerConnection {
public:
    PingClient(int port, bool reads) : ServerConnection(port), m_reads(reads) {
        if (m_connected) m_thread = std::thread([this] { run(); });
    }
    ~PingClient() { stop(); }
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
        if (!send(initializeRequest()) || !send(initializedNotification)) return;
        for (long long id = 1; !m_stop; ++id) {
            if (!send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})" "\n")) return;
            ++m_sent;
        }
    }

    const bool m_reads;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
};

// Another client, as an assistant would be: one strict text search at a time, each timed from its first
// byte sent to its whole answer read.
class SearchClient : public ServerConnection {
public:
    // The server's rate limit sustains one call every two seconds per connection.
    static constexpr auto pace = 2500ms;

    explicit SearchClient(int port) : ServerConnection(port) {
        m_initialized = m_connected && exchange(initializeRequest(), 10s) && sendAll(initializedNotification);
    }
    bool initialized() const { return m_initialized; }
    // The answer's time in milliseconds; none when no whole answer came within `timeout`, or it was an error.
    std::optional<double> timedSearch(const std::string& phrase, std::chrono::milliseconds timeout) {
        const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(++m_id) +
                                    R"(,"method":"tools/call","params":{"name":"screenshots_search","arguments":{"query":")" +
                                    phrase + R"(","searchType":"ocr","limit":5}}})" "\n";
        QElapsedTimer timer;
        timer.start();
        if (!exchange(request, timeout)) return std::nullopt;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        const nlohmann::json reply = nlohmann::json::parse(m_lastLine, nullptr, false);
        if (!reply.contains("result") || reply["result"].value("isError", false)) return std::nullopt;
        return ms;
    }

private:
    bool sendAll(const std::string& line) {
        for (std::size_t done = 0; done < line.size();) {
            const ssize_t n = ::send(m_socket, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    // Sends `request` and reads lines until the answer to it (the last id sent); false at the deadline.
    bool exchange(const std::string& request, std::chrono::milliseconds timeout) {
        if (!sendAll(request)) return false;
        const auto end = std::chrono::steady_clock::now() + timeout;
        const std::string id = "\"id\":" + std::to_string(m_id);
        for (;;) {
            for (std::size_t newline; (newline = m_buffer.find('\n')) != std::string::npos;) {
                m_lastLine = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                if (m_lastLine.find(id) != std::string::npos) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd ready{m_socket, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, int(left.count())) <= 0) return false;
            char chunk[65536];
            const ssize_t n = ::recv(m_socket, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

    bool m_initialized = false;
    long long m_id = 0;
    std::string m_buffer;
    std::string m_lastLine;
};

// Searches for `phrase` every SearchClient::pace for `duration`; the times of those answered.
std::vector<double> timedSearches(SearchClient& client, const std::string& phrase, std::chrono::milliseconds duration,
                                  long long& failures) {
    std::vector<double> times;
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        const auto next = std::chrono::steady_clock::now() + SearchClient::pace;
        if (const std::optional<double> ms = client.timedSearch(phrase, 60s)) times.push_back(*ms);
        else ++failures;
        std::this_thread::sleep_until(next);
    }
    return times;
}

struct Round {
    double growthMB = 0;
    double sigtermMs = 0;
    long long pings = 0;
    std::vector<double> searchesBefore; // on the idle app, before its ping client connects
    std::vector<double> searchesDuring; // while the ping client sends
    long long searchFailures = 0;
    std::string failure;
};

// Before the flood: enough searches for a median and a slowest one.
constexpr auto kSearchesBefore = 25s;

// One launch of the app in a home of its own: idle, searches, then 60 s of pings from one client with
// searches from another meanwhile, then SIGTERM.
Round floodRound(bool clientReads) {
    Round round;
    QTemporaryDir folder;
    const test::AppHome home(folder.path(), {.screenshotCount = 3});
    const std::string phrase = home.screenshots().front().phrase.toStdString();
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
    SearchClient searcher(port);
    if (!searcher.initialized()) {
        round.failure = "the searching client was not admitted";
        return round;
    }
    // The first search loads the texts into the search's cache; the figures are of warm searches.
    if (!searcher.timedSearch(phrase, 60s)) ++round.searchFailures;
    QThread::msleep(std::chrono::duration_cast<std::chrono::milliseconds>(SearchClient::pace).count());
    round.searchesBefore = timedSearches(searcher, phrase, kSearchesBefore, round.searchFailures);
    PingClient client(port, clientReads);
    if (!client.connected()) {
        round.failure = "no connection to the app's server";
        return round;
    }
    QThread::msleep(1000); // the connection admitted and its first replies sent
    const std::optional<long long> before = residentBytes(app.pid());
    round.searchesDuring = timedSearches(searcher, phrase, kFlood, round.searchFailures);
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
            state.counters["search_p50_ms"] = bench::percentile(flood.searchesDuring, 0.5);
            state.counters["search_p95_ms"] = bench::percentile(flood.searchesDuring, 0.95);
            state.counters["stall_max_ms"] = bench::percentile(flood.searchesDuring, 1);
            state.counters["reference_p50_ms"] = bench::percentile(flood.searchesBefore, 0.5);
            state.counters["reference_p95_ms"] = bench::percentile(flood.searchesBefore, 0.95);
            state.counters["reference_ms"] = bench::percentile(flood.searchesBefore, 1);
            state.counters["searches"] = double(flood.searchesDuring.size());
            state.counters["search_failures"] = double(flood.searchFailures);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}
BENCHMARK(BM_AssistantServerUnderANonReadingClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
