#include "app/lifecycle/LaunchCoordinator.h"

#include "sources/LibrarySession.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/search/SearchViewModel.h"

namespace glimmerdeck::app {

QCoro::Task<> LaunchCoordinator::launch(ui::MainWindowSceneModel& sceneModel, bool useStartupBrowse,
                                        CancellationToken token) {
    sceneModel.session().startSourcesIfNeeded();
    sceneModel.bindScene();
    // A repeated launch of the same scene only resumes the search its unbinding suspended.
    if (m_hasLaunched) {
        if (const std::optional<QString> query = sceneModel.searchViewModel().takeSceneResumeQuery()) {
            sceneModel.searchViewModel().submitSearch(*query);
        }
        co_return;
    }
    auto launching = sceneModel.launchScene(useStartupBrowse, token);
    co_await std::move(launching);
    if (!token.isCancelled()) m_hasLaunched = true;
}

void LaunchCoordinator::prepareStartupBrowse(ui::MainWindowSceneModel& sceneModel) {
    if (m_hasLaunched) return;
    // The sources start first, as at the launch: started after the folders' restore, they would
    // scan the restored folders themselves.
    sceneModel.session().startSourcesIfNeeded();
    sceneModel.prepareStartupBrowse();
}

} // namespace glimmerdeck::app
