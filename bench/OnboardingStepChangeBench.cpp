// The first run's window, offscreen, with its real step views over the real first-run service: the
// longest stall of the main thread from pressing the footer's button until the step change's slide
// has ended, for each change forward through every step (welcome, sources, ready) and back again,
// beside the goal of 50 ms. The assistants step shows only with an assistant client on the machine,
// which the bench does not make.

#include "BenchFigures.h"
#include "MainThreadStallProbe.h"

#include "core/Clock.h"
#include "support/ui/OnboardingRig.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/OnboardingStepTransition.h"
#include "ui/onboarding/OnboardingView.h"
#include "ui/widgets/ControlButton.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace glimmerdeck;

namespace {

constexpr double kOnboardingStepChangeGoalMs = 50;
constexpr qint64 kOnboardingStepChangeLimitMs = 10'000;

bool pumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kOnboardingStepChangeLimitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void BM_OnboardingStepChange(benchmark::State& state) {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("Desktop"));
    test::OnboardingRig rig(root.filePath(QStringLiteral("defaults.ini")));
    const std::shared_ptr<Clock> clock = Clock::system();
    ui::ScreenshotPlaceholderPulse pulse(clock, false);
    std::vector<double> stalls;
    for (auto _ : state) {
        rig.settings->clear();
        const auto service = rig.makeService();
        service->setCaptureCopiedImages(true); // the sources step lets the window go on
        ui::OnboardingView::Dependencies made;
        made.flow = {.onboarding = service.get(), .readiness = &rig.readiness, .isConnected = {}, .refreshConnectionStatus = {}};
        made.steps.sources.desktopFolder = [&root] { return std::optional<QUrl>(QUrl::fromLocalFile(root.filePath(QStringLiteral("Desktop")))); };
        made.clock = clock;
        made.pulse = &pulse;
        ui::OnboardingView view(std::move(made));
        view.resize(900, 700);
        view.show();
        pumpUntil([&] { return view.isVisible(); });
        QCoreApplication::processEvents();

        const auto change = [&](ui::ControlButton& button) {
            bench::MainThreadStallProbe probe;
            probe.start();
            QElapsedTimer elapsed;
            elapsed.start();
            button.click();
            const bool ended = pumpUntil([&] { return !view.transition().isRunning(); });
            probe.stop();
            if (!ended) state.SkipWithError("the step change did not end");
            stalls.push_back(probe.longestStallMs());
            return elapsed.nsecsElapsed() / 1e6;
        };
        double total = 0;
        // Welcome → sources → ready, then back to the welcome step.
        for (int step = 0; step < 2; ++step) total += change(view.primaryButton());
        for (int step = 0; step < 2; ++step) total += change(view.backButton());
        state.SetIterationTime(total / 1000);
    }
    state.counters["longest_stall_ms"] = bench::percentile(stalls, 1.0);
    state.counters["median_stall_ms"] = bench::percentile(stalls, 0.5);
    state.counters["goal_ms"] = kOnboardingStepChangeGoalMs;
    state.counters["step_changes"] = double(stalls.size());
}

} // namespace

BENCHMARK(BM_OnboardingStepChange)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
