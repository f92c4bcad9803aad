// The real app answering an assistant's screenshots_search while it indexes. Over a home of 30 busy
// 1920×1080 screens the app is let become idle and 50 searches are made through the real bridge; then
// 120 more such screens are moved into the watched screenshots folder and, once the status shows them
// being processed, 50 more searches of the same kinds are made while their text is recognised. Each
// search's round trip is timed: the target is a 95th percentile of at most 500 ms while indexing, and of
// at most three times the idle one. Whether indexing still went on after the last search is reported,
// not required.
//
// The server admits a burst of tool calls per connection, then one every two seconds, with no setting
// to change that: each search session is a fresh bridge that makes no more calls than a burst, so that
// no timed call waits for the limit, and the status is polled on a connection of its own.

#include "assistant/MCPToolCallGate.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"
#include "support/TextImageFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr int kIndexedFirst = 30;
// Busy screens enough to keep recognition on every core for far longer than the searches take.
constexpr int kAddedWhileSearching = 120;
constexpr long long kAllScreens = kIndexedFirst + kAddedWhileSearching;
constexpr int kSearchCount = 50;
constexpr double kTargetP95Ms = 500;
constexpr double kTargetRatioP95 = 3;
constexpr auto kSearchTimeout = 60s;

// Queries an assistant might send: one to three neighbouring words drawn on one of the home's
// screenshots, searched by meaning alone or by meaning and text; `phases` lists of the same mix with no
// query twice, since the server keeps the vectors of recent queries and a repeated one would skip the
// inference that competes with indexing.
std::vector<std::vector<json>> searchPhases(const test::AppHome& home, int phases) {
    const std::vector<test::HomeScreenshot>& shots = home.screenshots();
    std::set<QString> asked;
    std::vector<std::vector<json>> lists(static_cast<std::size_t>(phases));
    for (std::size_t attempt = 0; std::vector<json>& list : lists) {
        for (int i = 0; i < kSearchCount; ++attempt) {
            const QStringList& words = shots[attempt % shots.size()].words;
            const int length = 1 + i % 3;
            const int from = int(attempt * 7 % std::size_t(words.size() - length));
            const QString query = words.mid(from, length).join(QLatin1Char(' ')).toLower();
            if (!asked.insert(query).second) continue;
            list.push_back({{"query", query.toStdString()}, {"searchType", i % 2 ? "hybrid" : "semantic"}, {"limit", 10}});
            ++i;
        }
    }
    return lists;
}

// Draws the screens to add into `folder` (to be moved into the screenshots folder in one burst), named
// and dated as the desktop's own, after the home's first screenshots; their paths.
QStringList drawAddedScreens(const QString& folder) {
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make " + folder.toStdString());
    const QDateTime firstTaken(QDate::currentDate().addDays(-1), QTime(12, 0));
    const QLocale posix(QStringLiteral("en_US_POSIX"));
    QStringList paths;
    for (int i = 0; i < kAddedWhileSearching; ++i) {
        const QDateTime takenAt = firstTaken.addSecs(60LL * i);
        const QString path = folder + QStringLiteral("/Screenshot from ") +
                             posix.toString(takenAt, QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(".png");
        // Seeds apart from the home's, so that no added screen repeats one already indexed.
        fixtures::TextImage drawn = fixtures::renderScreen(fixtures::ScreenKind(i % 3), {1920, 1080}, unsigned(1000 + i));
        drawn.image.setText(QStringLiteral("Creation Time"), takenAt.toString(Qt::ISODate));
        QFile file(path);
        if (!drawn.image.save(path, "PNG") || !file.open(QIODevice::ReadWrite) ||
            !file.setFileTime(takenAt, QFileDevice::FileModificationTime))
            throw std::runtime_error("cannot write " + path.toStdString());
        paths.append(path);
    }
    return paths;
}

void moveInto(const QStringList& paths, const QString& folder) {
    for (const QString& path : paths) {
        const QString name = path.section(QLatin1Char('/'), -1);
        if (!QFile::rename(path, folder + QLatin1Char('/') + name)) throw std::runtime_error("cannot move " + path.toStdString());
    }
}

// Each search's round trip in milliseconds, made in order on fresh connections of at most a burst each.
std::vector<double> timedSearches(const test::AppHome& home, const test::AppProcess& app, const std::vector<json>& searches) {
    const auto perConnection = std::size_t(assistant::MCPToolCallGate::Policy{}.bucketCapacity);
    std::vector<double> milliseconds;
    std::optional<test::AssistantSession> session;
    for (std::size_t i = 0; i < searches.size(); ++i) {
        if (i % perConnection == 0) {
            session.emplace(home, app, kSearchTimeout);
            session->initialize(kSearchTimeout);
        }
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(session->callTool("screenshots_search", searches[i], kSearchTimeout));
        milliseconds.push_back(double(timer.nsecsElapsed()) * 1e-6);
    }
    return milliseconds;
}

// The nearest-rank percentile `share` (0–1] of `values`.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Polls the status until `holds`, within `timeout`; the last status.
json statusWhen(test::AssistantSession& status, const std::function<bool(const json&)>& holds, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        json last = status.callTool("glimmerdeck_status", json::object(), 30s);
        if (holds(last) || std::chrono::steady_clock::now() >= end) return last;
        QThread::msleep(test::statusPollInterval.count()); // another process's progress: nothing to wait on but time
    }
}

