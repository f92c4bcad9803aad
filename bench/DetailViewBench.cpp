// The main window's detail panel (the real overlay, detail view, loader and detail-image coordinator
// with its file load) over PNG screenshots drawn with text, 3840 × 2160 and 8000 × 6000, written once
// per process. Opening from the gallery's open action: the time until the panel's first frame carries
// a picture (the cached thumbnail; goal: that first frame, 0 frames later) and until it shows the full
// image, beside a bare decode and scale of the same file; an arrow step to a neighbour whose detail
// image the coordinator holds, beside a 16.7 ms frame; and the heap after opening and closing 100
// panels, beside the coordinator's byte budget.

#include "BenchFigures.h"
#include "HeapUsage.h"
#include "SceneBenchRig.h"

#include "app/LiveScreenshotThumbnailImageCache.h"
#include "app/LiveScreenshotViewDependencies.h"
#include "core/Executor.h"
#include "library/CustomAsset.h"
#include "ui/detail/DetailActionButtonsView.h"
#include "ui/detail/DetailImageSection.h"
#include "ui/detail/DetailPanelOverlay.h"
#include "ui/detail/ScreenshotDetailLoader.h"
#include "ui/detail/ScreenshotDetailView.h"
#include "ui/images/DetailImageCoordinator.h"
#include "ui/images/ScreenshotImageView.h"
#include "ui/models/DetailSheetManager.h"

#include <QElapsedTimer>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::percentile;
using glimmerdeck::bench::pumpUntil;

namespace {

constexpr double kDetailBenchFrameMs = 1000.0 / 60;
constexpr int kDetailBenchThumbnailSide = 448; // as the gallery's thumbnail cache holds them
constexpr int kDetailBenchOpenings = 100;
constexpr qint64 kDetailBenchLimitMs = 60'000;

// A screen of text: a title bar, a sidebar and lines of prose over the whole width, so that the PNG
// is as busy as a real screenshot of a document.
QImage drawDetailBenchScreen(QSize size, int seed) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 67) % 360, 18, 246));
    QPainter painter(&image);
    const int line = std::max(18, size.height() / 54);
    painter.fillRect(QRect(0, 0, size.width(), line * 2), QColor::fromHsv((seed * 67) % 360, 40, 210));
    painter.fillRect(QRect(0, line * 2, size.width() / 6, size.height()),
                     QColor::fromHsv((seed * 67 + 30) % 360, 25, 230));
    QFont font = painter.font();
    font.setPixelSize(line * 2 / 3);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 34));
    painter.drawText(QPointF(line, line * 1.3), QStringLiteral("Quarterly review %1 — Draft").arg(seed));
    for (int row = 0, y = line * 3; y < size.height(); ++row, y += line) {
        painter.drawText(QPointF(line, y), QStringLiteral("Section %1.%2").arg(seed).arg(row));
        painter.drawText(QPointF(size.width() / 6 + line, y),
                         QStringLiteral("Line %1: the shipment for order %2 left the depot at %3:%4 and reached the "
                                        "customer two days later; invoice %5 is attached for the records.")
                             .arg(row)
                             .arg(40'000 + seed * 1'000 + row)
                             .arg(8 + row % 10)
                             .arg(row * 7 % 60, 2, 10, QLatin1Char('0'))
                             .arg(row * 131 + seed));
    }
    return image;
}

// The screenshots of this process: the browse list of the panel, the 3840 × 2160 one first and the
// 8000 × 6000 one second.
struct DetailBenchFiles {
    static constexpr QSize sizes[] = {{3840, 2160}, {8000, 6000}, {3840, 2160}, {3840, 2160}};

    DetailBenchFiles() {
        std::vector<int> indexes{0, 1, 2, 3};
        QtConcurrent::blockingMap(indexes, [this](int i) { drawDetailBenchScreen(sizes[i], i).save(path(i)); });
    }
    QString path(int index) const {
        return root.filePath(QStringLiteral("Screenshot %1 %2.png").arg(index).arg(label(index)));
    }
    static QString label(int index) {
        return QStringLiteral("%1x%2").arg(sizes[index].width()).arg(sizes[index].height());
    }

    QTemporaryDir root;
};

const DetailBenchFiles& detailBenchFiles() {
    static const DetailBenchFiles files;
    return files;
}

// The longest side of the images the coordinator makes for the panel.
int detailBenchFullSide() {
    const QSizeF size = ui::ScreenshotDetailLoader::detailImageSize;
    return int(std::ceil(std::max(size.width(), size.height())));
}

int detailBenchLongestSide(const QImage& image) { return std::max(image.width(), image.height()); }

