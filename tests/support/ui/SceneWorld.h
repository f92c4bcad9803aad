#pragma once

#include "support/EventLoopWait.h"
#include "support/processing/StateMachineRig.h"
#include "support/sources/FakeLibrarySearchEngine.h"
#include "support/sources/SavedFolders.h"
#include "support/ui/WindowSearchStore.h"

#include "core/Settings.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/AppCommandRouter.h"
#include "ui/FolderViewModel.h"
#include "ui/MainWindowSceneModel.h"
#include "ui/PhotoLibraryViewModel.h"

#include <QDir>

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
// session asks of it; the window searches the real one.
struct SceneWorld {
    using LibraryAdjustment = std::function<void(sources::ScreenshotLibrary::Dependencies&)>;

    explicit SceneWorld(const QString& root, const LibraryAdjustment& adjust = {})
        : rig(root), settings(std::make_shared<Settings>(QDir(root).filePath(QStringLiteral("app.ini")))),
          failureRegistry(std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig.clock)),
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
        made.launchScan = [this](QList<QUrl> folders, QHash<QUrl, QUuid> generations, CancellationToken token) {
            if (beforeScan) beforeScan();
            return sources::scanSavedFolders(std::move(folders), std::move(generations), std::move(token));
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
        return made;
    }
    std::unique_ptr<MainWindowSceneModel> makeModel() {
        return std::make_unique<MainWindowSceneModel>(session, sceneDependencies());
    }

    void save(const QList<QUrl>& folders) { sources::rigs::saveFolders(library, *settings, folders); }

    processing::test::StateMachineRig rig;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> failureRegistry;
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    std::function<void()> beforeScan;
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