void BM_ScreenshotsSearchWhileIndexing(benchmark::State& state) {
    QTemporaryDir folder;
    const test::AppHome home(folder.path(), {.screenshotCount = kIndexedFirst, .screenshotSize = {1920, 1080}, .busyScreens = true});
    const std::vector<std::vector<json>> searches = searchPhases(home, 2);
    std::vector<double> idle;
    std::vector<double> indexing;
    bool indexingThroughout = false;
    long long unprocessedAtEnd = 0;
    for (auto _ : state) {
        try {
            // Same file system: moved in, each is one rename.
            const QStringList added = drawAddedScreens(home.home() + QStringLiteral("/staging"));
            test::AppProcess app(home);
            test::AssistantSession status(home, app, 120s);
            status.initialize(120s);
            const std::optional<json> first = test::pollStatusUntilIdle(status, kIndexedFirst, 600s);
            if (!first || !test::isIdleStatus(*first, kIndexedFirst)) {
                state.SkipWithError("the app did not index the first screenshots");
                break;
            }
            idle = timedSearches(home, app, searches[0]);

            moveInto(added, home.screenshotsFolder());
            const json started = statusWhen(
                status,
                [](const json& s) { return s.value("totalLoadedCount", 0LL) > kIndexedFirst && !test::isIdleStatus(s, kAllScreens); },
                120s);
            if (started.value("totalLoadedCount", 0LL) <= kIndexedFirst) {
                state.SkipWithError(("the app did not take the added screenshots: " + started.dump()).c_str());
                break;
            }
            indexing = timedSearches(home, app, searches[1]);
            const json after = status.callTool("glimmerdeck_status", json::object(), 30s);
            unprocessedAtEnd = kAllScreens - after.value("processedLoadedCount", 0LL);
            indexingThroughout = !test::isIdleStatus(after, kAllScreens);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
    const double idleP95 = percentile(idle, 0.95);
    const double indexingP95 = percentile(indexing, 0.95);
    state.counters["idle_p50_ms"] = percentile(idle, 0.5);
    state.counters["idle_p95_ms"] = idleP95;
    state.counters["indexing_p50_ms"] = percentile(indexing, 0.5);
    state.counters["indexing_p95_ms"] = indexingP95;
    state.counters["ratio_p95"] = idleP95 > 0 ? indexingP95 / idleP95 : 0;
    state.counters["target_ratio"] = kTargetRatioP95;
    state.counters["target_p95_ms"] = kTargetP95Ms;
    state.counters["indexing_throughout"] = indexingThroughout ? 1 : 0;
    state.counters["unprocessed_at_end"] = double(unprocessedAtEnd);
}
BENCHMARK(BM_ScreenshotsSearchWhileIndexing)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