// What the panel painted on each turn of the event loop: the overlay, the content, its image area and
// the picture in it. A turn that painted any of them is a frame.
class DetailBenchPaintProbe final : public QObject {
public:
    struct Frame {
        bool painted = false;
        QImage picture; // null: no picture was painted
    };

    void watchOverlay(QWidget& overlay) { overlay.installEventFilter(this); }
    void watchContent(ui::ScreenshotDetailView& view) {
        view.installEventFilter(this);
        view.imageSection().installEventFilter(this);
        m_picture = view.imageSection().findChild<ui::ScreenshotImageView*>();
        if (m_picture) m_picture->installEventFilter(this);
    }
    Frame takeFrame() { return std::exchange(m_frame, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        m_frame.painted = true;
        if (watched == m_picture.data()) m_frame.picture = m_picture->image();
        return false;
    }

private:
    QPointer<ui::ScreenshotImageView> m_picture;
    Frame m_frame;
};

// When a frame first showed what was waited for: milliseconds since the start, and the frames painted
// before it (0: the first frame).
struct DetailBenchShown {
    double ms = -1;
    int frame = -1;
};

struct DetailBenchOpening {
    DetailBenchShown firstPicture;
    DetailBenchShown fullImage;
};

// One window with the detail panel over a scene, its content made as the main window makes it.
struct DetailBenchRig {
    DetailBenchRig() {
        for (int i = 0; i < 4; ++i) {
            const QString path = detailBenchFiles().path(i);
            const library::ScreenshotSource asset(library::CustomAsset(QUrl::fromLocalFile(path)));
            browse.append(asset);
            QImageReader reader(path);
            reader.setScaledSize(
                reader.size().scaled(kDetailBenchThumbnailSide, kDetailBenchThumbnailSide, Qt::KeepAspectRatio));
            thumbnailCache->storeImage(reader.read(), asset);
        }
        ui::DetailImageCoordinator::Configuration configuration;
        configuration.observesSystemEvents = false; // no pressure, no hidden window, no Photos items
        coordinator = std::make_shared<ui::DetailImageCoordinator>(std::move(configuration));

        views.detailImages = coordinator;
        ui::ScreenshotDetailLoaderDependencies& loading = views.detailLoader;
        loading.image = app::LiveScreenshotViewDependencies::detailImage(coordinator);
        loading.cachedImage = app::LiveScreenshotViewDependencies::cachedDetailImage(coordinator);
        loading.sourceContext = [](library::ScreenshotSource) -> QCoro::Task<std::optional<sources::ActiveWindowInfo>> {
            co_return std::nullopt;
        };
        loading.hiddenAssets = app::LiveScreenshotViewDependencies::hiddenAssets(scene.search.cache);
        loading.sittingAssetIDs = app::LiveScreenshotViewDependencies::sittingAssetIDs(scene.search.cache);
        loading.relatedScreenshots = [](QString, library::ScreenshotSource,
                                        int) -> QCoro::Task<search::RelatedScreenshotMatches> {
            co_return search::RelatedScreenshotMatches{};
        };
        loading.thumbnails.cachedImage = [cache = thumbnailCache](const library::ScreenshotSource& asset,
                                                                  std::optional<QSizeF> size) {
            return cache->cachedImage(asset, size);
        };
        loading.thumbnails.storeImage = [cache = thumbnailCache](const QImage& image,
                                                                 const library::ScreenshotSource& asset) {
            cache->storeImage(image, asset);
        };

        window.resize(1440, 900);
        overlay = new ui::DetailPanelOverlay(
            *scene.scene, loading.thumbnails,
            [this](const ui::DetailPanelOverlay::Item& item, ui::DetailPanelOverlay& panel) {
                return makeContent(item, panel);
            },
            window);
        probe.watchOverlay(*overlay);
        window.show();
        settle();
    }
    ~DetailBenchRig() {
        sheets().resetPresentation();
        pumpUntil([this] { return !overlay->item(); });
        coordinator->updateVisibleAssets({}, ui::ScreenshotDetailLoader::detailImageSize);
        settle();
    }

    ui::DetailSheetManager& sheets() const { return scene.scene->sheetManager(); }
    ui::ScreenshotDetailView* view() const { return qobject_cast<ui::ScreenshotDetailView*>(overlay->content()); }

    // As the gallery reports the screenshots it shows: the coordinator loads and keeps their images.
    bool preloadBrowseImages() {
        coordinator->updateVisibleAssets(std::vector<library::ScreenshotSource>(browse.begin(), browse.end()),
                                         ui::ScreenshotDetailLoader::detailImageSize);
        return pumpUntil([this] { return std::size_t(coordinator->snapshot().cachedKeys.size()) == browse.size(); },
                         kDetailBenchLimitMs);
    }
    void dropBrowseImages() {
        coordinator->updateVisibleAssets({}, ui::ScreenshotDetailLoader::detailImageSize);
        settle();
    }
    // Until no load runs and the pool is idle.
    void settle() {
        pumpUntil([this] { return coordinator->snapshot().workerCount == 0; }, kDetailBenchLimitMs);
        glimmerdeck::Executor::sharedPool()->waitForDone();
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        probe.takeFrame();
    }

