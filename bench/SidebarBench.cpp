// The sidebar at a library change, with 50 watched folders (real folders in a temporary root) and a
// library list of 50,000 screenshots spread over them plus 2,000 Photos items, the sidebar shown
// 260 px wide. Per change, one screenshot added: the main thread's part (the new counts applied and a
// fresh sources configuration handed over, until the sidebar has repainted) beside the 16.7 ms of one
// frame, and the counting, which the window runs on the pool, on its own. And the same when one
// folder with 500 screenshots is added (51 folder rows).

#include "BenchFigures.h"
#include "HeadlessLibrary.h"

#include "core/VirtualClock.h"
#include "library/CanonicalFileURL.h"
#include "library/CustomAsset.h"
#include "library/PhotosAsset.h"
#include "sources/ClipboardImageCaptureService.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/SidebarCountsModel.h"
#include "ui/sidebar/SidebarRowView.h"
#include "ui/sidebar/SidebarSourcesSection.h"
#include "ui/sidebar/SidebarView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::bench::percentile;

namespace {

constexpr int kSidebarBenchFolders = 50;
constexpr int kSidebarBenchScreenshots = 50'000;
constexpr int kSidebarBenchPhotos = 2'000;
// What the folder added in the folder case brings along from its first scan.
constexpr int kSidebarBenchAddedFolderScreenshots = 500;
constexpr double kSidebarBenchFrameMs = 16.7;
constexpr qint64 kSidebarBenchLimitMs = 10'000;

// Notes whether the sidebar or anything in it received a paint event since it was last asked.
class SidebarBenchPaintProbe final : public QObject {
public:
    explicit SidebarBenchPaintProbe(QWidget& watched) : m_watched(watched) { qApp->installEventFilter(this); }
    ~SidebarBenchPaintProbe() override { qApp->removeEventFilter(this); }

    bool takePainted() { return std::exchange(m_painted, false); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(object);
            if (widget == &m_watched || m_watched.isAncestorOf(widget)) m_painted = true;
        }
        return false;
    }

private:
    QWidget& m_watched;
    bool m_painted = false;
};

// The library side with its saved folders and list, the counts model and a shown sidebar, wired as
// the window wires them: the counts model's figures go into each fresh configuration.
struct SidebarBenchRig {
    SidebarBenchRig() {
        for (int index = 0; index <= kSidebarBenchFolders; ++index) {
            const QString folder = root.filePath(QStringLiteral("Sources/Project %1").arg(index + 1, 2, 10, QLatin1Char('0')));
            QDir().mkpath(folder);
            folders.append(QUrl::fromLocalFile(library::canonicalFilePath(folder) + QStringLiteral("/")));
        }
        addedFolder = folders.takeLast();
        QDir().mkpath(root.filePath(QStringLiteral("Desktop")));
        QDir().mkpath(root.filePath(QStringLiteral("Copied Images")));

        baseList.reserve(std::size_t(kSidebarBenchScreenshots + kSidebarBenchPhotos));
        for (int index = 0; index < kSidebarBenchScreenshots; ++index)
            baseList.append(screenshot(folders[index % kSidebarBenchFolders], index));
        for (int index = 0; index < kSidebarBenchPhotos; ++index) {
            baseList.append(library::PhotosAsset{QStringLiteral("6A1E-%1/L0/001").arg(index), created(index), 2880, 1800});
        }
        withAddedFolder = baseList;
        for (int index = 0; index < kSidebarBenchAddedFolderScreenshots; ++index)
            withAddedFolder.append(screenshot(addedFolder, kSidebarBenchScreenshots + index));

        app.library.setSavedFolders(folders);
        app.library.setAssets(baseList);
        capture = std::make_unique<sources::ClipboardImageCaptureService>(captureDependencies());
        sidebar = std::make_unique<ui::SidebarView>(sidebarDependencies());
        sidebar->resize(260, 900);
        sidebar->show();
        probe = std::make_unique<SidebarBenchPaintProbe>(*sidebar);
        counts.applyCounts(ui::SidebarCountsModel::computeCounts(app.library.assets(), kSidebarBenchPhotos, folders));
        sidebar->setSources(configuration());
        settle();
    }
    ~SidebarBenchRig() {
        probe.reset();
        sidebar.reset();
        capture.reset();
    }

