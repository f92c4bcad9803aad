/*
 * Times how long the detail-image coordinator takes to accept a new list of visible screenshots
 * while a grid scrolls through a synthetic library. Each report passes a window of that library to
 * one long-lived coordinator, so its state carries over from report to report. Image loading is
 * replaced by a function that yields no image, which keeps decoding out of the figures.
 */
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "ui/images/DetailImageCoordinator.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

using glimmerdeck::CancellationToken;
using glimmerdeck::ui::DetailImageCoordinator;
using glimmerdeck::library::ScreenshotSource;

namespace {

// The window must stay smaller than the library, since their difference is the modulus for the
// scroll offset.
constexpr int kLibrary = 4'000;
constexpr int kVisible = 1'000;
constexpr int kScroll = 50;

// Half files, half Photos items, as a mixed library has them.
std::vector<ScreenshotSource> makeLibrary() {
    std::vector<ScreenshotSource> assets;
    assets.reserve(kLibrary);
    for (int n = 0; n < kLibrary; ++n) {
        // Dates lie 61 seconds apart, so no two screenshots share one.
        const auto date = QDateTime::fromSecsSinceEpoch(1'700'000'000 + n * 61, QTimeZone::utc());
        if (n % 2 == 0) {
            const QString path = QStringLiteral("/home/user/Pictures/Screenshots/Screenshot %1.png").arg(n);
            assets.emplace_back(glimmerdeck::library::CustomAsset(path, QUrl::fromLocalFile(path), date, 400'000 + n,
                                                                  date.addMSecs(250)));
        } else {
            // The index is padded to six digits, so 7 becomes 000007 and each identifier is
            // distinct.
            assets.emplace_back(glimmerdeck::library::PhotosAsset{
                QStringLiteral("8F1C2D3E-%1-4A5B-9C6D-7E8F90A1B2C3/L0/001").arg(n, 6, 10, QLatin1Char('0')), date, 2880, 1800});
        }
    }
    return assets;
}

// Loads that fail at once: the grid keeps moving, and every report does its full bookkeeping.
QCoro::Task<std::optional<QImage>> failingLoad(ScreenshotSource, QSizeF, bool,
                                               std::shared_ptr<glimmerdeck::library::ResolvedAssetRegistry>,
                                               CancellationToken) {
    co_return std::nullopt;
}

// One report of 1,000 visible screenshots, each scrolled 50 further than the one before; the loads it
// starts run between reports, outside the timing.
void BM_DetailImagesUpdateVisibleAssets(benchmark::State& state) {
    const auto library = makeLibrary();
    DetailImageCoordinator::Configuration configuration;
    // Reports Photos access as granted and ignores observer registration, so the benchmark needs
    // no real photo library.
    configuration.photos = {[] { return glimmerdeck::platform::PhotoAuthorizationStatus::authorized; },
                            [](glimmerdeck::ui::DetailImagePhotosObserver&) {},
                            [](glimmerdeck::ui::DetailImagePhotosObserver&) {}};
    configuration.load = &failingLoad;
    DetailImageCoordinator coordinator(std::move(configuration));
    const QSizeF size(1400, 1400);
    int offset = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Copied while timing is paused, so building the list of 1,000 is not counted.
        std::vector<ScreenshotSource> visible(library.begin() + offset, library.begin() + offset + kVisible);
        // Offsets run 0, 50, up to 2,950 and then wrap to 0, so the furthest window ends at 3,950,
        // within the 4,000. At the wrap, once in 60 reports, the new window shares nothing with
        // the last.
        offset = (offset + kScroll) % (kLibrary - kVisible);
        state.ResumeTiming();
        coordinator.updateVisibleAssets(visible, size);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // Constants printed beside the measured time for comparison; the target is not enforced here.
    state.counters["visible"] = kVisible;
    state.counters["scrolled_by"] = kScroll;
    state.counters["target_ms"] = 1;
}

} // namespace

BENCHMARK(BM_DetailImagesUpdateVisibleAssets)->Unit(benchmark::kMillisecond);
