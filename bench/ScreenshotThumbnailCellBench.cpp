// The gallery's screenshot cell at the cell size of a 1440 × 900 window: the time to paint one cell
// into a raster image like the backing store's, for a thumbnail (448 px, as the cache holds it), the
// loading placeholder, and a thumbnail with everything on it (hidden overlay and badge, menu button,
// selection ring), beside the plain cell's thumbnail; the time to bind a cell's thumbnail controller to a screenshot whose thumbnail the
// cache holds (what a scroll costs per cell coming in); and one whole viewport frame of such cells.

#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/gallery/GalleryGridScrollView.h"
#include "ui/gallery/ScreenshotThumbnailCellController.h"
#include "ui/gallery/ScreenshotThumbnailCellPainter.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <memory>

using namespace glimmerdeck;
using glimmerdeck::bench::pumpUntil;

namespace {

constexpr int kCellBenchItems = 2'000;
// Five columns of 12-point gaps and 24-point insets fit 1440 points at about 268 points each.
const QSizeF kCellBenchSize(268, 402);

QImage cellBenchThumbnail(int index) {
    QImage image(index % 2 ? QSize(448, 298) : QSize(298, 448), QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 37) % 360, 150, 220));
    QPainter(&image).drawRect(image.rect().adjusted(8, 8, -9, -9));
    return image;
}

enum class CellBenchFace { thumbnail, placeholder, everything, plainCellThumbnail };