    // Turns the event loop until a frame shows a picture that `full` accepts, noting the first frame
    // with any picture on the way; measured from `since` to the end of each frame's turn.
    DetailBenchOpening waitForPictures(const QElapsedTimer& since, const std::function<bool(const QImage&)>& full) {
        DetailBenchOpening seen;
        int frames = 0;
        while (seen.fullImage.frame < 0 && since.elapsed() < kDetailBenchLimitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const DetailBenchPaintProbe::Frame frame = probe.takeFrame();
            if (!frame.painted) continue;
            const double ms = double(since.nsecsElapsed()) / 1e6;
            if (!frame.picture.isNull() && seen.firstPicture.frame < 0) seen.firstPicture = {ms, frames};
            if (!frame.picture.isNull() && full(frame.picture)) seen.fullImage = {ms, frames};
            ++frames;
        }
        return seen;
    }

    // The gallery's open action on `asset`, until the panel shows its full image.
    DetailBenchOpening open(const library::ScreenshotSource& asset) {
        QElapsedTimer since;
        since.start();
        overlay->loadAndShowDetail(asset);
        return waitForPictures(since, [](const QImage& picture) {
            return detailBenchLongestSide(picture) == detailBenchFullSide();
        });
    }
    // The panel's close button, until the panel is gone.
    bool close() {
        ui::ScreenshotDetailView* shown = view();
        if (!shown) return false;
        shown->actionBar().closeButton()->click();
        return pumpUntil([this] { return !overlay->item() && !overlay->content(); }, kDetailBenchLimitMs);
    }

