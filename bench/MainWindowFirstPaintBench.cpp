// The real app over a home of 10,000 screenshot files: the time from starting the program until the
// main window's gallery shows its first thumbnail (the launch phase the app marks when a cell's image
// is assigned), on the first launch (the library is scanned) and on the next (it starts warm), with
// the grid's first publication beside it. The window goes to the X display of DISPLAY when there is
// one (run it under Xvfb), else to the offscreen platform.

#include "support/AppHome.h"
#include "support/AppProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <time.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <vector>

using namespace glimmerdeck;
using namespace std::chrono_literals;

namespace {

constexpr int kFirstPaintScreenshots = 10'000;

// Small screens of three shapes, each its own colour with a line of text.
void writeFirstPaintScreenshots(const QString& folder) {
    std::vector<int> indexes(kFirstPaintScreenshots);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&folder](int i) {
        const QSize shapes[] = {{640, 400}, {360, 640}, {480, 480}};
        QImage image(shapes[i % 3], QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 60, 235));
        {
            QPainter painter(&image);
            painter.drawText(QPointF(24, 48), QStringLiteral("Window %1 of the afternoon").arg(i));
        }
        image.save(QDir(folder).filePath(QStringLiteral("Screenshot %1.png").arg(i, 5, 10, QLatin1Char('0'))));
    });
}

// The uptime at which the app's log first marks `phase`, in milliseconds.
std::optional<double> loggedPhase(const test::AppHome& home, const QString& phase) {
    const QRegularExpression line(QStringLiteral("LaunchTiming phase=") + phase + QStringLiteral(" uptime_ms=([0-9.]+)"));
    for (const QString& entry : home.supportLog()) {
        if (const auto match = line.match(entry); match.hasMatch()) return match.captured(1).toDouble();
    }
    return std::nullopt;
}

struct FirstPaint {
    std::optional<double> firstThumbnailMs;
    std::optional<double> gridPublishedMs;
};

// The app logs its phases on the monotonic clock since boot: the launch is measured from just before
// the program starts on that clock.
double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

FirstPaint launchUntilFirstThumbnail(const test::AppHome& home) {
    const double startedMs = monotonicMs();
    test::AppProcess app(home);
    FirstPaint seen;
    QElapsedTimer waiting;
    waiting.start();
    while (waiting.elapsed() < 180'000 && app.isRunning()) {
        seen.firstThumbnailMs = loggedPhase(home, QStringLiteral("thumbnailViewImageAssigned"));
        if (seen.firstThumbnailMs) break;
        QThread::msleep(50);
    }
    seen.gridPublishedMs = loggedPhase(home, QStringLiteral("initialGridPublishEnd"));
    if (seen.firstThumbnailMs) *seen.firstThumbnailMs -= startedMs;
    if (seen.gridPublishedMs) *seen.gridPublishedMs -= startedMs;
    app.signal(SIGTERM);
    app.waitForExit(30s);
    return seen;
}

void BM_MainWindowFirstPaint(benchmark::State& state) {
    QTemporaryDir root;
    test::AppHome::Options options;
    options.screenshotCount = 0;
    options.installModels = false;
    options.launchTiming = true;
    options.debugLog = true; // the launch phases are info lines
    options.onDisplay = true;
    const test::AppHome home(root.path(), options);
    writeFirstPaintScreenshots(home.screenshotsFolder());
    for (auto _ : state) {
        const FirstPaint cold = launchUntilFirstThumbnail(home);
        // The next launch starts from what the first one stored; its log goes to a new file.
        QDir(home.home() + QStringLiteral("/.local/state/Glimmerdeck/Logs")).removeRecursively();
        const FirstPaint warm = launchUntilFirstThumbnail(home);
        if (!cold.firstThumbnailMs || !warm.firstThumbnailMs) {
            state.SkipWithError("the window showed no thumbnail");
            return;
        }
        state.SetIterationTime(*cold.firstThumbnailMs / 1000);
        state.counters["cold_first_thumbnail_ms"] = *cold.firstThumbnailMs;
        state.counters["cold_grid_published_ms"] = cold.gridPublishedMs.value_or(-1);
        state.counters["warm_first_thumbnail_ms"] = *warm.firstThumbnailMs;
        state.counters["warm_grid_published_ms"] = warm.gridPublishedMs.value_or(-1);
        state.counters["screenshots"] = kFirstPaintScreenshots;
        state.counters["on_display"] = qEnvironmentVariableIsEmpty("DISPLAY") ? 0 : 1;
    }
}

} // namespace

BENCHMARK(BM_MainWindowFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
