#pragma once

#include "core/CancellationToken.h"

#include <QCoroTask>

namespace glimmerdeck::ui {
class MainWindowSceneModel;
}

namespace glimmerdeck::app {

// Starts the library's sources once per process and runs a scene's first launch once per scene: the
// root view keeps one coordinator beside each scene model. Main thread only.
class LaunchCoordinator {
public:
    bool hasLaunched() const { return m_hasLaunched; }

    // Starts the sources of the model's library session unless they run, binds the model, and, on the
    // first call, awaits its launch with `useStartupBrowse`. A launch cancelled through `token` leaves
    // the coordinator unlaunched, so the next call launches again. The coordinator and the model must
    // outlive the call.
    QCoro::Task<> launch(ui::MainWindowSceneModel& sceneModel, bool useStartupBrowse, CancellationToken token = {});
    // Before the first launch with its startup browse: starts the sources unless they run and begins
    // that browse's folder walk now.
    void prepareStartupBrowse(ui::MainWindowSceneModel& sceneModel);

private:
    bool m_hasLaunched = false;
};

} // namespace glimmerdeck::app
