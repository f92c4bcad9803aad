#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QObject>
#include <QUuid>

#include <QCoroTask>

#include <memory>

namespace glimmerdeck {
class Settings;
}
namespace glimmerdeck::sources {
class LibrarySession;
class ScreenshotLibrary;
}

namespace glimmerdeck::ui {

class FolderViewModel;

// The state of one main window scene: its view mode and its launch over the process-wide library
// session. The hand-over of new screenshots to processing is the library's, with or without a window;
// the model passes on what the window shows of it. Main thread only.
//
// The launch continuation holds the model weakly and compares the scene lifetime and the state
// machine's reset token before it applies anything.
class MainWindowSceneModel final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        std::shared_ptr<Settings> settings; // required: "SelectedViewMode"
        // The window's selected folder; none: no folder is selected. Outlives the model.
        const FolderViewModel* folders = nullptr;
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
    };

    // The view mode starts as saved under "SelectedViewMode".
    MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent = nullptr);
    ~MainWindowSceneModel() override;

    sources::LibrarySession& session() const { return m_session; }

    const library::ViewMode& viewMode() const { return m_viewMode; }
    // Stores the mode and, unless it is a folder, saves it as the window's choice.
    void setViewMode(library::ViewMode mode);

    // The library list as the library's last asset change handling saw it.
    const library::ScreenshotSourceSet& previousAssets() const;
    bool hasBoundScene() const { return m_hasBoundScene; }
    // Replaced by unbindScene: a launch that began before it is abandoned.
    const QUuid& startupBrowseSceneLifetime() const { return m_startupBrowseSceneLifetime; }
    // The state machine's reset token when the current launch began.
    const QUuid& startupBrowseReset() const { return m_startupBrowseReset; }
    // The library's running startup reconciliation, if any.
    const std::shared_ptr<TaskHandle>& startupFolderReconciliationTask() const;

    // Binding (MainWindowSceneModel.cpp).
    // Once per model; later calls do nothing.
    void bindScene();
    // The window's content went away: launch work of the old lifetime is abandoned and the running
    // reconciliation is cancelled. The model stays usable.
    void unbindScene();

    // Launch (MainWindowSceneModelLaunch.cpp).
    // Loads the library through the session, then has the library hand the loaded list to processing,
    // lets the state machine reconcile its checkpoint and starts the library's startup reconciliation.
    // Abandoned after the load when `token` is cancelled, a library reset happened or the scene was
    // unbound meanwhile.
    QCoro::Task<> launchScene(bool useStartupBrowse, CancellationToken token = {});

Q_SIGNALS:
    void viewModeChanged();
    void previousAssetsChanged();
    void hasBoundSceneChanged();
    void startupBrowseSceneLifetimeChanged();
    void startupBrowseResetChanged();

private:
    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;

    sources::LibrarySession& m_session;
    Dependencies m_dependencies;
    sources::ScreenshotLibrary& m_library; // the session's
    library::ViewMode m_viewMode;
    QUuid m_startupBrowseSceneLifetime = QUuid::createUuid();
    QUuid m_startupBrowseReset = QUuid::createUuid();
    bool m_hasBoundScene = false;
};

} // namespace glimmerdeck::ui
