/*
 * Measures the assistant server's own cost by running it in this process, with canned data behind
 * it and real loopback sockets in front. A rig builds the library, the query service and the
 * network manager and starts the server. Blocking clients then run on their own threads while the
 * main thread turns the Qt event loop that serves them. An atomic flag set by the clients ends
 * that loop, and the threads are joined before their results are read. One benchmark reports
 * round-trip percentiles, the other the call rate over four connections.
 */
#include "InMemoryScreenshotLibrary.h"
#include "assistant/MCPProtocolSession.h"
#include "assistant/NetworkDiscoveryManager.h"
#include "assistant/ScreenshotService.h"
#include "assistant/ServerNetworkManager.h"
#include "core/AsyncKit.h"
#include "core/SystemClock.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace glimmerdeck;
using namespace glimmerdeck::assistant;

// The asset dates, the capture dates and the service's clock all start from this fixed moment, so
// the data has the same age in every run.
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0), QTimeZone::utc());

// The system clock with uptime running ten thousand times faster, so every connection's token bucket
// refills before it can run dry: the figures are the server's cost, not the rate limit's.
class LiftedBucketClock final : public Clock {
public:
    Nanoseconds continuousNow() const override { return m_base->continuousNow(); }
    // Only uptime is scaled: 1 ms of real time reads as 10 s. The other readings and the sleeps
    // keep their real pace.
    Nanoseconds uptimeNow() const override { return m_base->uptimeNow() * 10'000; }
    QDateTime wallNow() const override { return m_base->wallNow(); }
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token) override { return m_base->sleep(duration, token); }
    // The deadline is passed on unscaled, so one worked out from uptimeNow() would lie far too
    // late.
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token) override {
        return m_base->sleepUntil(deadline, token);
    }

private:
    std::shared_ptr<Clock> m_base = Clock::system();
};

// Answers each lookup at once, with nothing except the capture dates, so metadata adds next to no
// time to a search.
class NoMetadata final : public ScreenshotMetadataProviding {
public:
    QCoro::Task<std::optional<QString>> ocrText(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString) override { co_return std::nullopt; }
    QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString) override { co_return std::nullopt; }
    QCoro::Task<> recognizeAndCacheText(library::ScreenshotSource) override { co_return; }
    QCoro::Task<CaptureDateMap> captureDates() override {
        CaptureDateMap dates;
        // Covers the same 100 paths and times as the rig's assets, one minute apart: number 0 is
        // at 12:00 and number 99 at 10:21. Change both loops together.
        for (int i = 0; i < 100; ++i) dates.insert(assetPath(i), kNow.addSecs(-60 * i));
        co_return dates;
    }
    QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate>, QStringList) override {
        co_return {};
    }
    static QString assetPath(int i) { return QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(i); }
};

// The server in this process over a query service that answers every search with 10 canned hits, every
// connection approved at once.
struct ServerRig {
    // Members are destroyed in reverse order, so the manager goes before the service its tools
    // were made from, and the folder with the endpoint file goes last.
    QTemporaryDir folder;
    std::shared_ptr<bench::InMemoryScreenshotLibrary> library = std::make_shared<bench::InMemoryScreenshotLibrary>();
    std::unique_ptr<ScreenshotService> service;
    std::shared_ptr<ServerNetworkManager> manager;

