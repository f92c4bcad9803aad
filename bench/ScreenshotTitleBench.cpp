// Time to title a 1920×1080 screenshot beside the OCR service's time for the same file in the same run:
// both decode the file and read its text once, so the title should cost at most about 1.2 times as much.
#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "naming/ScreenshotTitle.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "support/TextImageFixtures.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace glimmerdeck;
using fixtures::ScreenKind;

namespace {

// Descriptions count as current under one fixed settings digest; the bench stores none.
class FixedDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("bench"); }
};

struct TitleRig {
    QTemporaryDir folder;
    library::SQLiteCacheService cache{folder.filePath(QStringLiteral("screenshot_cache.sqlite"))};
    OCRService ocr{std::make_shared<SQLiteOCRTextCache>(cache)};
    library::QueryService queries{cache, {nullptr, nullptr, std::make_shared<FixedDescriptionSettings>()}};
    QString files[2];

    TitleRig() {
        blockingWait(cache.ensureInitialized());
        const ScreenKind kinds[] = {ScreenKind::userInterface, ScreenKind::document};
        for (int i = 0; i < 2; ++i) {
            files[i] = folder.filePath(QStringLiteral("screen-%1.png").arg(i));
            fixtures::renderScreen(kinds[i]).image.save(files[i]);
        }
    }

    static TitleRig& shared() {
        static TitleRig rig;
        return rig;
    }
};

double elapsedMs(QElapsedTimer& timer) { return double(timer.nsecsElapsed()) * 1e-6; }

// Argument 0: an interface screenshot, 1: a text page.
void BM_ScreenshotTitleBesideOCR(benchmark::State& state) {
    TitleRig& rig = TitleRig::shared();
    const QString file = rig.files[state.range(0)];
    const library::ScreenshotSource source{library::CustomAsset(QUrl::fromLocalFile(file))};
    const naming::ScreenshotTitleServices services{&rig.queries, LiveTextRecognizer::shared()};
    double titleMs = 0;
    double ocrMs = 0;
    QString title;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const OCRService::Recognition recognition = blockingWait(rig.ocr.performOCR(source));
        ocrMs += elapsedMs(timer);
        benchmark::DoNotOptimize(recognition);

        timer.restart();
        title = blockingWait(naming::generateScreenshotTitle(QUrl::fromLocalFile(file), naming::availableTitleRequests(),
                                                             services));
        titleMs += elapsedMs(timer);
    }
    const double n = double(state.iterations());
    state.counters["title_ms"] = titleMs / n;
    state.counters["ocr_ms"] = ocrMs / n;
    state.counters["title_to_ocr"] = titleMs / ocrMs;
    state.counters["title_chars"] = double(title.size());
    state.SetLabel(title.toStdString());
}
BENCHMARK(BM_ScreenshotTitleBesideOCR)->ArgName("page")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace
