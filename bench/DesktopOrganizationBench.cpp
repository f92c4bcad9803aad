// Turning the Desktop on with 1,200 loose screenshots on it: the access check and the search for the
// screenshots (each file's name, flags and image type read), then the moves into Desktop/Screenshots
// and the add of the Desktop as a watched folder (a full scan), through the real flow, organiser and
// library. Reports each phase's time and the longest main-thread stall, which should stay under a
// frame (16 ms): every listing, move and scan runs off the main thread.
#include "HeadlessLibrary.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include "core/VirtualClock.h"
#include "ui/models/FolderViewModel.h"
#include "ui/sidebar/DesktopOrganizationFlow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

using glimmerdeck::ui::DesktopOrganizationFlow;
using glimmerdeck::ui::DesktopSetupState;

// HOME and the XDG folders inside `root` while it lives, so the Desktop is the bench's own.
class DesktopBenchHome {
public:
    explicit DesktopBenchHome(const QString& root) {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const char* current = std::getenv(name);
            m_saved[name] = current ? std::optional<std::string>(current) : std::nullopt;
            const QString folder = QDir(root).filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            ::setenv(name, QFile::encodeName(folder).constData(), 1);
        }
        desktop = QDir(root).filePath(QStringLiteral("HOME/Desktop"));
        QDir().mkpath(desktop);
        QFile dirs(QDir(root).filePath(QStringLiteral("XDG_CONFIG_HOME/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    }
    ~DesktopBenchHome() {
        for (const auto& [name, value] : m_saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    QString desktop;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

void BM_DesktopOrganization(benchmark::State& state) {
    const int count = int(state.range(0));
    double requestMs = 0;
    double organizeMs = 0;
    double longestStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        DesktopBenchHome home(root.path());
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 160));
        for (int i = 0; i < count; ++i) {
            image.save(QDir(home.desktop).filePath(QStringLiteral("Screenshot 2026-12-01 at 10.%1.png").arg(i)), "png");
        }
        image.save(QDir(home.desktop).filePath(QStringLiteral("notes.png")), "png");
        glimmerdeck::bench::HeadlessLibrary app;
        glimmerdeck::ui::FolderViewModel folders(app.library);
        DesktopOrganizationFlow::Dependencies dependencies;
        dependencies.folders = &folders;
        dependencies.clock = std::make_shared<glimmerdeck::VirtualClock>();
        DesktopOrganizationFlow flow(dependencies);
        state.ResumeTiming();

        glimmerdeck::bench::MainThreadStallProbe probe;
        probe.start();
        QElapsedTimer phase;
        phase.start();
        flow.startDesktopSetup();
        glimmerdeck::bench::pumpUntil([&flow] { return !flow.state().isBusy(); });
        requestMs = double(phase.nsecsElapsed()) / 1e6;
        const auto* confirming = flow.state().as<DesktopSetupState::Confirming>();
        if (!confirming || confirming->setup.candidates.size() != count) {
            state.SkipWithError("the screenshots were not all found");
            return;
        }
        phase.restart();
        flow.confirmDesktopSetup();
        glimmerdeck::bench::pumpUntil([&flow] { return !flow.state().isBusy(); });
        organizeMs = double(phase.nsecsElapsed()) / 1e6;
        probe.stop();
        longestStallMs = std::max(longestStallMs, probe.longestStallMs());

        state.PauseTiming();
        const auto status = flow.state().status();
        if (!flow.state().is<DesktopSetupState::Finished>() ||
            status->message != QStringLiteral("Desktop enabled · Moved %1 screenshots").arg(count)) {
            state.SkipWithError("the screenshots were not all moved");
            return;
        }
        app.library.folderImportCoordinator().stopAllWatching();
        state.ResumeTiming();
    }
    state.counters["request_ms"] = requestMs;
    state.counters["organize_and_add_ms"] = organizeMs;
    state.counters["longest_stall_ms"] = longestStallMs;
}

} // namespace

BENCHMARK(BM_DesktopOrganization)->Arg(1200)->Unit(benchmark::kMillisecond)->Iterations(1);
