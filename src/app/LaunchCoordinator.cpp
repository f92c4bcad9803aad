#include "app/LaunchCoordinator.h"

#include "sources/LibrarySession.h"
#include "ui/MainWindowSceneModel.h"

namespace glimmerdeck::app {

QCoro::Task<> LaunchCoordinator::launch(ui::MainWindowSceneModel& sceneModel, bool useStartupBrowse,
                                        CancellationToken token) {
    sceneModel.session().startSourcesIfNeeded();
    sceneModel.bindScene();
    // A repeated launch of the same scene has nothing to resume: this window keeps no search of its own.
    if (m_hasLaunched) co_return;
    auto launching = sceneModel.launchScene(useStartupBrowse, token);
    co_await std::move(launching);
    if (!token.isCancelled()) m_hasLaunched = true;
}

} // namespace glimmerdeck::app
