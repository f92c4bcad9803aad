// The gallery grid over 10k and 100k screenshot files as a top-level window 900 points high, resized to a few
// widths: for each, the time from the resize until the viewport's first paint and until a paint of the
// new width's cells has finished (those down to the viewport, laid out at once, or the whole layout from
// the pool), i.e. the relayout and its repaint; until the whole layout for the new width shows; then until
// every cell near the viewport shows its thumbnail. Run it under Xvfb with QT_QPA_PLATFORM=xcb for the real window's
// resize and backing store; on_display says which one ran. The longest main-thread stall over the
// resizes (stall_max_ms) stands beside the stall probe's reading over an idle loop in the same run
// (reference_ms), and each resize's time beside that of a window that only fills its background
// (plain_wN_paint_ms), which is what the window system and the backing store cost alone.

#include "GalleryGridBenchRig.h"
#include "MainThreadStallProbe.h"
#include "SceneBenchRig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <string>

using namespace glimmerdeck;
using glimmerdeck::bench::pumpUntil;

namespace {

constexpr int kResizeHeight = 900;

// The viewport's paints: when the first began and whether one of the layout for the current width did.
class GridResizePaintWatch final : public QObject {
public:
    explicit GridResizePaintWatch(const ui::GalleryGridScrollView& grid) : m_grid(grid) {
        grid.viewport()->installEventFilter(this);
    }

    // Watches the paints after a resize of the window to `width`.
    void expectWidth(int width) {
        m_width = width;
        m_painted = false;
        m_paintedRelaid = false;
    }
    bool painted() const { return m_painted; }
    bool paintedRelaid() const { return m_paintedRelaid; }

    // The window has the expected width, and the layout on screen, whole or its cells down to the
    // viewport, was laid out for the width the grid measures now.
    bool relaid() const {
        const ui::GalleryGridLayoutSnapshot& shown = m_grid.displayedSnapshot();
        const double inset = ui::GalleryGridScrollView::Metrics{}.horizontalInset;
        return m_grid.width() == m_width && m_grid.storedSnapshot() &&
               m_grid.containerWidth() == ui::GalleryGridScrollView::measuredWidth(m_grid.viewport()->width()) &&
               std::abs(shown.layout.contentWidth - std::max(m_grid.containerWidth() - 2 * inset, 1.0)) < 1e-9;
    }
    // The whole layout for the current width has landed and shows.
    bool stored() const {
        return relaid() && m_grid.storedSnapshot() == &m_grid.displayedSnapshot() &&
               m_grid.storedSnapshot()->layout.placements.size() == std::size_t(m_grid.storedSnapshot()->layout.itemCount) &&
               std::abs(m_grid.storedSnapshot()->layout.contentWidth - m_grid.displayedSnapshot().layout.contentWidth) < 1e-9;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_painted = true;
            if (relaid()) m_paintedRelaid = true;
        }
        return false;
    }

private:
    const ui::GalleryGridScrollView& m_grid;
    int m_width = 0;
    bool m_painted = false;
    bool m_paintedRelaid = false;
};

// Whether a widget has painted since the last reset.
class PaintSeen final : public QObject {
public:
    explicit PaintSeen(QWidget& widget) { widget.installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

// The same resizes of a window that only fills its background: what the window system and the
// backing store cost by themselves (growing past the backing store's memory, for one), beside the grid's.
bool reportPlainWindowResizes(benchmark::State& state, const int (&widths)[5]) {
    QWidget plain;
    plain.setAutoFillBackground(true);
    plain.resize(1440, kResizeHeight);
    plain.show();
    PaintSeen painted(plain);
    if (!pumpUntil([&] { return plain.windowHandle() && plain.windowHandle()->isExposed() && painted.seen; })) return false;
    for (const int width : widths) {
        painted.seen = false;
        QElapsedTimer timer;
        timer.start();
        plain.resize(width, kResizeHeight);
        if (!pumpUntil([&] { return plain.width() == width && painted.seen; })) return false;
        state.counters[QStringLiteral("plain_w%1_paint_ms").arg(width).toStdString()] = double(timer.nsecsElapsed()) / 1e6;
    }
    return true;
}

void BM_GalleryGridResize(benchmark::State& state) {
    QTemporaryDir root;
    const bench::GalleryGridBenchFiles files(root.filePath(QStringLiteral("Screenshots")), int(state.range(0)));
    const int widths[] = {1200, 960, 1680, 1440, 800};

    for (auto _ : state) {
        bench::GalleryGridBenchGrid rig(files);
        ui::GalleryGridScrollView& grid = rig.view();
        grid.resize(1440, kResizeHeight);
        grid.show();
        GridResizePaintWatch watch(grid);
        watch.expectWidth(1440);
        if (!pumpUntil([&] { return grid.windowHandle() && grid.windowHandle()->isExposed() && watch.stored() &&
                                    rig.boundCellsShowThumbnails(); })) {
            state.SkipWithError("the grid did not show its first screenful");
            return;
        }

        const double referenceMs = bench::idleLongestStallMs();
        bench::MainThreadStallProbe probe;
        probe.start();
        double slowestMs = 0;
        for (const int width : widths) {
            watch.expectWidth(width);
            std::optional<double> firstPaintMs;
            std::optional<double> relaidPaintMs;
            QElapsedTimer timer;
            timer.start();
            grid.resize(width, kResizeHeight);
            // A paint runs whole inside one turn of the loop: it has finished when that turn returns.
            const bool relaid = pumpUntil([&] {
                const double now = double(timer.nsecsElapsed()) / 1e6;
                if (!firstPaintMs && watch.painted()) firstPaintMs = now;
                if (watch.paintedRelaid()) relaidPaintMs = now;
                return relaidPaintMs.has_value();
            });
            if (!relaid) {
                state.SkipWithError("the grid did not repaint with the new width's layout");
                return;
            }
            std::optional<double> wholeMs;
            const bool shown = pumpUntil([&] {
                if (!wholeMs && watch.stored()) wholeMs = double(timer.nsecsElapsed()) / 1e6;
                return wholeMs && rig.boundCellsShowThumbnails();
            });
            const double thumbnailsMs = double(timer.nsecsElapsed()) / 1e6;
            const std::string name = QStringLiteral("w%1").arg(width).toStdString();
            state.counters[name + "_first_paint_ms"] = firstPaintMs.value_or(-1);
            state.counters[name + "_relayout_paint_ms"] = *relaidPaintMs;
            state.counters[name + "_whole_layout_ms"] = wholeMs.value_or(-1);
            state.counters[name + "_thumbnails_ms"] = shown ? thumbnailsMs : -1;
            state.counters[name + "_columns"] = grid.storedSnapshot()->layout.columnCount;
            slowestMs = std::max(slowestMs, *relaidPaintMs);
        }
        probe.stop();
        if (!reportPlainWindowResizes(state, widths)) {
            state.SkipWithError("the plain window did not repaint");
            return;
        }
        state.SetIterationTime(slowestMs / 1000);
        bench::reportStall(state, probe.longestStallMs(), referenceMs);
        state.counters["screenshots"] = double(files.ids.size());
        state.counters["on_display"] = QGuiApplication::platformName() == QStringLiteral("xcb") ? 1 : 0;
    }
}

} // namespace

BENCHMARK(BM_GalleryGridResize)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
