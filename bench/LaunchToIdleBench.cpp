// The real app's first launch over a screenshots folder of 100 generated 1920×1080 screens: the time from
// starting the program until an assistant, talking through the real bridge, sees every screenshot
// processed, and the app's peak resident set (VmHWM) just before it quits. Beside it, in the same run,
// the OCR service's time to recognise the same files with every recognition asked for at once. The app
// does more than recognise text (vectors, the library, the server), so the target is a launch to idle of
// at most 1.5 times the OCR service's time. Measured on an idle machine (/idle) and on one that eight
// other busy programs load (/loaded8), the two figures of a run always under the same load. Idle is
// seen through the assistant's status tool, polled at the rate the server allows one connection, so that
// moment may come up to one poll interval late; the launch figure is therefore taken from the last
// processed marker the app wrote (a screenshot's marker is its last write), and the moment the assistant
// saw idle is reported beside it.

#include "CpuBurner.h"
#include "OCRServiceRun.h"
#include "support/AppCacheDatabase.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

constexpr int kScreenshots = 100;
constexpr double kTargetRatio = 1.5;

double seconds(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) * 1e-9; }

// When the app wrote its last processed marker, in seconds since the epoch; none when it wrote none.
std::optional<double> lastMarkerWritten(const test::AppHome& home) {
    std::optional<double> last;
    for (const auto& [asset, written] : test::AppCacheDatabase(home.cacheDatabase()).markers())
        last = std::max(last.value_or(written), written);
    return last;
}

// Seconds the OCR service takes for every screenshot of the home, all asked for at once.
double ocrServiceSeconds(const test::AppHome& home) {
    QStringList paths;
    for (const test::HomeScreenshot& screenshot : home.screenshots()) paths << screenshot.path;
    return bench::recognizeWithOCRService(paths).seconds;
}

// The launch beside the OCR service with `busyProcesses` spinning from after the home is drawn until
// both figures are taken.
void BM_LaunchToIdleBesideOCR(benchmark::State& state, int busyProcesses) {
    QTemporaryDir folder;
    const test::AppHome home(folder.path(), {.screenshotCount = kScreenshots, .screenshotSize = {1920, 1080}, .busyScreens = true});
    std::optional<bench::CpuBurner> burner;
    try {
        if (busyProcesses > 0) burner.emplace(busyProcesses);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }
    // First, so its figure shows even when the app's half fails.
    const double ocrSeconds = ocrServiceSeconds(home);
    const auto fail = [&](const std::string& why) {
        state.SkipWithError((why + " (OCR service: " + std::to_string(ocrSeconds) + " s)").c_str());
    };
    double launchSeconds = 0;
    double seenSeconds = 0;
    double peakMegabytes = 0;
    for (auto _ : state) {
        try {
            QElapsedTimer timer;
            timer.start();
            const double launched = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            test::AppProcess app(home);
            test::AssistantSession session(home, app, 120s);
            session.initialize(120s);
            const std::optional<nlohmann::json> last = test::pollStatusUntilIdle(session, kScreenshots, 1800s);
            seenSeconds = seconds(timer);
            if (!last || !test::isIdleStatus(*last, kScreenshots)) {
                fail("the app did not become idle");
                break;
            }
            peakMegabytes = double(app.peakResidentBytes().value_or(0)) / (1024.0 * 1024.0);
            app.signal(SIGTERM);
            if (app.waitForExit(30s) != 0) fail("the app did not leave cleanly");
            const std::optional<double> lastMarker = lastMarkerWritten(home);
            if (!lastMarker) {
                fail("the app wrote no processed marker");
                break;
            }
            launchSeconds = *lastMarker - launched;
        } catch (const std::exception& error) {
            fail(error.what());
            break;
        }
    }
    state.counters["launch_to_idle_s"] = launchSeconds;
    state.counters["idle_seen_s"] = seenSeconds;
    state.counters["peak_rss_mb"] = peakMegabytes;
    state.counters["ocr_service_s"] = ocrSeconds;
    state.counters["launch_to_ocr"] = launchSeconds / ocrSeconds;
    state.counters["target_ratio"] = kTargetRatio;
    state.counters["busy_processes"] = burner ? burner->count() : 0;
}

void asOneLaunch(benchmark::internal::Benchmark* launch) {
    launch->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}
BENCHMARK_CAPTURE(BM_LaunchToIdleBesideOCR, idle, 0)->Apply(asOneLaunch);
BENCHMARK_CAPTURE(BM_LaunchToIdleBesideOCR, loaded8, 8)->Apply(asOneLaunch);

} // namespace
