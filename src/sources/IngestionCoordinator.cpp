#include "sources/IngestionCoordinator.h"

#include "sources/PhotoLibraryViewModeling.h"

namespace glimmerdeck::sources {

// Placeholder bodies, replaced by the ingestion coordinator's implementation.
IngestionCoordinator::IngestionCoordinator(PhotoLibraryViewModeling& photoLibraryViewModel,
                                           FolderViewModeling& folderViewModel, Dependencies dependencies)
    : m_photoLibraryViewModel(photoLibraryViewModel), m_folderViewModel(folderViewModel),
      m_dependencies(std::move(dependencies)) {}
IngestionCoordinator::~IngestionCoordinator() = default;
void IngestionCoordinator::start() {}
void IngestionCoordinator::restoreSavedFoldersIfNeeded() {}
void IngestionCoordinator::prepareForReset() {}
void IngestionCoordinator::prepareForTermination() {}
PhotosImportCoordinator& IngestionCoordinator::photosImportCoordinator() {
    return m_photoLibraryViewModel.photosImportCoordinator();
}

} // namespace glimmerdeck::sources