    static QDateTime created(int index) {
        return QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-600LL * index);
    }
    // Every third file one folder deeper, as screenshots sorted away by month.
    static library::ScreenshotSource screenshot(const QUrl& folder, int index) {
        const QString file = folder.toLocalFile() + (index % 3 == 0 ? QStringLiteral("2026-11/") : QString()) +
                             QStringLiteral("Screenshot %1.png").arg(index);
        return library::CustomAsset(file, QUrl::fromLocalFile(file), created(index), 400'000, created(index));
    }

    sources::ClipboardImageCaptureService::Dependencies captureDependencies() {
        sources::ClipboardImageCaptureService::Dependencies made;
        made.registerDestination = [](QUrl) -> QCoro::Task<bool> { co_return true; };
        made.userDefaults = app.settings;
        made.destination = QUrl::fromLocalFile(root.filePath(QStringLiteral("Copied Images")) + QStringLiteral("/"));
        return made;
    }
    ui::SidebarView::Dependencies sidebarDependencies() {
        ui::SidebarView::Dependencies made;
        made.clipboardCapture = capture.get();
        made.clock = clock;
        made.desktopDirectory = [desktop = QUrl::fromLocalFile(root.filePath(QStringLiteral("Desktop")))] {
            return std::optional(desktop);
        };
        return made;
    }

    // As the window builds it at every change of the library: afresh, with its own callbacks.
    ui::SidebarSourcesConfiguration configuration() {
        ui::SidebarSourcesConfiguration made;
        made.folderViewModel = &folderModel;
        made.totalAssetsCount = counts.totalAssetsCount();
        made.onViewModeChanged = [this](const library::ViewMode&) { ++callbacks; };
        made.onFolderAdded = [this](const QUrl&, const library::ScreenshotSourceSet&) { ++callbacks; };
        made.onFolderRemoved = [this](const QUrl&, const library::ScreenshotSourceSet&) { ++callbacks; };
        made.onFolderAlreadyAdded = [this](const QUrl&) { ++callbacks; };
        made.isPhotosLibraryEnabled = true;
        made.photosLibraryCount = counts.photosLibraryCount();
        made.photosLoadedSince = created(kSidebarBenchPhotos);
        made.canLoadMorePhotos = true;
        made.hasCompletedFirstPhotosLoad = true;
        made.lastLoadedPhotosCount = kSidebarBenchPhotos;
        made.onPhotosLibraryLoadMore = [this] { ++callbacks; };
        made.onPhotosLibraryLoadAll = [this] { ++callbacks; };
        made.onPhotosLibraryToggle = [this] { ++callbacks; };
        made.folderAssetCounts = counts.folderAssetCounts();
        return made;
    }

    // Until a turn of the event loop has nothing left for the sidebar to paint.
    void settle() {
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        probe->takePainted();
    }
    // Turns the event loop until the sidebar has painted; false after the limit.
    bool pumpUntilPainted(const QElapsedTimer& since) {
        while (!probe->takePainted()) {
            if (since.elapsed() > kSidebarBenchLimitMs) return false;
            QCoreApplication::processEvents();
        }
        return true;
    }
    // The main thread's part of a change: `change` (what reaches the sidebar before the counts), the
    // counts applied and a fresh configuration handed over, until the sidebar has repainted; in ms,
    // negative when it did not repaint.
    double applyUntilPainted(ui::SidebarCountsModel::Counts next, const std::function<void()>& change = {}) {
        QElapsedTimer timer;
        timer.start();
        if (change) change();
        counts.applyCounts(std::move(next));
        sidebar->setSources(configuration());
        if (!pumpUntilPainted(timer)) return -1;
        return double(timer.nsecsElapsed()) / 1e6;
    }
    // The All Screenshots row's count and the folder rows, as the sidebar shows them.
    std::optional<qint64> shownTotal() const {
        for (ui::SidebarRowView* row : sidebar->sourcesSection().findChildren<ui::SidebarRowView*>()) {
            if (row->content().title == ui::SidebarSourcesSection::tr("All Screenshots")) return row->content().count;
        }
        return std::nullopt;
    }
    qsizetype folderRows() const { return sidebar->sourcesSection().listedFolders().size(); }

    QTemporaryDir root;
    bench::HeadlessLibrary app;
    ui::FolderViewModel folderModel{app.library};
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    QList<QUrl> folders;
    QUrl addedFolder;
    library::ScreenshotSourceSet baseList;
    library::ScreenshotSourceSet withAddedFolder;
    ui::SidebarCountsModel counts;
    std::unique_ptr<sources::ClipboardImageCaptureService> capture;
    std::unique_ptr<ui::SidebarView> sidebar;
    std::unique_ptr<SidebarBenchPaintProbe> probe;
    int callbacks = 0;
};

