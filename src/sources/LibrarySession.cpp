#include "sources/LibrarySession.h"

#include "processing/ScreenshotStateMachine.h"

namespace glimmerdeck::sources {

// Placeholder bodies, replaced by the session's lifecycle implementation.
LibrarySession::LibrarySession(PhotoLibraryViewModeling& photoLibraryViewModel, FolderViewModeling& folderViewModel,
                               processing::ScreenshotStateMachine& stateMachine, LibrarySearchEngine& searchEngine,
                               IngestionCoordinator& ingestionCoordinator, Dependencies dependencies)
    : m_photoLibraryViewModel(photoLibraryViewModel), m_folderViewModel(folderViewModel), m_stateMachine(&stateMachine),
      m_searchEngine(searchEngine), m_ingestionCoordinator(ingestionCoordinator),
      m_dependencies(std::move(dependencies)) {}
LibrarySession::~LibrarySession() = default;
void LibrarySession::startSourcesIfNeeded() {}
QCoro::Task<> LibrarySession::launch(bool, library::ViewMode, std::optional<QUrl>, PreviewHandler) { co_return; }
void LibrarySession::prepareForReset() {}
void LibrarySession::prepareForTermination() {}
void LibrarySession::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}

} // namespace glimmerdeck::sources
