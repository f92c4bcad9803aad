#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck {
class Settings;
}
namespace glimmerdeck::library {
class LibraryMaintenanceService;
class SQLiteCacheService;
}
namespace glimmerdeck::sources {
class LibrarySession;
class ScreenshotLibrary;
}

namespace glimmerdeck::ui {

// The state of one main window scene: its view mode, its launch over the process-wide library
// session and the hand-over of newly arrived file screenshots to the state machine. Main thread only.
//
// Work that outlives a call (the launch continuation, the reaction to a library change, the startup
// reconciliation) holds the model weakly and compares the scene lifetime, the state machine's reset
// token or a generation before it applies anything.
class MainWindowSceneModel final : public QObject {
    Q_OBJECT

public:
    // Calls `onChange` after every change of the library list, for as long as `context` lives.
    using AssetsObservation = std::function<void(QObject* context, std::function<void()> onChange)>;
    // The observation of the app's library: its assetsChanged signal. The library must outlive the
    // observation's users.
    static AssetsObservation assetsObservation(sources::ScreenshotLibrary& library);

    struct Dependencies {
        std::shared_ptr<Settings> settings; // required: "SelectedViewMode"
        AssetsObservation observeAssets;    // required
        // The startup reconciliation of cached rows with the watched folders; none: no reconciliation.
        std::shared_ptr<library::SQLiteCacheService> cache;
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
    };

    // The view mode starts as saved under "SelectedViewMode".
    MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent = nullptr);
    ~MainWindowSceneModel() override;

    sources::LibrarySession& session() const { return m_session; }

    const library::ViewMode& viewMode() const { return m_viewMode; }
    // Stores the mode and, unless it is a folder, saves it as the window's choice.
    void setViewMode(library::ViewMode mode);

    // The library list as the last asset change handling saw it.
    const library::ScreenshotSourceSet& previousAssets() const { return m_previousAssets; }
    bool hasBoundScene() const { return m_hasBoundScene; }
    // Replaced by unbindScene: a launch that began before it is abandoned.
    const QUuid& startupBrowseSceneLifetime() const { return m_startupBrowseSceneLifetime; }
    // The state machine's reset token when the current launch began.
    const QUuid& startupBrowseReset() const { return m_startupBrowseReset; }
    const std::shared_ptr<TaskHandle>& startupFolderReconciliationTask() const {
        return m_startupFolderReconciliationTask;
    }

    // Binding (MainWindowSceneModel.cpp).
    // Once per model: starts following the library list. Later calls do nothing.
    void bindScene();
    // The window's content went away: launch work of the old lifetime is abandoned and the running
    // reconciliation is cancelled. The observation stays; the model stays usable.
    void unbindScene();

    // Launch (MainWindowSceneModelLaunch.cpp).
    // Loads the library through the session, then hands the loaded list to processing, lets the
    // state machine reconcile its checkpoint and starts the startup reconciliation. Abandoned after the load when `token` is cancelled, a library reset
    // happened or the scene was unbound meanwhile.
    QCoro::Task<> launchScene(bool useStartupBrowse, CancellationToken token = {});
    // Hands the library list already in memory to asset change handling.
    void bootstrapInMemoryAssets();
    void startStartupFolderReconciliation();

    // Observation (MainWindowSceneModelObservation.cpp).
    void startSidebarObservation();
    // The reaction to a change of the library list.
    void libraryAssetsDidChange();

    // Asset change handling (MainWindowSceneModelAssetChanges.cpp).
    // Sends the file screenshots inserted since the last call and unknown to the work ledger to the
    // state machine as one assetsDetected event; Photos items reach it through the Photos import.
    void handleAssetsChange(const library::ScreenshotSourceSet& assets);

Q_SIGNALS:
    void viewModeChanged();
    void previousAssetsChanged();
    void hasBoundSceneChanged();
    void startupBrowseSceneLifetimeChanged();
    void startupBrowseResetChanged();

private:
    // Startup reconciliation (MainWindowSceneModelReconciliation.cpp).
    // Off the main thread: removes the cached rows under each readable folder whose file the folder no
    // longer holds.
    static QCoro::Task<> reconcileStartupFolders(QList<QUrl> folders, std::shared_ptr<library::SQLiteCacheService> cache,
                                                 std::shared_ptr<library::LibraryMaintenanceService> maintenance,
                                                 CancellationToken token);
    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;

    sources::LibrarySession& m_session;
    Dependencies m_dependencies;
    library::ViewMode m_viewMode;
    library::ScreenshotSourceSet m_previousAssets;
    QUuid m_startupBrowseSceneLifetime = QUuid::createUuid();
    QUuid m_startupBrowseReset = QUuid::createUuid();
    std::shared_ptr<TaskHandle> m_startupFolderReconciliationTask;
    quint64 m_startupFolderReconciliationGeneration = 0;
    bool m_hasBoundScene = false;
    // A change of the library list is waiting for its reaction: later changes join it.
    bool m_isAssetsReactionScheduled = false;
};

} // namespace glimmerdeck::ui