void reportSidebarBenchFigures(benchmark::State& state, const std::vector<double>& applyMs,
                               const std::vector<double>& countMs, qsizetype rows) {
    state.counters["apply_paint_ms"] = percentile(applyMs, 0.5);
    state.counters["apply_paint_p95_ms"] = percentile(applyMs, 0.95);
    state.counters["apply_paint_max_ms"] = percentile(applyMs, 1.0);
    state.counters["frame_ms"] = kSidebarBenchFrameMs;
    state.counters["compute_counts_ms"] = percentile(countMs, 0.5);
    state.counters["compute_counts_p95_ms"] = percentile(countMs, 0.95);
    state.counters["folder_rows"] = double(rows);
}

// One screenshot added to a folder at each change, the list growing by one each time.
void BM_SidebarLibraryChange(benchmark::State& state) {
    SidebarBenchRig rig;
    if (rig.folderRows() != kSidebarBenchFolders || rig.shownTotal() != kSidebarBenchScreenshots + kSidebarBenchPhotos) {
        state.SkipWithError("the sidebar does not show the library");
        return;
    }
    library::ScreenshotSourceSet list = rig.baseList;
    std::vector<double> applyMs, countMs;
    int added = 0;
    for (auto _ : state) {
        list.append(SidebarBenchRig::screenshot(rig.folders[added % kSidebarBenchFolders], -1 - added));
        ++added;
        rig.app.library.setAssets(list);

        QElapsedTimer counting;
        counting.start();
        ui::SidebarCountsModel::Counts next =
            ui::SidebarCountsModel::computeCounts(rig.app.library.assets(), kSidebarBenchPhotos, rig.folderModel.savedFolders());
        countMs.push_back(double(counting.nsecsElapsed()) / 1e6);

        const double ms = rig.applyUntilPainted(std::move(next));
        if (ms < 0 || rig.shownTotal() != qint64(list.size())) {
            state.SkipWithError("the sidebar did not repaint with the new count");
            return;
        }
        state.SetIterationTime(ms / 1000);
        applyMs.push_back(ms);
        rig.settle();
    }
    reportSidebarBenchFigures(state, applyMs, countMs, rig.folderRows());
}
BENCHMARK(BM_SidebarLibraryChange)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// A 51st folder added with its screenshots; between the changes it goes again, untimed.
void BM_SidebarFolderAdded(benchmark::State& state) {
    SidebarBenchRig rig;
    QList<QUrl> withFolder = rig.folders;
    withFolder.append(rig.addedFolder);
    std::vector<double> applyMs, countMs;
    qsizetype rows = 0;
    for (auto _ : state) {
        rig.app.library.setAssets(rig.withAddedFolder);

        QElapsedTimer counting;
        counting.start();
        ui::SidebarCountsModel::Counts next =
            ui::SidebarCountsModel::computeCounts(rig.app.library.assets(), kSidebarBenchPhotos, withFolder);
        countMs.push_back(double(counting.nsecsElapsed()) / 1e6);

        // The sidebar follows the saved folders at once, before the new counts arrive.
        const double ms = rig.applyUntilPainted(std::move(next), [&] { rig.folderModel.setSavedFolders(withFolder); });
        rows = rig.folderRows();
        if (ms < 0 || rows != kSidebarBenchFolders + 1) {
            state.SkipWithError("the sidebar did not repaint with the added folder");
            return;
        }
        state.SetIterationTime(ms / 1000);
        applyMs.push_back(ms);
        rig.settle();

        rig.folderModel.setSavedFolders(rig.folders);
        rig.app.library.setAssets(rig.baseList);
        rig.counts.applyCounts(ui::SidebarCountsModel::computeCounts(rig.app.library.assets(), kSidebarBenchPhotos, rig.folders));
        rig.sidebar->setSources(rig.configuration());
        rig.settle();
    }
    reportSidebarBenchFigures(state, applyMs, countMs, rows);
}
BENCHMARK(BM_SidebarFolderAdded)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
