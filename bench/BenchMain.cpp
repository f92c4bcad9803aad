#include "support/PrivateHome.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // Models a benchmark generates stay in the real cache folder between runs; everything else runs in a
    // private home, as the tests do, so that no benchmark writes the person's settings.
    if (!std::getenv("GLIMMERDECK_BENCH_CACHE")) {
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        const std::string cache = xdg && *xdg ? std::string(xdg) : std::string(home ? home : "/tmp") + "/.cache";
        ::setenv("GLIMMERDECK_BENCH_CACHE", cache.c_str(), 1);
    }
    const glimmerdeck::test::PrivateHome privateHome;
    if (!privateHome.isValid()) return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Widgets for the grid benchmarks; everything else needs only the GUI part of it.
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