    bench::SceneBench scene{0};
    std::shared_ptr<app::LiveScreenshotThumbnailImageCache> thumbnailCache =
        std::make_shared<app::LiveScreenshotThumbnailImageCache>();
    std::shared_ptr<ui::DetailImageCoordinator> coordinator;
    ui::ScreenshotViewDependencies views;
    library::ScreenshotSourceSet browse;
    DetailBenchPaintProbe probe;
    QWidget window; // after everything its panel's contents use, so it goes first
    ui::DetailPanelOverlay* overlay = nullptr;

private:
    QWidget* makeContent(const ui::DetailPanelOverlay::Item& item, ui::DetailPanelOverlay& panel) {
        ui::ScreenshotDetailView::Dependencies detail;
        detail.views = views;
        detail.onReleasePreloadedImage = [&panel, itemID = item.id] { panel.releasePreloadedImage(itemID); };
        detail.onClose = [this] { sheets().resetPresentation(); };
        detail.browseAssets = [this] { return browse; };
        detail.clock = Clock::system();
        auto* made = new ui::ScreenshotDetailView(item.asset, item.image, std::move(detail));
        made->setInspectorTab(panel.inspectorTab());
        QObject::connect(made, &ui::ScreenshotDetailView::displayedAspectRatioChanged, &panel,
                         [&panel](double ratio) { panel.setShownAspectRatio(ratio); });
        probe.watchContent(*made);
        return made;
    }
};

// The bare cost of the full image: the file decoded whole and scaled smoothly to the panel's size.
double detailBenchBareDecodeMs(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    QImageReader reader(path);
    const QImage decoded = reader.read();
    const QImage scaled =
        decoded.scaled(detailBenchFullSide(), detailBenchFullSide(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
    return double(timer.nsecsElapsed()) / 1e6;
}

// A click on a screenshot the gallery shows with its thumbnail cached and whose detail image is not
// loaded yet: the first picture and the full image, and the bare decode of the file beside them.
void BM_DetailViewOpen(benchmark::State& state) {
    const int index = int(state.range(0));
    DetailBenchRig rig;
    const library::ScreenshotSource asset = rig.browse[std::size_t(index)];
    std::vector<double> firstMs, fullMs, bareMs;
    int latestFirstFrame = 0;
    for (auto _ : state) {
        const DetailBenchOpening opened = rig.open(asset);
        if (opened.fullImage.frame < 0 || !rig.close()) {
            state.SkipWithError("the panel did not show the full image");
            return;
        }
        rig.settle();
        bareMs.push_back(detailBenchBareDecodeMs(asset.customAsset()->url.toLocalFile()));
        state.SetIterationTime(opened.fullImage.ms / 1000);
        firstMs.push_back(opened.firstPicture.ms);
        fullMs.push_back(opened.fullImage.ms);
        latestFirstFrame = std::max(latestFirstFrame, opened.firstPicture.frame);
    }
    const double bare = percentile(bareMs, 0.5);
    state.SetLabel(DetailBenchFiles::label(index).toStdString());
    state.counters["first_picture_ms"] = percentile(firstMs, 0.5);
    state.counters["first_picture_frame"] = latestFirstFrame;
    state.counters["first_picture_frame_goal"] = 0;
    state.counters["full_image_ms"] = percentile(fullMs, 0.5);
    state.counters["full_image_max_ms"] = percentile(fullMs, 1.0);
    state.counters["bare_decode_scale_ms"] = bare;
    // The decode the load cannot avoid, and the frame that puts its result on screen.
    state.counters["full_image_goal_ms"] = bare + kDetailBenchFrameMs;
}
BENCHMARK(BM_DetailViewOpen)
    ->ArgName("file")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Arrow steps right through the browse list and back, every neighbour's detail image held by the
// coordinator, each until a frame shows the neighbour's full image.
void BM_DetailViewArrowStep(benchmark::State& state) {
    DetailBenchRig rig;
    if (!rig.preloadBrowseImages()) {
        state.SkipWithError("the coordinator did not load the neighbours");
        return;
    }
    if (rig.open(rig.browse[0]).fullImage.frame < 0) {
        state.SkipWithError("the panel did not open");
        return;
    }
    std::vector<double> stepMs;
    int latestFrame = 0;
    int position = 0;
    int direction = 1;
    for (auto _ : state) {
        rig.settle(); // the last step's own loads have landed, as between two presses
        if (position + direction < 0 || position + direction >= int(rig.browse.size())) direction = -direction;
        position += direction;
        const library::ScreenshotSource target = rig.browse[std::size_t(position)];
        const std::optional<QImage> held =
            rig.coordinator->cachedImage(target, ui::ScreenshotDetailLoader::detailImageSize);
        ui::ScreenshotDetailView* view = rig.view();
        if (!held || !view) {
            state.SkipWithError("the neighbour's detail image is not held");
            return;
        }
        QElapsedTimer since;
        since.start();
        const Qt::Key key = direction > 0 ? Qt::Key_Right : Qt::Key_Left;
        QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        const DetailBenchOpening stepped = rig.waitForPictures(
            since, [full = held->cacheKey()](const QImage& picture) { return picture.cacheKey() == full; });
        if (stepped.fullImage.frame < 0) {
            state.SkipWithError("the step did not show the neighbour");
            return;
        }
        state.SetIterationTime(stepped.fullImage.ms / 1000);
        stepMs.push_back(stepped.fullImage.ms);
        latestFrame = std::max(latestFrame, stepped.fullImage.frame);
    }
    state.counters["step_p50_ms"] = percentile(stepMs, 0.5);
    state.counters["step_p95_ms"] = percentile(stepMs, 0.95);
    state.counters["step_max_ms"] = percentile(stepMs, 1.0);
    state.counters["step_goal_ms"] = kDetailBenchFrameMs;
    state.counters["full_image_frame"] = latestFrame;
    state.counters["full_image_frame_goal"] = 0;
    state.counters["neighbours"] = double(rig.browse.size());
}
BENCHMARK(BM_DetailViewArrowStep)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 panels opened from the gallery, each until its full image shows, and closed, with the
// coordinator keeping the shown screenshots' images: the heap then, against before the first opened.
void BM_DetailViewOpenCloseMemory(benchmark::State& state) {
    DetailBenchRig rig;
    for (auto _ : state) {
        rig.dropBrowseImages();
        const double before = double(bench::heapBytesInUse());
        if (!rig.preloadBrowseImages()) {
            state.SkipWithError("the coordinator did not load the screenshots");
            return;
        }
        double peak = before;
        for (int opened = 0; opened < kDetailBenchOpenings; ++opened) {
            const bool shown = rig.open(rig.browse[std::size_t(opened) % rig.browse.size()]).fullImage.frame >= 0;
            peak = std::max(peak, double(bench::heapBytesInUse()));
            if (!shown || !rig.close()) {
                state.SkipWithError("a panel did not show its full image or close");
                return;
            }
        }
        rig.settle();
        const double after = double(bench::heapBytesInUse());
        constexpr double mebibyte = 1024.0 * 1024.0;
        state.counters["heap_growth_MiB"] = (after - before) / mebibyte;
        state.counters["heap_peak_growth_MiB"] = (peak - before) / mebibyte;
        state.counters["retained_MiB"] = double(rig.coordinator->snapshot().retainedBytes) / mebibyte;
        state.counters["budget_MiB"] = double(ui::DetailImageCoordinator::productionByteLimit) / mebibyte;
        state.counters["views"] = kDetailBenchOpenings;
    }
}
BENCHMARK(BM_DetailViewOpenCloseMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
