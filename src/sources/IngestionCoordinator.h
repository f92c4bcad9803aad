#pragma once

#include "core/Clock.h"
#include "core/Settings.h"

#include <memory>

namespace glimmerdeck::library {
class LibraryMaintenanceService;
}

namespace glimmerdeck::sources {

class FolderViewModeling;
class PhotoLibraryViewModeling;
class PhotosImportCoordinator;

// The lifecycle of the capture sources that live in the library view models: restoring the saved
// folders and starting the sources once each, the onboarding and Photos-switch notifications, turning
// Photos import off (with a grace period before Photos data is deleted) and stopping everything for a
// library reset or for quitting. Main thread.
class IngestionCoordinator {
public:
    struct Dependencies {
        std::shared_ptr<Settings> settings;
        std::shared_ptr<Clock> clock = Clock::system();
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    };

    IngestionCoordinator(PhotoLibraryViewModeling& photoLibraryViewModel, FolderViewModeling& folderViewModel,
                         Dependencies dependencies);
    ~IngestionCoordinator();
    IngestionCoordinator(const IngestionCoordinator&) = delete;
    IngestionCoordinator& operator=(const IngestionCoordinator&) = delete;

    void start();
    void restoreSavedFoldersIfNeeded();
    void prepareForReset();
    void prepareForTermination();
    PhotosImportCoordinator& photosImportCoordinator();

private:
    PhotoLibraryViewModeling& m_photoLibraryViewModel;
    FolderViewModeling& m_folderViewModel;
    Dependencies m_dependencies;
};

} // namespace glimmerdeck::sources
