#include "ui/MainWindowSceneModel.h"

#include "core/Settings.h"
#include "ui/ViewModeDefaults.h"

namespace glimmerdeck::ui {

MainWindowSceneModel::MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_session(session), m_dependencies(std::move(dependencies)),
      m_viewMode(restoreViewModeFromDefaults(*m_dependencies.settings)) {}

// Tasks hold the model weakly: the reconciliation finds it gone and ends without effect.
MainWindowSceneModel::~MainWindowSceneModel() = default;

void MainWindowSceneModel::setViewMode(library::ViewMode mode) {
    if (mode != m_viewMode) {
        m_viewMode = std::move(mode);
        Q_EMIT viewModeChanged();
    }
    if (m_viewMode.kind != library::ViewMode::Case::folder) saveViewModeToDefaults(m_viewMode, *m_dependencies.settings);
}

void MainWindowSceneModel::bindScene() {
    if (m_hasBoundScene) return;
    m_hasBoundScene = true;
    Q_EMIT hasBoundSceneChanged();
    startSidebarObservation();
}

void MainWindowSceneModel::unbindScene() {
    m_startupBrowseSceneLifetime = QUuid::createUuid();
    Q_EMIT startupBrowseSceneLifetimeChanged();
    if (m_startupFolderReconciliationTask) {
        m_startupFolderReconciliationTask->cancel();
        m_startupFolderReconciliationTask.reset();
    }
    ++m_startupFolderReconciliationGeneration;
}

void MainWindowSceneModel::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

} // namespace glimmerdeck::ui