void BM_ScreenshotThumbnailCellPaint(benchmark::State& state) {
    const auto face = CellBenchFace(state.range(0));
    std::vector<QImage> thumbnails;
    for (int i = 0; i < 16; ++i) thumbnails.push_back(cellBenchThumbnail(i));
    ui::ScreenshotThumbnailCellPainter::Dependencies dependencies;
    int shown = 0;
    dependencies.faceFor = [&](const ui::GalleryGridCellPaint&) {
        if (face == CellBenchFace::placeholder) return ui::ScreenshotThumbnailCellPainter::Face{ui::BrowseImagePhase::loading(), 0.4};
        return ui::ScreenshotThumbnailCellPainter::Face{ui::BrowseImagePhase::loaded(thumbnails[std::size_t(shown % 16)]), 0};
    };
    const bool everything = face == CellBenchFace::everything;
    dependencies.isSelected = [everything](const QString&) { return everything; };
    dependencies.isHidden = [everything](const QString&) { return everything; };
    dependencies.menuButtonOpacity = [everything](const QString&) { return everything ? 1.0 : 0.0; };
    const ui::ScreenshotThumbnailCellPainter cellPainter(dependencies);
    const ui::GalleryGridPlaceholderCellPainter plainPainter([&](const ui::GalleryGridCellPaint&) {
        return ui::GalleryGridPlaceholderCellPainter::Picture{thumbnails[std::size_t(shown % 16)], 0};
    });
    const ui::GalleryGridCellPainter& painter =
        face == CellBenchFace::plainCellThumbnail ? static_cast<const ui::GalleryGridCellPainter&>(plainPainter) : cellPainter;

    QImage canvas(1440, 900, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    const QPalette palette;
    const ui::GalleryGridRenderedItem item{QStringLiteral("cell"), 0, {}};
    for (auto _ : state) {
        const QRectF frame(QPointF(24 + (shown % 5) * (kCellBenchSize.width() + 12), 12 + (shown % 2) * 440), kCellBenchSize);
        painter.paintCell(p, ui::GalleryGridCellPaint{item, frame, nullptr, palette, everything});
        ++shown;
    }
    p.end();
    benchmark::DoNotOptimize(canvas.constBits());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenshotThumbnailCellPaint)
    ->ArgName("face")
    ->Arg(int(CellBenchFace::thumbnail))
    ->Arg(int(CellBenchFace::placeholder))
    ->Arg(int(CellBenchFace::everything))
    ->Arg(int(CellBenchFace::plainCellThumbnail))
    ->Unit(benchmark::kMicrosecond);

// The cache holds every screenshot's thumbnail, so a bind shows it at once and starts no load.
struct CellBenchLibrary {
    CellBenchLibrary() {
        for (int i = 0; i < kCellBenchItems; ++i) {
            library::PhotosAsset asset;
            asset.localIdentifier = QStringLiteral("cell-bench-%1").arg(i);
            asset.pixelWidth = i % 2 ? 1440 : 900;
            asset.pixelHeight = i % 2 ? 900 : 1440;
            const library::ScreenshotSource screenshot(asset);
            ids << screenshot.id();
            ratios.push_back(double(asset.pixelWidth) / double(asset.pixelHeight));
            screenshots.insert(screenshot.id(), screenshot);
            thumbnails.insert(screenshot.id(), cellBenchThumbnail(i));
        }
    }

    std::unique_ptr<ui::ScreenshotThumbnailCellController> makeController() {
        ui::ScreenshotThumbnailLoader::Dependencies loading;
        loading.thumbnails.cachedImage = [this](const library::ScreenshotSource& asset, std::optional<QSizeF>) {
            return std::optional(thumbnails.value(asset.id()));
        };
        loading.thumbnails.storeImage = [](const QImage&, const library::ScreenshotSource&) {};
        return std::make_unique<ui::ScreenshotThumbnailCellController>(
            loading, [this](const QString& id) -> std::optional<library::ScreenshotSource> {
                const auto it = screenshots.constFind(id);
                return it == screenshots.cend() ? std::nullopt : std::optional(*it);
            });
    }

    QStringList ids;
    std::vector<double> ratios;
    QHash<QString, library::ScreenshotSource> screenshots;
    QHash<QString, QImage> thumbnails;
};

void BM_ScreenshotThumbnailCellBind(benchmark::State& state) {
    CellBenchLibrary library;
    const auto controller = library.makeController();
    int next = 0;
    for (auto _ : state) {
        const QString& id = library.ids[next % kCellBenchItems];
        controller->bind(ui::GalleryGridCellBinding{id, next % kCellBenchItems, kCellBenchSize,
                                                    kCellBenchSize.width() / kCellBenchSize.height(), 1, false},
                         [] {});
        benchmark::DoNotOptimize(ui::ScreenshotThumbnailCellController::shownImage(controller.get()).isNull());
        controller->unbind();
        ++next;
    }
    if (ui::ScreenshotThumbnailCellController::shownImage(controller.get()).isNull() == false) {
        state.SkipWithError("an unbound controller still shows a picture");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScreenshotThumbnailCellBind)->Unit(benchmark::kMicrosecond);

// Counts the paints a widget receives.
class CellBenchPaintCount final : public QObject {
public:
    explicit CellBenchPaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// One repaint of the whole 1440 × 900 viewport, every cell showing its cached thumbnail, painted by the
// screenshot cell (argument 0) or by the plain cell (argument 1), into the window's backing store: under
// Xvfb with QT_QPA_PLATFORM=xcb the real window's (on_display says which). Each frame is timed from the
// repaint until it returned, and counts only when the viewport really painted: a window that is not
// exposed yet paints nothing. The slowest frame is the stall (stall_max_ms), beside the stall probe's
// reading over an idle loop in the same run (reference_ms).
void BM_ScreenshotThumbnailCellViewportFrame(benchmark::State& state) {
    CellBenchLibrary library;
    ui::GalleryGridScrollView::Dependencies dependencies;
    ui::ScreenshotThumbnailCellPainter::Dependencies painting;
    const QString selected = library.ids[3];
    painting.isSelected = [&](const QString& id) { return id == selected; };
    painting.isHidden = [&](const QString& id) { return id == library.ids[4]; };
    painting.screenshotFor = [&](const QString& id) -> std::optional<library::ScreenshotSource> {
        const auto it = library.screenshots.constFind(id);
        return it == library.screenshots.cend() ? std::nullopt : std::optional(*it);
    };
    if (state.range(0) == 0) {
        dependencies.painter = std::make_shared<ui::ScreenshotThumbnailCellPainter>(painting);
    } else {
        dependencies.painter =
            std::make_shared<ui::GalleryGridPlaceholderCellPainter>(ui::ScreenshotThumbnailCellController::plainCellPictures());
    }
    dependencies.makeController = [&] { return library.makeController(); };
    ui::GalleryGridScrollView grid(std::move(dependencies));
    grid.setItems(library.ids, library.ratios, 1);
    grid.resize(1440, 900);
    grid.show();
    if (!pumpUntil([&] { return grid.storedSnapshot() != nullptr && grid.windowHandle() && grid.windowHandle()->isExposed(); })) {
        state.SkipWithError("the layout did not land or the window was not exposed");
        return;
    }
    QCoreApplication::processEvents();
    const double referenceMs = bench::idleLongestStallMs();
    const CellBenchPaintCount paints(grid.viewport());
    double slowestMs = 0;
    for (auto _ : state) {
        const int before = paints.count;
        QElapsedTimer frame;
        frame.start();
        grid.viewport()->repaint();
        const double ms = double(frame.nsecsElapsed()) / 1e6;
        if (paints.count == before) {
            state.SkipWithError("the viewport did not paint");
            return;
        }
        state.SetIterationTime(ms / 1000);
        slowestMs = std::max(slowestMs, ms);
    }
    bench::reportStall(state, slowestMs, referenceMs);
    state.counters["cells_drawn"] = double(grid.renderedItems().size());
    state.counters["on_display"] = QGuiApplication::platformName() == QStringLiteral("xcb") ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * std::int64_t(grid.renderedItems().size()));
}
BENCHMARK(BM_ScreenshotThumbnailCellViewportFrame)
    ->ArgName("plain")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

} // namespace
