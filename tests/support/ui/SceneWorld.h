#pragma once

#include "support/processing/StateMachineRig.h"
#include "support/sources/FakeFolderViewModel.h"
#include "support/sources/FakeLibrarySearchEngine.h"
#include "support/sources/FakePhotoLibraryViewModel.h"

#include "core/Settings.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/FolderKey.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/SavedFolderLaunchScan.h"
#include "ui/MainWindowSceneModel.h"

#include <QDir>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace glimmerdeck::ui::test {

// Announces changes of the fake view model's library list to the observers still alive, as the view
// model's change signal would.
class AssetsAnnouncer {
public:
    MainWindowSceneModel::AssetsObservation observation() {
        return [this](QObject* context, std::function<void()> onChange) {
            observers.emplace_back(context, std::move(onChange));
        };
    }
    void announce() {
        for (const auto& [context, onChange] : observers) {
            if (context) onChange();
        }
    }

    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers;
};

// One app's library side in a folder of its own: the real state machine on its rig (not launched
// unless a test launches it, so detected screenshots wait in its queue), the fake view models with the
// real folder import coordinator, the ingestion coordinator and the real session over them. The saved
// folders' launch scan is the real one; a test may act just before it starts.
struct SceneWorld {
    explicit SceneWorld(const QString& root)
        : rig(root), settings(std::make_shared<Settings>(QDir(root).filePath(QStringLiteral("app.ini")))),
          failureRegistry(std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig.clock)),
          viewModel(journal, &rig.machine), folderViewModel(journal, viewModel.folderCoordinator), searchEngine(journal),
          ingestion(viewModel, folderViewModel, ingestionDependencies()),
          session(viewModel, folderViewModel, rig.machine, searchEngine, ingestion, sessionDependencies()) {}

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
        made.observeAssets = announcer.observation();
        made.launchTiming = launchTiming;
        return made;
    }
    std::unique_ptr<MainWindowSceneModel> makeModel() {
        return std::make_unique<MainWindowSceneModel>(session, sceneDependencies());
    }

    // Saved folders whose watchers run, as restoring them would leave them.
    void save(const QList<QUrl>& folders) {
        folderViewModel.folders = folders;
        for (const QUrl& folder : folders) {
            viewModel.folderCoordinator.watcherGenerations.insert(sources::folderKey(folder), QUuid::createUuid());
        }
    }
    // The library list changes as the view model changes it, announced once.
    void setLibrary(library::ScreenshotSourceSet assets) {
        viewModel.libraryAssets = std::move(assets);
        announcer.announce();
    }

    processing::test::StateMachineRig rig;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> failureRegistry;
    std::shared_ptr<glimmerdeck::test::RecordingLaunchTiming> launchTiming =
        std::make_shared<glimmerdeck::test::RecordingLaunchTiming>();
    AssetsAnnouncer announcer;
    std::function<void()> beforeScan;
    QStringList journal;
    sources::rigs::FakePhotoLibraryViewModel viewModel;
    sources::rigs::FakeFolderViewModel folderViewModel;
    sources::rigs::FakeLibrarySearchEngine searchEngine;
    sources::IngestionCoordinator ingestion;
    sources::LibrarySession session;
};

template <typename Screenshots> library::ScreenshotSourceSet libraryOf(const Screenshots& screenshots) {
    library::ScreenshotSourceSet set;
    for (const auto& screenshot : screenshots) set.append(screenshot);
    return set;
}

} // namespace glimmerdeck::ui::test