    ServerRig() {
        library->defaultOCRText = QStringLiteral("Recognised text of a screenshot");
        for (int i = 0; i < 100; ++i) {
            const QString path = NoMetadata::assetPath(i);
            library->assets.append(library::CustomAsset(path, QUrl::fromLocalFile(path), kNow.addSecs(-60 * i), 250'000, kNow));
        }
        // The ten newest assets become the hits, so at least ten must have been added by now.
        library->semanticHits = library->assets.first(10);
        ScreenshotService::Dependencies dependencies;
        dependencies.library = library;
        dependencies.metadata = std::make_shared<NoMetadata>();
        dependencies.clock = std::make_shared<VirtualClock>(kNow);
        dependencies.calendar = [] { return platform::CalendarLocale{QStringLiteral("en_US"), QStringLiteral("UTC")}; };
        service = std::make_unique<ScreenshotService>(std::move(dependencies));

        auto makeDiscoveryManager = [] {
            NetworkDiscoveryManager::Options options;
            options.advertise = false;
            return std::make_unique<NetworkDiscoveryManager>(std::move(options));
        };
        // The endpoint file lies in the rig's own temporary folder, which keeps a run apart from
        // the endpoint file of an installed app.
        manager = ServerNetworkManager::create(
            {MCPToolRegistry::ServiceTools::of(*service)},
            ServerNetworkManager::Dependencies{
                std::make_shared<LiftedBucketClock>(), MCPProtocolSession::factory(),
                MCPEndpointFile(mcp::MCPEndpointLocation((folder.path() + QStringLiteral("/endpoint")).toStdString())),
                makeDiscoveryManager});
        // The service is switched on and the approval handler set before start(), so the first
        // connection already finds both.
        blockingWait(manager->updateServiceStates({{QStringLiteral("ScreenshotService"), true}}));
        manager->setConnectionApprovalHandler([](QUuid, MCPClientInfo) -> QCoro::Task<bool> { co_return true; });
        // The outcome is kept rather than thrown; a benchmark has to check it before it connects a
        // client.
        started = blockingWait(manager->start());
    }
    // Waits for the stop while the service and the folder still exist.
    ~ServerRig() { blockingWait(manager->stop()); }
    std::uint16_t port() const { return manager->listenerPort().value_or(0); }

    bool started = false;
};

// A blocking client for its own thread: one JSON line out, one line back.
class BlockingClient {
public:
    explicit BlockingClient(std::uint16_t port) {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        // Without TCP_NODELAY the kernel may hold back a small request until earlier data is
        // acknowledged, and that wait would count as server latency.
        const int on = 1;
        ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~BlockingClient() { ::close(m_descriptor); }
    // send() may take only part of the line, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error return instead of a SIGPIPE that would end the process.
    void write(const std::string& line) {
        std::size_t sent = 0;
        while (sent < line.size()) {
            const ssize_t count = ::send(m_descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) return;
            sent += static_cast<std::size_t>(count);
        }
    }
    // Bytes after the newline stay in the buffer for the next call: with "A\nB" received, this
    // returns "A" and keeps "B". An empty result means that the connection closed or failed.
    std::string readLine() {
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            const ssize_t count = ::recv(m_descriptor, chunk, sizeof chunk, 0);
            if (count <= 0) return {};
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }
    bool initialize() {
        write(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
              R"("capabilities":{},"clientInfo":{"name":"Bench","version":"1"}}})"
              "\n");
        const bool ok = readLine().find("\"result\"") != std::string::npos;
        // A notification has no id and gets no reply, so none is read here; waiting for one would
        // block.
        write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
              "\n");
        return ok;
    }
    // One "screenshots_search" call; true when it answered a result that is no error.
    bool search(int id) {
        write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
              R"(,"method":"tools/call","params":{"name":"screenshots_search","arguments":{"query":"invoice from march",)"
              R"("searchType":"semantic"}}})"
              "\n");
        // The next line is taken as the answer without comparing ids, so a connection must have
        // only one call open at a time.
        const std::string answer = readLine();
        // This matches the exact text, so a space after the colon in the server's JSON would make
        // each search count as failed.
        const bool ok = answer.find("\"isError\":false") != std::string::npos;
        if (!ok) std::fprintf(stderr, "%s\n", answer.substr(0, 400).c_str());
        return ok;
    }

private:
    int m_descriptor = -1;
    std::string m_buffer;
};

// Runs the main thread's event loop (the server) until `done`.
void serveUntil(const std::atomic<bool>& done) {
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sorts its own copy, so the caller's order is kept. The index is the fraction times the size, cut
// to a whole number: for 2000 values, 0.99 gives index 1980, with 19 values above it. The clamp
// covers a fraction of 1. The list must not be empty, as size() - 1 would wrap round.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

// One client, one call at a time, over real loopback TCP: the round trip of a 10-hit search.
// Targets: p50 at most 1 ms, p99 at most 5 ms.
void BM_ScreenshotsSearchRoundTrip(benchmark::State& state) {
    ServerRig rig;
    if (!rig.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    std::vector<double> latencies;
    std::atomic<bool> done{false};
    bool failed = false;
    // The timed loop runs on the client's thread because the main thread has to serve. `failed`
    // and `latencies` are plain variables, which works because the main thread reads them only
    // after join().
    std::thread client([&] {
        BlockingClient connection(rig.port());
        failed = !connection.initialize();
        // Id 0 was used by the initialize request.
        int id = 1;
        for (auto _ : state) {
            if (failed) break;
            const auto start = std::chrono::steady_clock::now();
            failed = !connection.search(id++);
            latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Must be reached after a failure too, which is why the loop breaks rather than returns;
        // otherwise the main thread would serve for ever.
        done = true;
    });
    // Serving comes before join(): a join first would wait for a client whose answers only this
    // thread can send.
    serveUntil(done);
    client.join();
    if (failed || latencies.empty()) {
        state.SkipWithError("a search failed");
        return;
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    // The targets are only reported beside the figures; missing one does not fail the run.
    state.counters["p50_target_ms"] = 1;
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["p99_target_ms"] = 5;
}
BENCHMARK(BM_ScreenshotsSearchRoundTrip)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Four clients calling back to back on their own connections. Target: at least 2,000 calls a second.
void BM_FourConcurrentClients(benchmark::State& state) {
    ServerRig rig;
    if (!rig.started) {
        state.SkipWithError("the server did not start");
        return;
    }
    constexpr int kClients = 4;
    constexpr int kCallsEach = 1000;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> finished{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> clients;
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                BlockingClient connection(rig.port());
                if (!connection.initialize()) ++failures;
                // The failure count is shared, so one client's failure soon stops the others too.
                for (int i = 0; i < kCallsEach && failures == 0; ++i) {
                    if (!connection.search(i + 1)) ++failures;
                }
                // The increment returns a different number to each thread, so only the last one to
                // finish sees 4 and ends the serving. Ending it earlier would leave the others
                // without answers.
                if (++finished == kClients) done = true;
            });
        }
        serveUntil(done);
        for (auto& client : clients) client.join();
        // The span includes starting the threads, connecting and initializing, so the rate comes
        // out slightly below that of the calls alone.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (failures > 0) {
            state.SkipWithError("a search failed");
            return;
        }
        // 4 * 1000 calls in 2 s give 2000 a second, exactly the target.
        state.counters["calls_per_s"] = kClients * kCallsEach / seconds;
        state.counters["calls_per_s_target"] = 2000;
        // UseManualTime() takes the iteration's time from this call and not from the library's own
        // timer.
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_FourConcurrentClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
