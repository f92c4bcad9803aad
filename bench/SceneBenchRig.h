#pragma once

#include "BenchSearchEngine.h"
#include "HeadlessLibrary.h"

#include "core/VirtualClock.h"
#include "library/CustomAsset.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/search/SearchViewModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>

#include <cstdlib>
#include <functional>
#include <memory>

namespace glimmerdeck::bench {

// Turns the event loop until `done` holds; false after `limitMs`.
inline bool pumpUntil(const std::function<bool()>& done, qint64 limitMs = 60'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Ten minutes apart, the first newest; a negative index is newer still. Spread over `folders`
// subfolders "Shots <n>" of `folder`.
inline library::ScreenshotSource screenshot(const QString& folder, int index, int folders = 8) {
    const QDateTime created = QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc()).addSecs(-600LL * index);
    const QString file =
        QStringLiteral("%1/Shots %2/Screenshot %3.png").arg(folder).arg(std::abs(index) % folders).arg(index);
    return library::CustomAsset(file, QUrl::fromLocalFile(file), created, 400'000, created);
}

// What a window scene over `app` is given, searching with `search`.
inline ui::MainWindowSceneModel::Dependencies sceneDependencies(HeadlessLibrary& app, BenchSearchEngine& search,
                                                                ui::PhotoLibraryViewModel& photos,
                                                                ui::FolderViewModel& folders,
                                                                ui::AppCommandRouter& router, std::shared_ptr<Clock> clock) {
    ui::MainWindowSceneModel::Dependencies made;
    made.settings = app.settings;
    made.photos = &photos;
    made.folders = &folders;
    made.searchEngine = search.engine.get();
    made.commandRouter = &router;
    made.hiddenAssets = search.hidden;
    made.clock = std::move(clock);
    made.notifications = &search.notifications;
    return made;
}

// One app's library side with a bound main window scene over `count` screenshots.
struct SceneBench {
    explicit SceneBench(int count, int folderCount = 8) {
        library::ScreenshotSourceSet assets;
        assets.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) assets.append(screenshot(search.folder.path(), i, folderCount));
        app.library.setAssets(assets);
        scene = std::make_unique<ui::MainWindowSceneModel>(app.session,
                                                           sceneDependencies(app, search, photos, folders, router, clock));
        scene->bindScene();
        scene->searchViewModel().attachLibraryAssets(photos.assets());
        // As after a launch: the engine's caches are warm.
        search::SearchMetadataCache& caches = search.engine->metadataCache();
        pumpUntil([&] {
            return (!caches.warmTask || caches.warmTask->isFinished()) &&
                   (!caches.descriptionWarmTask || caches.descriptionWarmTask->isFinished());
        });
        settle();
    }
    ~SceneBench() { scene.reset(); }

    void settle() {
        pumpUntil([this] { return !scene->isFollowingLibraryList() && !scene->pendingFilterUpdateTask(); });
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    }
    ui::SearchViewModel& searchModel() { return scene->searchViewModel(); }

    // The engine's fast stage for `word` as it would publish it: every `step`-th screenshot matches
    // (none for 0: a date query's text is answered from the dates).
    void publishMatches(const QString& word, int step) {
        searchModel().setSearchText(word); // its debounced search waits on the virtual clock, which stands
        search::SearchExecutionSnapshot snapshot;
        const library::ScreenshotSourceSet& assets = photos.assets();
        for (std::size_t i = 0; step > 0 && i < assets.size(); i += std::size_t(step))
            snapshot.textSearchResults.insert(assets[i].id(), i % 3 ? search::TextMatchType::partial
                                                                    : search::TextMatchType::exact);
        snapshot.textSearchResultsQuery = snapshot.descriptionResultsQuery = snapshot.semanticResultsQuery =
            snapshot.visualResultsQuery = word;
        searchModel().search().apply(snapshot);
    }

    bench::HeadlessLibrary app;
    bench::BenchSearchEngine search;
    ui::PhotoLibraryViewModel photos{app.library};
    ui::FolderViewModel folders{app.library};
    ui::AppCommandRouter router;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<ui::MainWindowSceneModel> scene;
};

} // namespace glimmerdeck::bench
