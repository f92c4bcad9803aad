#pragma once

#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "support/processing/StateMachineRig.h"
#include "support/sources/FakeLibrarySearchEngine.h"
#include "support/sources/SavedFolders.h"
#include "support/ui/WindowSearchStore.h"

#include "core/Settings.h"
#include "library/SQLiteCacheService.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/LiveStartupBrowseReader.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/models/AppCommandRouter.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/PhotoLibraryViewModel.h"

#include <QDir>
#include <QImage>

#include <functional>
#include <memory>
#include <utility>

namespace glimmerdeck::ui::test {

// One app's library side in a folder of its own: the real state machine on its rig (not launched
// unless a test launches it, so detected screenshots wait in its queue), the real screenshot library,
// the ingestion coordinator and the real session over them, the view models the window observes the
// library through, the command router and the window's search engine over a real cache database. The
// saved folders' launch scan is the real one; a test may act just before it starts. `adjust` adds to
// the library's settings and clock what a test needs. The session's own engine records what the
// session asks of it; the window searches the real one. The photo library is a folder of the world's,
// observed by the windows. With `startupBrowse` the session builds its startup previews and saves the
// window's first page with the real reader over a cache database of the world's.
struct SceneWorld {
    using LibraryAdjustment = std::function<void(sources::ScreenshotLibrary::Dependencies&)>;

    explicit SceneWorld(const QString& root, const LibraryAdjustment& adjust = {}, bool startupBrowse = false)
        : rig(root), settings(std::make_shared<Settings>(QDir(root).filePath(QStringLiteral("app.ini")))),
          failureRegistry(std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig.clock)),
          photoProvider(makePhotoProvider(root)), browseCache(startupBrowse ? makeBrowseCache(root) : nullptr),
          browseReader(startupBrowse ? std::make_shared<sources::LiveStartupBrowseReader>(
                                           browseCache, sources::LiveStartupBrowseReader::liveAccessiblePhotos(photoProvider),
                                           rig.clock)
                                     : nullptr),
          library(&rig.machine, libraryDependencies(adjust)),
          searchEngine(journal), ingestion(library, ingestionDependencies()),
          session(library, rig.machine, searchEngine, ingestion, sessionDependencies()), photos(library),
          folders(library), windowSearch(QDir(root).filePath(QStringLiteral("window-search")), notifications) {}

    // The watchers a launch restored stop as when the app quits.
    ~SceneWorld() {
        ingestion.prepareForTermination();
        processing::test::runMainThreadTurns();
        // A listing the start sent to the pool ends before the process may (it logs).
        glimmerdeck::test::drainBackgroundWork();
    }

    sources::ScreenshotLibrary::Dependencies libraryDependencies(const LibraryAdjustment& adjust) const {
        sources::ScreenshotLibrary::Dependencies made;
        made.settings = settings;
        made.clock = rig.clock;
        made.photosChangeObserver = photoProvider;
        if (adjust) adjust(made);
        return made;
    }

    sources::IngestionCoordinator::Dependencies ingestionDependencies() const {
        sources::IngestionCoordinator::Dependencies made;
        made.settings = settings;
        return made;
    }
    sources::LibrarySession::Dependencies sessionDependencies() {
        sources::LibrarySession::Dependencies made;
        made.failureRegistry = failureRegistry;
        made.settings = settings;
        made.startupBrowse = browseReader;
        made.startupPresentation = browseReader;
        made.launchScan = [this](QList<QUrl> folders, QHash<QUrl, QUuid> generations, CancellationToken token) {
            if (beforeScan) beforeScan();
            return scanAfter(scanGate, std::move(folders), std::move(generations), std::move(token));
        };
        return made;
    }
    MainWindowSceneModel::Dependencies sceneDependencies() {
        MainWindowSceneModel::Dependencies made;
        made.settings = settings;
        made.photos = &photos;
        made.folders = &folders;
        made.searchEngine = windowSearch.engine.get();
        made.commandRouter = &router;
        made.hiddenAssets = windowSearch.hiddenAssets;
        made.clock = rig.clock;
        made.notifications = &notifications;
        made.launchTiming = launchTiming;
        made.renamer = renamer;
        return made;
    }
    std::unique_ptr<MainWindowSceneModel> makeModel() {
        return std::make_unique<MainWindowSceneModel>(session, sceneDependencies());
    }

    void save(const QList<QUrl>& folders) { sources::rigs::saveFolders(library, *settings, folders); }

    static std::shared_ptr<platform::LivePhotoAssetProvider> makePhotoProvider(const QString& root) {
        const QString folder = QDir(root).filePath(QStringLiteral("photo-library"));
        QDir().mkpath(folder);
        return std::make_shared<platform::LivePhotoAssetProvider>(
            folder, QDir(root).filePath(QStringLiteral("thumbnails")),
            [](const QByteArray& data, int) { return QImage::fromData(data); });
    }
    static std::shared_ptr<library::SQLiteCacheService> makeBrowseCache(const QString& root) {
        auto cache = std::make_shared<library::SQLiteCacheService>(QDir(root).filePath(QStringLiteral("browse-cache.sqlite")));
        blockingWait(cache->ensureInitialized());
        return cache;
    }
    // The saved folders' real launch scan, once `gate` (when set) opened.
    static QCoro::Task<sources::SavedFolderLaunchScan> scanAfter(std::shared_ptr<glimmerdeck::test::TestGate> gate,
                                                                 QList<QUrl> folders, QHash<QUrl, QUuid> generations,
                                                                 CancellationToken token) {
        if (gate) co_await gate->pass(token);
        auto scanning = sources::scanSavedFolders(std::move(folders), std::move(generations), std::move(token));
        co_return co_await std::move(scanning);
    }

    processing::test::StateMachineRig rig;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> failureRegistry;
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    std::shared_ptr<platform::LivePhotoAssetProvider> photoProvider;
    std::shared_ptr<library::SQLiteCacheService> browseCache;
    std::shared_ptr<sources::LiveStartupBrowseReader> browseReader;
    std::function<void()> beforeScan;
    // The window's renamer, when a test gives it one before the scene model is made.
    naming::ScreenshotRenamer* renamer = nullptr;
    // While set and closed, the launch's scan waits here: the window shows its startup browse.
    std::shared_ptr<glimmerdeck::test::TestGate> scanGate;
    QStringList journal;
    sources::ScreenshotLibrary library;
    sources::rigs::FakeLibrarySearchEngine searchEngine;
    sources::IngestionCoordinator ingestion;
    sources::LibrarySession session;
    NotificationCenter notifications;
    PhotoLibraryViewModel photos;
    FolderViewModel folders;
    AppCommandRouter router;
    WindowSearchStore windowSearch;
};

template <typename Screenshots> library::ScreenshotSourceSet libraryOf(const Screenshots& screenshots) {
    library::ScreenshotSourceSet set;
    for (const auto& screenshot : screenshots) set.append(screenshot);
    return set;
}

} // namespace glimmerdeck::ui::test
