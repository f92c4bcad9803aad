/*
 * Holds the main window's view mode and scene lifetime, and passes on what the library's hand-off
 * object knows about earlier assets and the startup folder reconciliation. The view mode is read
 * from the settings at construction and written back as it is set.
 */
#include "ui/MainWindowSceneModel.h"

#include "core/Settings.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/ViewModeDefaults.h"

namespace glimmerdeck::ui {

// m_viewMode is read through m_dependencies, so that member must be initialised first, which
// follows the order of declaration in the class.
MainWindowSceneModel::MainWindowSceneModel(sources::LibrarySession& session, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_session(session), m_dependencies(std::move(dependencies)), m_library(session.library()),
      m_viewMode(restoreViewModeFromDefaults(*m_dependencies.settings)) {
    connect(&m_library.handOff(), &sources::ScreenshotHandOff::handedOffAssetsChanged, this,
            &MainWindowSceneModel::previousAssetsChanged);
}

// The launch continuation holds the model weakly and finds it gone.
MainWindowSceneModel::~MainWindowSceneModel() = default;

const library::ScreenshotSourceSet& MainWindowSceneModel::previousAssets() const {
    return m_library.handOff().handedOffAssets();
}

const std::shared_ptr<TaskHandle>& MainWindowSceneModel::startupFolderReconciliationTask() const {
    return m_library.handOff().startupFolderReconciliationTask();
}

void MainWindowSceneModel::setViewMode(library::ViewMode mode) {
    if (mode != m_viewMode) {
        m_viewMode = std::move(mode);
        Q_EMIT viewModeChanged();
    }
    // Saved even when the mode is unchanged. A folder mode is not written, so the settings keep
    // the last mode of another kind.
    if (m_viewMode.kind != library::ViewMode::Case::folder) saveViewModeToDefaults(m_viewMode, *m_dependencies.settings);
}

void MainWindowSceneModel::bindScene() {
    // Binding takes effect once; later calls emit nothing, and unbindScene does not reset the
    // flag.
    if (m_hasBoundScene) return;
    m_hasBoundScene = true;
    Q_EMIT hasBoundSceneChanged();
}

void MainWindowSceneModel::unbindScene() {
    // The new id is in place and announced before the reconciliation is cancelled.
    m_startupBrowseSceneLifetime = QUuid::createUuid();
    Q_EMIT startupBrowseSceneLifetimeChanged();
    m_library.handOff().cancelStartupFolderReconciliation();
}

void MainWindowSceneModel::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

} // namespace glimmerdeck::ui
